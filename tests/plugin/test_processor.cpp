/*
 * Checks RumbardProcessor through the Access helpers, which reach its engine, limiter, stored
 * state and calibration counters. The tests pin what a new instance holds, its fixed host answers
 * and which bus layouts pass. They then check how prepareToPlay treats the rate: the rate in use
 * keeps the engine, while a new one rebuilds it from the stored state, clears note kinds and held
 * rolls and starts a new calibration generation. Lookahead latency and limiter settings follow the
 * rate in force.
 */
#include <ProcessorAccess.h>

#include <EngineTables.h>
#include <HostLimits.h>
#include <gtest/gtest.h>

// Before any prepareToPlay, a new processor already runs an engine at 48 kHz with the default
// state JSON and calibration generation 1.
TEST (Processor, NewInstanceState)
{
    RumbardProcessor p;
    auto& e = Access::engine (p);
    EXPECT_EQ (Access::stateVersion (p), 1);
    EXPECT_EQ (Access::sampleRate (p), 48000.0);
    EXPECT_EQ (Access::wet (p), 0.225f);
    EXPECT_EQ (Access::roomSize (p), 2.6);
    EXPECT_FALSE (Access::hasPageSnapshot (p));
    EXPECT_EQ (Access::stateJson (p), juce::String (RumbardGlue::DEFAULT_STATE_JSON));
    EXPECT_EQ (e.sr, 48000.0);
    EXPECT_EQ (e.params.crack, 0.6);
    EXPECT_EQ (e.version, 2);
    EXPECT_EQ (Access::calibGeneration (p), 1);
    EXPECT_EQ (Access::level (p).load(), 0.0f);
    for (const auto& kind : Access::noteKinds (p))
        EXPECT_TRUE (kind.empty());
    EXPECT_TRUE (Access::pendingSyncs (p).empty());
    EXPECT_EQ (Access::pendingSyncs (p).capacity(), 64u);
    EXPECT_EQ (Access::cfg (p)["body"].toString(), "great");
    EXPECT_EQ ((int) Access::cfg (p)["size"], 36);
    EXPECT_EQ (Access::calibPool (p).getNumThreads(), 1);
    EXPECT_EQ (p.getLatencySamples(), 72);           // what the first prepareToPlay at 48 kHz reports
    EXPECT_EQ (Access::limiter (p).windowLength, 0); // the limiter itself waits for it

    // Every other parameter is the engine's default.
    for (const auto& field : PARAM_FIELDS)
        if (std::string (field.name) != "crack" && std::string (field.name) != "calib")
            EXPECT_EQ (e.params.*field.member, PARAM_DEFAULTS.*field.member) << field.name;
    // Lets the calibration job finish before p is destroyed; most tests below end the same way.
    Access::waitForCalibration (p);
}

TEST (Processor, FixedAnswers)
{
    RumbardProcessor p;
    EXPECT_EQ (p.getName(), "Rumbard Drums");
    // Any index, here 7, gets the plugin's name, since only one program exists.
    EXPECT_EQ (p.getProgramName (7), "Rumbard Drums");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBusCount (true), 0);
    Access::waitForCalibration (p);
}

TEST (Processor, BusLayouts)
{
    RumbardProcessor p;
    using Set = juce::AudioChannelSet;
    const auto layout = [] (juce::Array<Set> ins, juce::Array<Set> outs)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses = ins;
        l.outputBuses = outs;
        return l;
    };
    // Only the outputs decide: mono or stereo pass whatever the inputs are, as the 5.1-input case
    // shows, while 5.1, disabled or absent outputs fail.
    EXPECT_TRUE (p.isBusesLayoutSupported (layout ({}, { Set::stereo() })));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout ({}, { Set::mono() })));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout ({ Set::create5point1() }, { Set::mono() })));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout ({}, { Set::create5point1() })));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout ({}, { Set::disabled() })));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout ({ Set::stereo() }, {})));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::stereo() }))); // no input bus to give
    Access::waitForCalibration (p);
}

