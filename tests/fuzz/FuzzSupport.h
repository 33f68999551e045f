#pragma once

#include <EditorAccess.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the fuzz targets share: one processor kept across inputs (building and preparing one costs
// far more than an input), put back to a new instance's state before each input, the rendering
// and the checks of its output. A failed check aborts, which libFuzzer reports as a crash with
// the input that caused it.
namespace fuzz
{
inline constexpr double RATE = 48000.0;
inline constexpr int BLOCK = 256;

// Reports what went wrong and aborts.
[[noreturn]] void fail (const std::string& what);

inline void check (bool ok, const char* what)
{
    if (! ok)
        fail (what);
}

// Starts JUCE's message manager on this thread (the fuzzer's), builds and prepares the shared
// processor, runs one warm-up round through `warmUp` and arranges for the processor to be
// destroyed before JUCE's leak counters at exit. Call once, from LLVMFuzzerInitialize.
RumbardProcessor& start (void (*warmUp) (RumbardProcessor&));

// Back to a new instance's state: the default snapshot without its flag, a room length of
// roomSeconds (a new instance's 2.6 s unless told; the room itself is not rebuilt), a fresh engine with default parameters, nothing sounding and no calibration queued.
// (Calibrations are held back for the whole run: see CalibrationGate.)
void reset (RumbardProcessor& p, double roomSeconds = 2.6);

// Renders `blocks` blocks of BLOCK samples in stereo, with a MIDI note-on of `note` at the start
// of the first (none when note < 0), and checks that every sample is finite and within the limiter's ceiling.
// Returns the highest absolute sample.
float renderAndCheck (RumbardProcessor& p, int blocks, int note);

// A processor that was just reset still plays: a stroke makes sound.
void checkStillPlays (RumbardProcessor& p);

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8 (const std::uint8_t* data, size_t size);

// True when the text holds a number that JUCE 7.0.5's readers overflow a signed integer on
// (undefined behaviour that UBSan reports): an integer of 19 digits or more (JSON's reader) or an
// exponent of 10 digits or more (JSON's reader and String::getDoubleValue). The targets skip such
// inputs, as they would otherwise find nothing else.
bool overflowsJuceNumberReader (const std::uint8_t* data, size_t size);

// A small, stable number from the input, to vary the stroke and flags from input to input.
unsigned hashOf (const std::uint8_t* data, size_t size);
} // namespace fuzz
