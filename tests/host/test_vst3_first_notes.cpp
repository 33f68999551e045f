// The first note a host renders after it opens a project: restored, activated and played at once,
// with the host's threads and the plug-in's on one busy core, it is the note rendered once the
// instance has had time to settle, sample for sample, for realtime and offline processing alike;
// and saved states cut short, damaged or from elsewhere leave the instance as it was.

#include "LoadedCore.h"

#include <LoudnessDrums.h>
#include <Vst3State.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
const juce::File BUNDLE (RUMBARD_VST3_BUNDLE);
constexpr int BLOCK = 512;
constexpr double NOTE_SECONDS = 0.4;
// Far longer than any work a restore starts takes on an idle machine.
constexpr auto SETTLING = std::chrono::milliseconds (1500);

const double RATES[] = { 44100, 48000, 96000 };

juce::MemoryBlock blob (const juce::String& text, bool flag = true)
{
    juce::MemoryOutputStream out;
    out.writeString ("HM1");
    out.writeString (text);
    out.writeByte (flag ? 1 : 0);
    return out.getMemoryBlock();
}

// The snapshot text in a saved state, quoted.
std::string snapshotText (const juce::MemoryBlock& state)
{
    juce::MemoryInputStream in (state, false);
    in.readString();
    return "\"" + in.readString().toStdString() + "\"";
}

juce::MemoryBlock drumState (const LoudnessDrum& drum)
{
    return blob (juce::String (R"({"cfg":)") + drum.cfg + R"(,"params":{"crack":0.6,"room":0.25}})");
}

std::unique_ptr<juce::AudioPluginInstance> load (double rate)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, BUNDLE.getFullPathName());
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << BUNDLE.getFullPathName();
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, BLOCK, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// What a host does when it opens a project: the state restored, then processing activated.
void restoreAndActivate (juce::AudioPluginInstance& p, const juce::MemoryBlock& state, double rate, bool offline)
{
    p.setNonRealtime (offline);
    setComponentState (p, state);
    p.prepareToPlay (rate, BLOCK);
}

// A note at the first sample and what follows it, left channel then right.
std::vector<float> renderNote (juce::AudioPluginInstance& p, double rate)
{
    const int blocks = (int) std::ceil (NOTE_SECONDS * rate / BLOCK);
    std::vector<float> left, right;
    juce::AudioBuffer<float> buffer (2, BLOCK);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + BLOCK);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + BLOCK);
    }
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// Empty when the two renders are the same, else how they differ.
std::string difference (const std::vector<float>& heard, const std::vector<float>& expected)
{
    if (heard == expected)
        return {};
    if (heard.size() != expected.size())
        return "of another length";
    double a = 0, b = 0;
    size_t first = heard.size();
    for (size_t i = 0; i < heard.size(); ++i)
    {
        a += (double) heard[i] * heard[i];
        b += (double) expected[i] * expected[i];
        if (heard[i] != expected[i] && first == heard.size())
            first = i;
    }
    char text[96];
    std::snprintf (text, sizeof (text), "%+.2f dB from sample %zu", 10 * std::log10 (a / b), first);
    return text;
}

// Drums, each at a rate.
using Cases = std::vector<std::pair<const LoudnessDrum*, double>>;

// Each case's note, rendered once its restored state had plenty of time to settle on an idle
// machine.
std::vector<std::vector<float>> settledNotes (const Cases& cases)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (const auto& [drum, rate] : cases)
    {
        instances.push_back (load (rate));
        if (instances.back() == nullptr)
            return {};
        restoreAndActivate (*instances.back(), drumState (*drum), rate, false);
    }
    std::this_thread::sleep_for (SETTLING);
    std::vector<std::vector<float>> notes;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        notes.push_back (renderNote (*instances[i], cases[i].second));
        instances[i]->releaseResources();
    }
    return notes;
}

// Each case in realtime and in offline processing, on the busy core: a new instance (whose own
// first calibration is still under way as the state arrives) restored and activated at
// firstRate, or at the case's rate when that is 0, then played at the case's rate at once.
void expectTheSettledNoteAtOnce (const Cases& cases, double firstRate = 0)
{
    const auto settled = settledNotes (cases);
    ASSERT_EQ (settled.size(), cases.size());

    const LoadedCore busy;
    for (size_t i = 0; i < cases.size(); ++i)
        for (const bool offline : { false, true })
        {
            const auto& [drum, rate] = cases[i];
            const double first = firstRate > 0 ? firstRate : rate;
            auto p = load (first);
            ASSERT_NE (p, nullptr);
            restoreAndActivate (*p, drumState (*drum), first, offline);
            if (first != rate)
            {
                renderNote (*p, first);
                p->releaseResources();
                p->prepareToPlay (rate, BLOCK);
            }
            EXPECT_EQ (difference (renderNote (*p, rate), settled[i]), "")
                << drum->name << " at " << rate << " Hz (activated at " << first << " Hz first), "
                << (offline ? "offline" : "realtime");
            p->releaseResources();
        }
}
} // namespace

