/*
 * Loads the bundle through JUCE's VST3 host and checks what a host sees: the description, the
 * output layouts it accepts, the reported latency and tail, the timing and level of a note, and
 * how component state travels and survives garbage. describe and load scan the bundle afresh on
 * each call, so every test gets its own instance. blob builds the state layout the tests expect,
 * and startsWith compares only that prefix.
 */
#include <gtest/gtest.h>
#include <Vst3State.h>

#include <cmath>
#include <memory>

namespace
{
const juce::File BUNDLE (RUMBARD_VST3_BUNDLE);

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, BUNDLE.getFullPathName());
    EXPECT_EQ (found.size(), 1);
    // When the scan finds nothing, the failed expectation is recorded and an empty description is
    // returned instead of indexing an empty array.
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The expected layout of a component state is the string "HM1", then the text, then one flag byte.
// writeString writes each string as UTF-8 followed by a zero byte.
juce::MemoryBlock blob (const juce::String& text, char flag)
{
    juce::MemoryOutputStream out;
    out.writeString ("HM1");
    out.writeString (text);
    out.writeByte (flag);
    return out.getMemoryBlock();
}

// True when data begins with prefix byte for byte, so a state that carries more after the prefix
// still matches.
bool startsWith (const juce::MemoryBlock& data, const juce::MemoryBlock& prefix)
{
    return data.getSize() >= prefix.getSize() && std::memcmp (data.getData(), prefix.getData(), prefix.getSize()) == 0;
}
} // namespace

TEST (Vst3Host, DescriptionOfTheBundle)
{
    ASSERT_TRUE (BUNDLE.isDirectory()) << BUNDLE.getFullPathName();
    EXPECT_TRUE (BUNDLE.getChildFile ("Contents/x86_64-linux/Rumbard Drums.so").existsAsFile());

    const auto d = describe();
    EXPECT_EQ (d.name, "Rumbard Drums");
    EXPECT_EQ (d.manufacturerName, "Hearthmoor");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Instrument|Drum");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Vst3Host, OutputLayouts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p->acceptsMidi());

    auto layout = p->getBusesLayout();
    EXPECT_EQ (layout.getMainOutputChannelSet(), juce::AudioChannelSet::stereo());
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout));
    EXPECT_TRUE (p->setBusesLayout (layout));
    EXPECT_EQ (p->getTotalNumOutputChannels(), 1);
}

