/*
 * Random inputs for the stress test: configurations, snapshots, engine, wet and room-size
 * messages, arbitrary JSON, MIDI, block lengths and byte strings. Every draw comes from the
 * caller's mt19937, so the same seed and order of calls repeat the sequence. Objects are built
 * with braced lists, whose elements are evaluated left to right, keeping the order of draws fixed.
 * Fields start from the tables below and, at a small rate per field, are swapped for a wrong-kind
 * value from oddValue.
 */
#include "StressRandom.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace stress
{
namespace
{
const char* const BODIES[] = { "great", "war", "frame" };
const char* const SKINS[] = { "cowhide", "goat", "calf", "hair", "synthetic" };
const char* const BEATERS[] = { "felt", "stick", "hand", "fist", "rawhide" };
const char* const KINDS[] = { "hit", "centre", "off", "edge", "rim", "dead", "flam", "roll", "choke" };
const char* const PARAMS[] = { "pos",        "tension",    "bend",     "damp",   "press", "glide",     "heelToe",
                               "crack",      "snare",      "rollRate", "flamMs", "choke", "headLevel", "boomLevel",
                               "shellLevel", "snareLevel", "air",      "master", "calib" };
const char* const TEXTS[] = { "Deep \xc3\xa9t\xc3\xa9",
                              "</script><script>alert(1)</script>",
                              "a\"b\\c",
                              "tab\there",
                              "",
                              "\xe2\x99\xa9 drum",
                              "line\nbreak" };

// The index is rng() modulo the array length, so it is always below N; N comes from the array
// type, so only real arrays are accepted.
template <typename T, size_t N>
T pick (Rng& rng, T (&items)[N])
{
    return items[rng() % N];
}

double uniform (Rng& rng, double low, double high)
{
    return std::uniform_real_distribution<double> (low, high) (rng);
}

bool chance (Rng& rng, int oneIn)
{
    // True about once in oneIn draws: chance (rng, 3) holds when rng() % 3 is 0; oneIn must be
    // positive.
    return rng() % (unsigned) oneIn == 0;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // A name given twice keeps its last value, since setProperty replaces it.
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// A value of the wrong kind for a number or a name field.
juce::var oddValue (Rng& rng)
{
    // Eight kinds drawn about evenly, the default serving case 7.
    switch (rng() % 8)
    {
        case 0:
            return {};
        case 1:
            return "0.5";
        case 2:
            return "abc";
        case 3:
            return true;
        case 4:
            return juce::Array<juce::var> { 1, 2 };
        case 5:
            return std::numeric_limits<double>::quiet_NaN();
        case 6:
            return std::numeric_limits<double>::infinity();
        default:
            return object ({ { "x", 1 } });
    }
}

// A parameter value: mostly within what the page's controls give, sometimes far outside.
juce::var paramValue (Rng& rng)
{
    // About 1 in 40 values is of the wrong kind, 1 in 60 of the rest lies anywhere within a
    // million of zero, and the others fall in [0, 1).
    if (chance (rng, 40))
        return oddValue (rng);
    if (chance (rng, 60))
        return uniform (rng, -1e6, 1e6);
    return uniform (rng, 0.0, 1.0);
}

juce::var paramsObject (Rng& rng)
{
    auto* o = new juce::DynamicObject();
    // Each name is left out when chance (rng, 3) hits, about a third of the time; room is always
    // set.
    for (const auto* name : PARAMS)
        if (! chance (rng, 3))
            o->setProperty (name, paramValue (rng));
    o->setProperty ("room", uniform (rng, 0.0, 1.0));
    return juce::var (o);
}
} // namespace

juce::var randomSnapshot (Rng& rng, const juce::String& name)
{
    juce::Array<juce::var> user;
    // Counts down from a draw of 0 to 3: a draw of 2 adds entries suffixed 1 then 0, so names
    // within one list differ.
    for (int i = (int) (rng() % 4); --i >= 0;)
        user.add (object ({ { "name", juce::String::fromUTF8 (pick (rng, TEXTS)) + juce::String (i) },
                            { "c", randomConfig (rng) },
                            { "s", paramsObject (rng) } }));

    return object ({ { "cfg", randomConfig (rng) },
                     { "params", paramsObject (rng) },
                     { "sel", (int) (rng() % 13) },
                     { "edited", chance (rng, 2) },
                     { "roomSize", uniform (rng, 0.4, 5.0) },
                     { "name", name + " " + juce::String::fromUTF8 (pick (rng, TEXTS)) },
                     { "user", user } });
}

juce::var randomConfig (Rng& rng)
{
    auto field = [&] (const char* value) { return chance (rng, 25) ? oddValue (rng) : juce::var (value); };
    // Size is an integer from 14 to 63 unless it too is replaced.
    juce::var size = chance (rng, 25) ? oddValue (rng) : juce::var ((int) (14 + rng() % 50));
    return object ({ { "body", field (pick (rng, BODIES)) },
                     { "skin", field (pick (rng, SKINS)) },
                     { "surface", field ("oak") },
                     { "beater", field (pick (rng, BEATERS)) },
                     { "size", size } });
}

juce::var engineMessage (Rng& rng, const char* type)
{
    const juce::String t (type);
    juce::var m;
    if (t == "config")
        m = chance (rng, 10) ? object ({ { "type", type } })
                             : object ({ { "type", type }, { "cfg", randomConfig (rng) } });
    else if (t == "param")
        m = object ({ { "type", type }, { "name", pick (rng, PARAMS) }, { "value", paramValue (rng) } });
    else if (t == "params")
        m = object ({ { "type", type }, { "values", chance (rng, 10) ? oddValue (rng) : paramsObject (rng) } });
    else if (t == "trigger")
    {
        m = object ({ { "type", type },
                      { "kind", chance (rng, 20) ? oddValue (rng) : juce::var (pick (rng, KINDS)) },
                      { "vel", chance (rng, 20) ? oddValue (rng) : juce::var (uniform (rng, 0.0, 1.0)) } });
        // About a third of triggers carry pos; getDynamicObject is valid because m was just built
        // as an object.
        if (chance (rng, 3))
            m.getDynamicObject()->setProperty ("pos",
                                               chance (rng, 10) ? oddValue (rng) : juce::var (uniform (rng, 0.0, 1.0)));
    }
    else
        m = object ({ { "type", type }, { "kind", chance (rng, 5) ? oddValue (rng) : juce::var (pick (rng, KINDS)) } });

    // Any type other than the four named ones, "release" included, takes the last branch and gets
    // only a kind.
    return object ({ { "type", "engine" }, { "m", m } });
}

juce::var wetMessage (Rng& rng)
{
    return object (
        { { "type", "wet" }, { "v", chance (rng, 20) ? oddValue (rng) : juce::var (uniform (rng, 0.0, 0.9)) } });
}

juce::var roomSizeMessage (Rng& rng)
{
    return object (
        { { "type", "roomSize" }, { "v", chance (rng, 10) ? oddValue (rng) : juce::var (uniform (rng, 0.2, 5.5)) } });
}

juce::var randomValue (Rng& rng, int depth)
{
    static const char* const names[] = { "type",  "m",    "v",   "s",   "cfg",  "values",  "name",
                                         "value", "kind", "vel", "pos", "text", "\xc3\xa9" };
    static const char* const types[] = { "hello",  "engine",  "wet",     "roomSize", "snap",  "config", "param",
                                         "params", "trigger", "release", "layout",   "Hello", "" };
    // Below depth 3 all seven cases can come up; from depth 3 only the five scalar ones, so
    // containers nest at most three deep and the recursion ends.
    switch (rng() % (depth > 2 ? 5u : 7u))
    {
        case 0:
            return uniform (rng, -1e9, 1e9);
        case 1:
            return (int) (rng() % 300) - 20;
        case 2:
            return juce::String (pick (rng, types));
        case 3:
            return oddValue (rng);
        case 4:
            return juce::String::fromUTF8 (pick (rng, TEXTS));
        case 5:
        {
            juce::Array<juce::var> items;
            for (int i = (int) (rng() % 4); --i >= 0;)
                items.add (randomValue (rng, depth + 1));
            return items;
        }
        default:
        {
            auto* o = new juce::DynamicObject();
            // Up to four keys; a repeated key overwrites, so an object may hold fewer, and a
            // "type" key always gets a protocol name.
            for (int i = (int) (rng() % 5); --i >= 0;)
            {
                const auto* key = pick (rng, names);
                o->setProperty (juce::String::fromUTF8 (key),
                                juce::String (key) == "type" ? juce::var (pick (rng, types))
                                                             : randomValue (rng, depth + 1));
            }
            return juce::var (o);
        }
    }
}

void addRandomMidi (Rng& rng, juce::MidiBuffer& midi, int n)
{
    for (int e = (int) (rng() % 9); --e >= 0;)
    {
        // With an empty block every event lands at 0, which also keeps the modulo off zero.
        const int at = n > 0 ? (int) (rng() % (unsigned) n) : 0;
        const int channel = 1 + (int) (rng() % 16);
        const int note = (int) (rng() % 128);
        // Note-ons take two of the eight cases, so they are twice as likely as each other kind;
        // their velocity can be 0.
        switch (rng() % 8)
        {
            case 0:
            case 1:
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (rng() % 128)), at);
                break;
            case 2:
                midi.addEvent (juce::MidiMessage::noteOff (channel, note), at);
                break;
            case 3:
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, (int) (rng() % 16384)), at);
                break;
            case 4:
                midi.addEvent (juce::MidiMessage::channelPressureChange (channel, (int) (rng() % 128)), at);
                break;
            case 5:
            {
                static const int controllers[] = { 1, 64, 120, 123, 7 };
                midi.addEvent (
                    juce::MidiMessage::controllerEvent (channel, pick (rng, controllers), (int) (rng() % 128)), at);
                break;
            }
            default:
            {
                // The first byte always has its top bit set, so it reads as a status byte, while
                // the data bytes may exceed 127; 1 to 3 bytes are used.
                juce::uint8 bytes[3] = { (juce::uint8) (0x80 | rng()), (juce::uint8) rng(), (juce::uint8) rng() };
                midi.addEvent (bytes, 1 + (int) (rng() % 3), at);
                break;
            }
        }
    }
}

int randomBlockSize (Rng& rng)
{
    if (chance (rng, 16))
        return 0;
    // Log-uniform: blocks of 1 to 16 samples come up as often as blocks of 1024 to 2048.
    const double length = std::exp (uniform (rng, 0.0, std::log (2048.0)));
    // Example: a draw of half of ln 2048 gives about 45.25, rounded to 45, so half the non-empty
    // blocks are 45 samples or shorter.
    return juce::jlimit (1, 2048, (int) std::lround (length));
}

std::string randomBytes (Rng& rng, size_t maxLength)
{
    std::string s (rng() % (maxLength + 1), '\0');
    for (auto& c : s)
        c = (char) (rng() & 0xff);
    if (chance (rng, 3))
        s.insert (0, std::string ("HM1", 4));
    return s;
}
} // namespace stress