TEST (Processor, PrepareRebuildsOnlyForANewRate)
{
    RumbardProcessor p;
    Access::waitForCalibration (p);
    const auto* first = &Access::engine (p);

    // 48000 is the rate the processor already uses, so nothing is rebuilt and the generation stays
    // 1.
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (&Access::engine (p), first);
    EXPECT_EQ (Access::calibGeneration (p), 1);
    EXPECT_EQ (p.getLatencySamples(), 72);

    Access::noteKinds (p)[61] = "roll";
    p.prepareToPlay (44100, 512);
    EXPECT_EQ (Access::sampleRate (p), 44100.0);
    EXPECT_EQ (Access::engine (p).sr, 44100.0);
    EXPECT_EQ (Access::engine (p).params.crack, 0.6); // the stored state again
    EXPECT_TRUE (Access::noteKinds (p)[61].empty());
    EXPECT_EQ (Access::calibGeneration (p), 2);
    EXPECT_EQ (p.getLatencySamples(), 66);
    // 2.6 s, the default roomSize, times 44100 gives the 114660 samples.
    EXPECT_EQ (Access::roomImpulseLength (p), 114660); // the new rate's room, in place at once
    Access::waitForCalibration (p);
}

TEST (Processor, LatencyAndLimiterFollowTheRate)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    // Each lookahead is 1.5 ms at its rate in whole samples, e.g. 48000 x 0.0015 = 72 and 22050 x
    // 0.0015 = 33.075 -> 33; at 100 Hz, 0.15 becomes one sample.
    const Case cases[] = { { 22050, 33 },  { 44100, 66 }, { 48000, 72 }, { 88200, 132 },
                           { 96000, 144 }, { 8000, 12 },  { 100, 1 } };
    RumbardProcessor p;
    for (const auto& c : cases)
    {
        p.prepareToPlay (c.rate, 256);
        EXPECT_EQ (p.getLatencySamples(), c.lookahead) << c.rate;
        const auto& lim = Access::limiter (p);
        // The window holds one sample more than the reported latency.
        EXPECT_EQ (lim.windowLength, c.lookahead + 1);
        EXPECT_EQ (lim.ceiling, 0.8912509f);
        // The expected value uses the same float expression, so exact equality holds; the rate
        // enters as a 0.1 s release time constant.
        EXPECT_EQ (lim.releaseCoef, 1.0f - std::exp (-1.0f / ((float) c.rate * 0.1f)));
        EXPECT_EQ (lim.gain, 1.0f);
    }
    p.prepareToPlay (48000, 256);
    // At 48 kHz, 1 - exp(-1/4800) is about 2.083e-4.
    EXPECT_NEAR (Access::limiter (p).releaseCoef, 2.08e-4, 0.005e-4);
    Access::waitForCalibration (p);
}

TEST (Processor, UnusableHostRatesPlayAt48k)
{
    RumbardProcessor p;
    for (const double rate : { 0.0, -44100.0, std::nan (""), HUGE_VAL })
    {
        p.prepareToPlay (rate, 128);
        EXPECT_EQ (Access::sampleRate (p), 48000.0) << rate;
        EXPECT_EQ (p.getLatencySamples(), 72);
    }
    p.prepareToPlay (1.0e9, 1024);
    EXPECT_EQ (Access::sampleRate (p), hm::MAX_SAMPLE_RATE);
    Access::waitForCalibration (p);
}

TEST (Processor, RebuildWhileARollIsHeld)
{
    RumbardProcessor p;
    p.prepareToPlay (48000, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0);
    p.processBlock (buffer, midi);
    ASSERT_EQ (Access::engine (p).roll, 1);

    // The rebuild at 44100 drops the held roll and note 61's kind.
    p.prepareToPlay (44100, 256);
    EXPECT_EQ (Access::engine (p).roll, 0);
    EXPECT_TRUE (Access::noteKinds (p)[61].empty());

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 61), 0);
    // Hits are read before the note-off, so the check shows that releasing note 61 after the
    // rebuild adds no hit.
    const int hits = Access::engine (p).hits;
    p.processBlock (buffer, midi);
    EXPECT_EQ (Access::engine (p).hits, hits);
    Access::waitForCalibration (p);
}

TEST (Processor, DestroyedWhileCalibrating)
{
    // The destructor waits for a running job before anything it touches goes away.
    for (int i = 0; i < 8; ++i)
    {
        RumbardProcessor p;
        // 96 kHz is a new rate, so this prepare rebuilds and moves the calibration on. The two
        // direct starts follow, and p is destroyed in each of the eight rounds with a job possibly
        // still running.
        p.prepareToPlay (96000, 64);
        Access::startCalibration (p);
        Access::startCalibration (p);
    }
}
