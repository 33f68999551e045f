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
    room.takeImpulse (std::move (impulse), rate);
}

} // namespace hm
