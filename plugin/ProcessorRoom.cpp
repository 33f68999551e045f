// The room reverb's impulse: built on its caller's thread, loaded where the room is processed.

#include "Processor.h"
#include "RoomImpulse.h"

namespace hm
{
template <class Glue>
void Processor<Glue>::buildRoom (double sr)
{
    const double seconds = roomSize.load();
    roomBuiltSeconds.store (seconds);
    roomHandoff.post (makeRoomImpulse (seconds, sr), sr);
}

template <class Glue>
void Processor<Glue>::loadRoom (juce::AudioBuffer<float>&& impulse, double rate)
{
    using C = juce::dsp::Convolution;
    room.loadImpulseResponse (std::move (impulse), rate, C::Stereo::yes, C::Trim::no, C::Normalise::no);
}

} // namespace hm
