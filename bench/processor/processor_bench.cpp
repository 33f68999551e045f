// Measures the share of one core that the processor's audio callback takes while a stroke plays
// every half second, the cost of JUCE's convolution set-ups on the room impulse, and the time of
// one calibration job.
//
// Times are the calling thread's CPU time, so that other work on the machine counts less.
//
//   processor_bench [--quick] [chain] [rooms] [calibration]    (no section named: all three)

#include <Calibration.h>
#include <EngineTables.h>
#include <Processor.h>
#include <RoomImpulse.h>
#include <RumbardGlue.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

std::string stateBlob (const std::string& text)
{
    std::string b ("HM1", 4);
    b += text;
    b.push_back ('\0');
    b.push_back ('\0');
    return b;
}

// The whole callback: engine, room, mix, limiter, meter.
double chainShare (double rate, int block, double roomSeconds, double audioSeconds)
{
    hm::Processor<RumbardGlue> p;
    const auto blob = stateBlob ("{\"roomSize\":" + std::to_string (roomSeconds) + ",\"params\":{\"room\":0.25}}");
    p.setStateInformation (blob.data(), (int) blob.size());
    p.prepareToPlay (rate, block);
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // calibration and room loaded

    juce::AudioBuffer<float> buffer (2, block);
    const int strokeEvery = (int) (0.5 * rate);
    const auto run = [&] (double seconds)
    {
        const auto blocks = (long) (seconds * rate / block);
        long sample = 0;
        for (long b = 0; b < blocks; ++b, sample += block)
        {
            juce::MidiBuffer midi;
            const long next = ((sample + strokeEvery - 1) / strokeEvery) * strokeEvery;
            if (next < sample + block)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (next - sample));
            p.processBlock (buffer, midi);
        }
        return (double) blocks * block / rate;
    };
    run (0.5);
    const double start = threadSeconds();
    const double played = run (audioSeconds);
    return (threadSeconds() - start) / played;
}

// One convolution set-up on the room impulse, fed the drum's own sound.
struct RoomResult { double share; float maxDeviation; };

RoomResult roomShare (juce::dsp::Convolution& room, double rate, int block, double roomSeconds, double audioSeconds,
                      std::vector<float>* outputOrReference)
{
    room.loadImpulseResponse (hm::makeRoomImpulse (roomSeconds, rate), rate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    room.prepare ({ rate, (juce::uint32) block, 2 });

    RumbardEngine engine (rate);
    const auto total = (long) (audioSeconds * rate / block) * block;
    std::vector<float> dryL ((size_t) total), dryR ((size_t) total);
    for (long at = 0; at < total; at += block)
    {
        if (at % (long) (0.5 * rate) < block)
            engine.trigger ("hit", 0.8, std::numeric_limits<double>::quiet_NaN());
        engine.process (dryL.data() + at, dryR.data() + at, block);
    }

    juce::AudioBuffer<float> work (2, block);
    std::vector<float> out ((size_t) total);
    const double start = threadSeconds();
    for (long at = 0; at < total; at += block)
    {
        work.copyFrom (0, 0, dryL.data() + at, block);
        work.copyFrom (1, 0, dryR.data() + at, block);
        juce::dsp::AudioBlock<float> b (work);
        room.process (juce::dsp::ProcessContextReplacing<float> (b));
        std::memcpy (out.data() + at, work.getReadPointer (0), sizeof (float) * (size_t) block);
    }
    RoomResult r { (threadSeconds() - start) / ((double) total / rate), 0.0f };

    if (outputOrReference->empty())
        *outputOrReference = out;
    else
    {
        float peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            peak = std::max (peak, std::abs ((*outputOrReference)[i]));
            r.maxDeviation = std::max (r.maxDeviation, std::abs (out[i] - (*outputOrReference)[i]));
        }
        r.maxDeviation /= std::max (peak, 1e-30f);
    }
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false;
    std::set<std::string> sections;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
            sections.insert (argv[i]);
    const auto wanted = [&] (const char* name) { return sections.empty() || sections.count (name) > 0; };
    const double seconds = quick ? 2.0 : 10.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    {
        juce::dsp::FFT probe (9);
        std::printf ("FFT engine: %s\n", JUCE_DSP_USE_STATIC_FFTW ? "FFTW (linked)" : "JUCE's own (no FFTW, no IPP/MKL)");
    }

    if (wanted ("chain"))
    {
    std::printf ("\nWhole processBlock, %% of one core (stroke every 0.5 s, %g s of audio each)\n", seconds);
    std::printf ("%8s %6s %10s %10s\n", "rate", "block", "room 2.6s", "room 5s");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 64, 256, 1024 })
            std::printf ("%8.0f %6d %9.2f%% %9.2f%%\n", rate, block, 100 * chainShare (rate, block, 2.6, seconds),
                         100 * chainShare (rate, block, 5.0, seconds));
    }

    if (wanted ("rooms"))
    {
    std::printf ("\nRoom convolution alone, %% of one core, by JUCE set-up (deviation: max |difference| / peak"
                 " against the uniform set-up)\n");
    std::printf ("%8s %6s %6s %-22s %9s %12s\n", "rate", "block", "room", "set-up", "share", "deviation");
    for (double rate : { 48000.0, 96000.0 })
        for (int block : { 64, 256, 1024 })
            for (double room : { 2.6, 5.0 })
            {
                std::vector<float> reference;
                {
                    juce::dsp::Convolution uniform;
                    const auto r = roomShare (uniform, rate, block, room, seconds, &reference);
                    std::printf ("%8.0f %6d %5.1fs %-22s %8.2f%% %12s\n", rate, block, room, "uniform (default)", 100 * r.share, "-");
                }
                for (int head : { 1024, 2048, 4096, 8192, 16384 })
                {
                    if (head < block)
                        continue;
                    juce::dsp::Convolution nonUniform { juce::dsp::Convolution::NonUniform { head } };
                    const auto r = roomShare (nonUniform, rate, block, room, seconds, &reference);
                    std::printf ("%8.0f %6d %5.1fs %-22s %8.2f%% %12.2e\n", rate, block, room,
                                 ("non-uniform, head " + std::to_string (head)).c_str(), 100 * r.share, (double) r.maxDeviation);
                }
            }

    }

    if (wanted ("calibration"))
    {
    std::printf ("\nOne calibration job (render and measure, default drum)\n");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        hm::measureCalibration (DEFAULT_CFG, rate);
        const double start = threadSeconds();
        const int runs = quick ? 3 : 10;
        for (int i = 0; i < runs; ++i)
            hm::measureCalibration (DEFAULT_CFG, rate);
        std::printf ("%8.0f Hz: %7.2f ms\n", rate, 1000 * (threadSeconds() - start) / runs);
    }
    }
    return 0;
}
