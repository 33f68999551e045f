// Construction, the engine rebuild, the bus layout and destruction.

#include "Processor.h"

#include <VarReaders.h>

namespace hm
{
template <class Glue>
Processor<Glue>::Processor()
    : juce::AudioProcessor (BusesProperties().withOutput (Glue::outputBusName, juce::AudioChannelSet::stereo(), true))
{
    stateJson = Glue::DEFAULT_STATE_JSON;
    pendingSyncs.reserve (MAX_PENDING_SYNCS);
    rebuildEngine (48000.0);

    // The latency a first prepareToPlay at the engine's rate will report, known from the start:
    // hosts that read it before activating the plug-in then never see it change.
    setLatencySamples (LookaheadLimiter::lookaheadFor (sampleRate));
}

template <class Glue>
Processor<Glue>::~Processor()
{
    // A running calibration job writes into the engine when it ends: wait for it before any
    // member goes away.
    calibPool.removeAllJobs (true, 20000);

    // The pool's own destructor gives its thread half a second to end once told to, then kills
    // it, which aborts the whole program. On a loaded machine that half second can pass before
    // the idle thread is scheduled at all, so a last job tells its own thread to end, and the
    // thread is waited for here with the same patience as the jobs.
    std::atomic<juce::Thread*> poolThread { nullptr };
    juce::WaitableEvent told;
    calibPool.addJob (
        [&poolThread, &told]
        {
            auto* self = juce::Thread::getCurrentThread();
            self->signalThreadShouldExit();
            poolThread = self;
            told.signal();
        });
    if (told.wait (20000))
        poolThread.load()->waitForThreadToExit (20000);
}

template <class Glue>
void Processor<Glue>::rebuildEngine (double sr)
{
    // The expensive part (construction and configuration) runs before the lock is taken.
    auto fresh = std::make_unique<Engine> (sr);
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        engine = std::move (fresh);
        for (auto& kind : noteKinds)
            kind.clear();
        sampleRate = sr;
        const auto state = parseStateText (stateJson);
        applyState (state);
    }
    startCalibration();
}

template <class Glue>
bool Processor<Glue>::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

} // namespace hm
