#pragma once

#include <cstdint>
#include <string>

// Plain value records shared by the engine, the processor and the editor.

struct EngineParams
{
    double pos;      // strike position, 0 centre to 1 edge
    double tension;  // semitones added to the head's tuning
    double bend;     // semitones of pitch bend, added to tension
    double damp;     // damping of the head by a hand or cloth
    double press;    // live pressing of the head, adds to damp
    double glide;    // depth of the pitch rise of a hard hit
    double heelToe;  // ms; stored only
    double crack;    // brightness: upper band, contact snap, clatter
    double snare;    // amount of snare on the far head; 0 is off
    double rollRate; // roll strokes per second
    double flamMs;   // delay of a flam's main stroke, ms
    double choke;    // choke amount
    double headLevel;
    double boomLevel;
    double shellLevel;
    double snareLevel;
    double air;    // treble lift on the output
    double master; // output gain
    double calib;  // loudness calibration gain
};

struct EngineConfig
{
    std::string body;
    std::string skin;
    std::string surface;
    std::string beater;
    double size; // head diameter in inches
};

struct BodyInfo
{
    const char* key;
    int heads;
    double depth;
    double boom;
    double shell[4];
    double shellT;
};

struct SkinInfo
{
    const char* key;
    double T;
    double hi;
};

struct BeaterInfo
{
    const char* key;
    double tc;
    double click;
    double hand;
    double hard;
};

struct MembraneMode
{
    double m, n, j;
};

struct HandLevel
{
    double peak, peakTime, rise, decay, tail;
};

struct ParamField
{
    const char* name;
    double EngineParams::*member;
};

enum class StrikeKind : std::int32_t
{
    head = 0,
    rim = 1,
    dead = 2
};

enum class EventType : std::int32_t
{
    strike = 0,
    clat = 1,
    pulse = 2
};

struct ScheduledEvent
{
    EventType type;
    std::int64_t at;
    std::int32_t k;
    double amp;
    double tc;
    double sharp;
    double snap;
    double click;
    double clat;
    double slap;
    bool mark;
    double pos;
    double vel;
    StrikeKind kind;
};