TEST (Vst3Host, LatencyIsTheLookahead)
{
    struct Case
    {
        double rate;
        int latency;
    };
    // Expected latencies scale with the rate: 72 samples at 48000, 44100 × 72 / 48000 = 66.15,
    // which rounds down to 66, and 96000 gives 144.
    for (const auto& c : { Case { 48000, 72 }, Case { 44100, 66 }, Case { 96000, 144 } })
    {
        auto p = load (c.rate, 256);
        ASSERT_NE (p, nullptr);
        // JUCE's host reads the plug-in's latency as it activates it. A new instance reports the
        // latency of 48 kHz; at another rate the host learns the new value when the plug-in
        // tells it of the change, or at its next activation.
        p->prepareToPlay (c.rate, 256);
        // Only at 48 kHz is the value from the first activation checked, for the reason given in
        // the comment above.
        if (c.rate == 48000)
            EXPECT_EQ (p->getLatencySamples(), c.latency);
        p->releaseResources();
        p->prepareToPlay (c.rate, 256);
        EXPECT_EQ (p->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (p->getTailLengthSeconds(), 4.0);
        p->releaseResources();
    }
}

TEST (Vst3Host, NoteSoundsFromItsSample)
{
    for (const bool mono : { false, true })
    {
        auto p = load();
        ASSERT_NE (p, nullptr);
        if (mono)
        {
            auto layout = p->getBusesLayout();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (p->setBusesLayout (layout));
        }
        p->prepareToPlay (48000, 512);
        const int channels = p->getTotalNumOutputChannels();

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        p->processBlock (buffer, midi); // a silent block first
        EXPECT_LT (buffer.getMagnitude (0, 512), 1e-6f);

        buffer.clear();
        midi.addEvent (juce::MidiMessage::noteOn (10, 60, (juce::uint8) 110), 100);
        p->processBlock (buffer, midi);

        // Silent (below the room transform's rounding) until the stroke's sample plus the
        // reported latency, then the drum.
        int first = -1;
        // Takes the first sample index at which any channel exceeds 1e-6, and leaves first at -1
        // if the block stays silent. A stroke at sample 100 plus 72 samples of latency gives 172.
        for (int i = 0; i < 512 && first < 0; ++i)
            for (int ch = 0; ch < channels; ++ch)
                if (std::abs (buffer.getSample (ch, i)) > 1e-6f && first < 0)
                    first = i;
        EXPECT_EQ (first, 100 + 72) << (mono ? "mono" : "stereo");
        EXPECT_EQ (p->getLatencySamples(), 72);
        EXPECT_GT (buffer.getMagnitude (0, 512), 1e-3f);
        EXPECT_LE (buffer.getMagnitude (0, 512), 0.8912509f);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        p->releaseResources();
    }
}

TEST (Vst3Host, StateTravelsBetweenInstances)
{
    const auto text = juce::String::fromUTF8 (
        u8R"({"cfg":{"body":"war","skin":"goatskin","surface":"oak","beater":"felt","size":30},"roomSize":3.5,"params":{"crack":0.2,"room":0.5},"name":"Ch\u00e2teau"})");
    const auto saved = blob (text, 1);

    auto a = load();
    ASSERT_NE (a, nullptr);
    // The state read back has to begin with the blob that was set.
    setComponentState (*a, saved);
    EXPECT_TRUE (startsWith (componentState (*a), saved));

    juce::MemoryBlock hostState;
    // The host's own state block is treated as opaque and handed to a second instance, which must
    // then report the same component state as a.
    a->getStateInformation (hostState);
    auto b = load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_TRUE (startsWith (componentState (*b), saved));

    // A default instance saves the default state.
    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    // The flag byte is 0 in the default state, while the blobs set above use 1.
    EXPECT_TRUE (startsWith (
        componentState (*fresh),
        blob (
            R"({"cfg":{"body":"great","skin":"cowhide","surface":"oak","beater":"stick","size":36},"params":{"crack":0.6,"room":0.25}})",
            0)));
}

TEST (Vst3Host, GarbageStateIsIgnored)
{
    const auto saved = blob (R"({"cfg":{"body":"frame"}})", 1);
    auto p = load();
    ASSERT_NE (p, nullptr);
    setComponentState (*p, saved);

    juce::Random random (99);
    for (int i = 0; i < 20; ++i)
    {
        // Each garbage block is 1 to 400 bytes long, and the fixed seed 99 makes the sequence
        // repeat on every run.
        juce::MemoryBlock garbage ((size_t) random.nextInt (400) + 1);
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        // With the first byte 'X' instead of 'H', no garbage block can begin with the magic, so
        // each one has to be refused.
        if (garbage.getSize() >= 3)
            garbage[0] = 'X'; // never the magic
        setComponentState (*p, garbage);
        juce::MemoryBlock hostGarbage (64);
        random.fillBitsRandomly (hostGarbage.getData(), hostGarbage.getSize());
        // Random bytes also go through the host's state path, which must leave the component state
        // as it was.
        p->setStateInformation (hostGarbage.getData(), (int) hostGarbage.getSize());
    }
    // After forty refused states, twenty raw and twenty through the host, the instance still
    // reports the first state it was given.
    EXPECT_TRUE (startsWith (componentState (*p), saved));

    p->prepareToPlay (48000, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    // A note after all that garbage must give finite samples; only the left channel is checked.
    p->processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    p->releaseResources();
}