TEST (Vst3FirstNotes, ANoteAtOnceAfterARestoreIsTheSettledNote)
{
    Cases cases;
    for (const auto& drum : LOUDNESS_DRUMS)
        for (const double rate : RATES)
            cases.emplace_back (&drum, rate);
    expectTheSettledNoteAtOnce (cases);
}

// A project restored at the instance's first rate and then played at another (a host that learns
// its device's rate late): the rebuilt engine's note is the settled one too.
TEST (Vst3FirstNotes, ARateChangeAfterARestore)
{
    Cases cases;
    for (const auto* drum : { &LOUDNESS_DRUMS[0], &LOUDNESS_DRUMS[1] })
        for (const double rate : { 44100.0, 96000.0 })
            cases.emplace_back (drum, rate);
    expectTheSettledNoteAtOnce (cases, 48000);
}

// A project file cut short or damaged on disk, or a state from another program, is refused as a
// whole: the saved state and the sound stay what they were.
TEST (Vst3FirstNotes, BrokenStatesChangeNothing)
{
    const auto text = juce::String::fromUTF8 (
        u8R"({"cfg":{"body":"frame","skin":"goat","surface":"oak","beater":"hand","size":16},"params":{"crack":0.5,"snare":0.45,"tension":2,"room":0.25},"sel":{"user":true,"i":0},"edited":false,"roomSize":2.2,"name":"Bendir","user":"[{\"name\":\"Bendir\",\"c\":{\"body\":\"frame\",\"skin\":\"goat\",\"surface\":\"oak\",\"beater\":\"hand\",\"size\":16},\"s\":{\"crack\":0.5,\"snare\":0.45,\"tension\":2,\"room\":0.25}},{\"name\":\"Tambour \u00e0 l'\u00e9t\u00e9\",\"c\":{\"body\":\"war\",\"skin\":\"calf\",\"surface\":\"oak\",\"beater\":\"felt\",\"size\":30},\"s\":{\"crack\":0.2}}]"})");
    const auto saved = blob (text);
    const auto bytes = static_cast<const char*> (saved.getData());
    const auto size = saved.getSize();

    std::vector<std::pair<std::string, juce::MemoryBlock>> broken;
    for (const size_t cut : { (size_t) 5, (size_t) 100, size / 2, size - 40, size - 3 })
        broken.emplace_back ("cut at " + std::to_string (cut) + " of " + std::to_string (size),
                             juce::MemoryBlock (bytes, cut));
    {
        juce::MemoryBlock damaged (saved);
        static_cast<char*> (damaged.getData())[10] = (char) 0xb7; // the colon after "cfg"
        broken.emplace_back ("a damaged byte in its text", damaged);
        damaged = saved;
        static_cast<char*> (damaged.getData())[60] = 0;
        broken.emplace_back ("a zero byte in its text", damaged);
    }
    for (const char* notAnObject : { "36", "[1,2]", "\"text\"", "null", " " })
        broken.emplace_back (std::string ("the text ") + notAnObject, blob (notAnObject));
    broken.emplace_back ("another magic", juce::MemoryBlock ("HM2\0{}\0\1", 8));

    // Two instances with the same state and the same history: only the first is given the broken
    // states, and each time both play a note, which must come out the same.
    std::unique_ptr<juce::AudioPluginInstance> tried, control;
    const auto start = [&]
    {
        tried = load (48000);
        control = load (48000);
        if (tried == nullptr || control == nullptr)
            return false;
        for (auto* p : { tried.get(), control.get() })
            restoreAndActivate (*p, saved, 48000, false);
        std::this_thread::sleep_for (SETTLING);
        return true;
    };
    ASSERT_TRUE (start());

    for (const auto& [name, state] : broken)
    {
        setComponentState (*tried, state);
        const auto now = componentState (*tried);
        const bool kept = now.getSize() >= size && std::memcmp (now.getData(), bytes, size) == 0;
        EXPECT_TRUE (kept) << name << ": the state is now " << snapshotText (now);
        EXPECT_EQ (difference (renderNote (*tried, 48000), renderNote (*control, 48000)), "") << name;
        if (! kept)
            ASSERT_TRUE (start());
    }
}
