// Strike kinds, the beater's contact, clatter and the scheduled events.

#include "EngineTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A default drum with the given beater, on the heap.
std::unique_ptr<RumbardEngine> withBeater (double sr, const char* beater)
{
    auto e = std::make_unique<RumbardEngine> (sr);
    e->configure ({ "great", "cowhide", "oak", beater, 36 });
    return e;
}
} // namespace

TEST (Trigger, KindsAndPositions)
{
    struct Case
    {
        const char* kind;
        double pos;
        double curPos;
        int hits;
    };
    // Centre, off, edge and rim ignore the given position and use 0.05, 0.45, 0.82 and 0.95. Hit
    // and dead take the position, or the pos parameter of 0.15 when none is given. Roll, choke and
    // unknown or miscapitalised kinds strike nothing at once.
    const Case cases[] = {
        { "hit", noPos, 0.15, 1 },  { "hit", 0.3, 0.3, 1 },   { "centre", 0.7, 0.05, 1 }, { "off", 0.1, 0.45, 1 },
        { "edge", noPos, 0.82, 1 }, { "rim", 0.2, 0.95, 1 },  { "dead", 0.6, 0.6, 1 },    { "Hit", 0.3, 0.15, 0 },
        { "", 0.3, 0.15, 0 },       { "head", 0.3, 0.15, 0 }, { "choke", 0.3, 0.15, 0 },  { "roll", 0.3, 0.15, 0 },
    };
    for (const auto& c : cases)
    {
        RumbardEngine e (48000);
        e.trigger (c.kind, 0.8, c.pos);
        EXPECT_EQ (e.hits, c.hits) << c.kind;
        EXPECT_DOUBLE_EQ (e.curPos, c.curPos) << c.kind;
        // A trigger's position never changes the stored pos parameter.
        EXPECT_EQ (e.params.pos, 0.15) << c.kind;
    }
}

TEST (Trigger, UnknownKindsChangeNothing)
{
    // An unknown kind draws no random number, queues nothing, pushes no force and sets neither
    // roll nor choke.
    for (const char* kind : { "Flam", "ROLL", "head", "" })
    {
        RumbardEngine e (48000);
        const auto seed = e.seed;
        e.trigger (kind, 1, 0.5);
        EXPECT_EQ (e.seed, seed);
        EXPECT_TRUE (e.events.empty());
        EXPECT_EQ (pendingForce (e), 0);
        EXPECT_EQ (e.roll, 0);
        EXPECT_EQ (e.params.choke, 0);
    }
}

TEST (Trigger, FlamSchedule)
{
    RumbardEngine e (48000);
    // With felt on the great body, no clatter is queued.
    e.configure ({ "great", "cowhide", "oak", "felt", 36 }); // no clatter: only the main stroke queued
    e.trigger ("flam", 1, 0.85);
    EXPECT_EQ (e.hits, 1);
    // The grace stroke lands at once at min(0.85 + 0.08, 0.9) = 0.9.
    EXPECT_DOUBLE_EQ (e.curPos, 0.9); // grace at min(0.85 + 0.08, 0.9)
    ASSERT_EQ (e.events.size(), 1u);
    const auto& ev = e.events[0];
    EXPECT_EQ (ev.type, EventType::strike);
    // Due at sample 1344, which is 28 ms at 48000, with the flam's velocity and position.
    EXPECT_EQ (ev.at, 1344);
    EXPECT_EQ (ev.vel, 1);
    EXPECT_EQ (ev.pos, 0.85);
    EXPECT_EQ (ev.kind, StrikeKind::head);
    EXPECT_EQ (ev.k, 0);
    EXPECT_EQ (ev.tc, 0);
    EXPECT_FALSE (ev.mark);

    render (e, 1344);
    EXPECT_EQ (e.hits, 1);
    // The event runs on sample 1344 itself, the 1345th sample rendered.
    render (e, 1);
    EXPECT_EQ (e.hits, 2);
    EXPECT_DOUBLE_EQ (e.curPos, 0.85);

    RumbardEngine now (48000);
    now.configure ({ "great", "cowhide", "oak", "felt", 36 });
    now.setParam ("flamMs", 0);
    now.trigger ("flam", 1, 0.5);
    // With flamMs 0 the main stroke is due at sample 0, so both strokes sound in the first sample.
    render (now, 1);
    EXPECT_EQ (now.hits, 2);
}

TEST (Trigger, GraceStrokeVelocity)
{
    // The grace stroke at 0.35·vel gives the felt mallet's pulse of 0.35^1.25 the force.
    RumbardEngine flam (48000), hit (48000);
    flam.configure ({ "great", "cowhide", "oak", "felt", 36 });
    hit.configure ({ "great", "cowhide", "oak", "felt", 36 });
    flam.trigger ("flam", 1, 0.2);
    hit.trigger ("hit", 0.35, 0.28);
    for (int i = 0; i < FORCE_RING; ++i)
        EXPECT_EQ (flam.fPulse[i], hit.fPulse[i]);
}

// Velocity is clamped to [0.01, 1], and NaN strikes as if it were 1.
TEST (Strike, VelocityLimits)
{
    RumbardEngine lo (48000), ref (48000), hi (48000), one (48000), nan (48000);
    for (auto* e : { &lo, &ref, &hi, &one, &nan })
        e->configure ({ "great", "cowhide", "oak", "felt", 36 });
    lo.strike (0, 0.15, StrikeKind::head);
    ref.strike (0.01, 0.15, StrikeKind::head);
    hi.strike (2, 0.15, StrikeKind::head);
    one.strike (1, 0.15, StrikeKind::head);
    nan.strike (std::nan (""), 0.15, StrikeKind::head);
    double sum = 0;
    for (int i = 0; i < FORCE_RING; ++i)
    {
        EXPECT_EQ (lo.fPulse[i], ref.fPulse[i]);
        EXPECT_EQ (hi.fPulse[i], one.fPulse[i]);
        EXPECT_EQ (nan.fPulse[i], one.fPulse[i]);
        sum += lo.fPulse[i];
    }
    // With amp = vel^1.25, the lowest velocity gives 76·0.01^1.25 ≈ 0.2403.
    EXPECT_NEAR (sum, 76 * std::pow (0.01, 1.25), 1e-12); // the pulse sums to 76·amp
}

// Contact length in force-ring slots depends on beater, stroke kind and rate: a rim shot with a
// stick takes 13 samples, a head stroke 37.
TEST (Strike, PulseLengths)
{
    struct Case
    {
        double sr;
        const char* beater;
        double vel;
        StrikeKind kind;
        int samples;
    };
    const Case cases[] = {
        { 48000, "felt", 1, StrikeKind::head, 233 },      { 48000, "stick", 1, StrikeKind::head, 37 },
        { 48000, "hand", 1, StrikeKind::head, 303 },      { 48000, "fist", 1, StrikeKind::head, 442 },
        { 48000, "rawhide", 1, StrikeKind::head, 149 },   { 48000, "stick", 1, StrikeKind::rim, 13 },
        { 192000, "fist", 0.01, StrikeKind::head, 2000 },
    };
    for (const auto& c : cases)
    {
        auto e = withBeater (c.sr, c.beater);
        e->strike (c.vel, 0.15, c.kind);
        EXPECT_EQ (pendingForce (*e), c.samples) << c.beater;
        EXPECT_EQ (e->fPulse[0], 0) << "the pulse starts at the next sample";
        // Slot 0 stays empty: a strike's force begins on the sample after the call.
        EXPECT_NE (e->fPulse[1], 0);
    }
}

// The crack control changes only the snap slots: 7 for a stick at 44100 or 48000 and 14 at 96000.
// Felt has no snap at all.
TEST (Strike, SnapLengths)
{
    // The snap is the part of the ring that the crack control scales.
    struct Case
    {
        double sr;
        const char* beater;
        int snap;
    };
    const Case cases[] = {
        { 44100, "stick", 7 }, { 48000, "stick", 7 }, { 96000, "stick", 14 },
        { 48000, "felt", 0 },  { 48000, "hand", 7 },  { 48000, "fist", 7 },
    };
    for (const auto& c : cases)
    {
        auto bright = withBeater (c.sr, c.beater), dull = withBeater (c.sr, c.beater);
        dull->setParam ("crack", 0);
        bright->strike (1, 0.15, StrikeKind::head);
        dull->strike (1, 0.15, StrikeKind::head);
        int differ = 0;
        for (int i = 0; i < FORCE_RING; ++i)
            differ += bright->fPulse[i] != dull->fPulse[i] ? 1 : 0;
        EXPECT_EQ (differ, c.snap) << c.beater << " at " << c.sr;
    }
}

TEST (Strike, ClatterKnocks)
{
    struct Case
    {
        const char* beater;
        StrikeKind kind;
        size_t knocks;
    };
    // Stick and rawhide heads knock the hoop twice, and any rim stroke three times even with felt.
    // Soft beaters on the head and dead strokes knock none.
    const Case cases[] = {
        { "stick", StrikeKind::head, 2 }, { "stick", StrikeKind::rim, 3 }, { "rawhide", StrikeKind::head, 2 },
        { "felt", StrikeKind::head, 0 },  { "hand", StrikeKind::head, 0 }, { "fist", StrikeKind::head, 0 },
        { "felt", StrikeKind::rim, 3 },   { "felt", StrikeKind::dead, 0 },
    };
    for (const auto& c : cases)
    {
        auto e = withBeater (48000, c.beater);
        // A second engine with the same seed replays the draws clatter should make.
        RumbardEngine draws (48000);
        draws.seed = e->seed;
        e->strike (1, 0.15, c.kind);
        ASSERT_EQ (e->events.size(), c.knocks) << c.beater;
        // Knock strength is 0.5·vel·(1.5 on a rim, else beater hardness)·0.8.
        const double amount = 0.5 * 1 * (c.kind == StrikeKind::rim ? 1.5 : e->beater->hard) * 0.8;
        for (const auto& ev : e->events)
        {
            const int k = (int) std::floor (8 * draws.rand());
            // Delay is 1 plus a draw scaled to 3 ms, which is 144 samples at 48000, and rounded.
            // This gives 1 to 145.
            const auto at = 1 + (std::int64_t) std::floor (draws.rand() * 3 * 0.001 * 48000 + 0.5);
            const double amp = amount * (0.5 + draws.rand());
            EXPECT_EQ (ev.type, EventType::clat);
            EXPECT_EQ (ev.k, k);
            EXPECT_EQ (ev.at, at);
            EXPECT_GE (ev.at, 1);
            EXPECT_LE (ev.at, 145);
            EXPECT_DOUBLE_EQ (ev.amp, amp);
            EXPECT_TRUE (std::isnan (ev.pos));
            EXPECT_EQ (ev.vel, 0);
        }
        // Matching seeds show that exactly three draws were made per knock.
        EXPECT_EQ (e->seed, draws.seed) << "three draws per knock, nothing else";
    }
}

TEST (Strike, ClatterWithNoKnocksDrawsNothing)
{
    RumbardEngine e (48000);
    const auto seed = e.seed;
    // A knock count of zero or below returns before any draw or queued event.
    e.clatter (1, 0, 3);
    e.clatter (1, -2, 3);
    EXPECT_EQ (e.seed, seed);
    EXPECT_TRUE (e.events.empty());
}

TEST (Strike, DeadStrokeAndHandNoise)
{
    RumbardEngine e (48000);
    e.trigger ("dead", 1, noPos);
    EXPECT_EQ (e.mute, 1);
    // A dead stroke holds off its damping for 864 samples.
    EXPECT_EQ (e.muteDelay, 864);
    render (e, 100);
    e.trigger ("hit", 1, noPos);
    // A normal hit lifts the mute but leaves the delay counting down: 864 − 100 = 764.
    EXPECT_EQ (e.mute, 0);
    EXPECT_EQ (e.muteDelay, 764);

    auto h = withBeater (48000, "hand");
    h->trigger ("hit", 1, noPos);
    // Hand noise lasts 12000 samples, a quarter second at 48000.
    EXPECT_EQ (h->hand.samplesLeft, 12000);
    render (*h, 4000);
    // After 4000 samples, 4000/48000 ≈ 0.083 s have passed.
    EXPECT_GT (h->hand.bands[0].t, 0.08);
    h->trigger ("hit", 0.5, noPos);
    // A new hit restarts the noise and every band's time from zero, whatever its velocity.
    EXPECT_EQ (h->hand.samplesLeft, 12000);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ (h->hand.bands[b].t, 0) << b;
}

TEST (Strike, GlideIsCapped)
{
    RumbardEngine e (48000);
    e.setParam ("glide", 1);
    double last = 0;
    for (int i = 0; i < 50; ++i)
    {
        e.trigger ("hit", 1, noPos);
        // glideAmt never falls between hits, and it stops at exactly 0.25.
        EXPECT_GE (e.glideAmt, last);
        last = e.glideAmt;
    }
    EXPECT_EQ (e.glideAmt, 0.25);
}

TEST (Roll, StrokeTimings)
{
    RumbardEngine e (48000);
    e.configure ({ "great", "cowhide", "oak", "felt", 36 });
    e.trigger ("roll", 0.8, noPos);
    EXPECT_EQ (e.roll, 1);
    // rollNext 0 puts the first stroke on the very first sample.
    EXPECT_EQ (e.rollNext, 0);
    render (e, 1);
    EXPECT_EQ (e.hits, 1);
    // Strokes alternate hands; after the first, rollSide is -1.
    EXPECT_EQ (e.rollSide, -1);
    // The first stroke: velocity 0.8·0.9·(0.72 .. 1), position 0.15 - 0.04 ± 0.06.
    EXPECT_GE (e.curPos, 0.15 - 0.04 - 0.06 - 1e-12);
    EXPECT_LE (e.curPos, 0.15 - 0.04 + 0.06 + 1e-12);

    std::int64_t last = 0;
    for (int stroke = 0; stroke < 20; ++stroke)
    {
        const auto next = e.rollNext;
        // Gaps between strokes are 1/14 s ±10%, rounded: from 3086 to 3771 samples at 48000.
        EXPECT_GE (next - last, (std::int64_t) std::floor (48000.0 / 14 * 0.9 + 0.5));
        EXPECT_LE (next - last, (std::int64_t) std::floor (48000.0 / 14 * 1.1 + 0.5));
        const int hits = e.hits;
        // Rendering up to rollNext adds no stroke; the next sample plays it.
        render (e, (int) (next - e.clock));
        EXPECT_EQ (e.hits, hits);
        render (e, 1);
        EXPECT_EQ (e.hits, hits + 1);
        last = next;
    }
    e.release ("roll");
    const int hits = e.hits;
    // After release, no further strokes are scheduled.
    render (e, 10000);
    EXPECT_EQ (e.hits, hits);
}

TEST (Events, LaterQueuedRunFirstAndPastDueRunNext)
{
    RumbardEngine e (48000);
    e.configure ({ "great", "cowhide", "oak", "felt", 36 });
    e.setParam ("flamMs", 10);
    // At 10 ms, 480 samples: the main stroke is due at 0 + 480.
    e.trigger ("flam", 1, 0.3); // main stroke due at 480
    render (e, 240);
    e.setParam ("flamMs", 5);
    // At 5 ms from clock 240, this main stroke is also due at 480. The two grace strokes make 2
    // hits.
    e.trigger ("flam", 1, 0.6); // main stroke due at 480 too, queued later
    render (e, 240);
    EXPECT_EQ (e.hits, 2);
    render (e, 1);
    EXPECT_EQ (e.hits, 4);
    // Both main strokes play on sample 480. The one queued later plays first, so the earlier one's
    // position 0.3 is left.
    EXPECT_DOUBLE_EQ (e.curPos, 0.3); // the earlier-queued stroke ran last

    // A negative flam time puts the main stroke before the current clock.
    e.setParam ("flamMs", -50);
    e.trigger ("flam", 1, 0.5);
    ASSERT_LT (e.events.back().at, e.clock);
    render (e, 1);
    // A past-due stroke plays on the next sample: grace 5, main 6.
    EXPECT_EQ (e.hits, 6);
    EXPECT_TRUE (e.events.empty());
}

TEST (Events, ReleaseLeavesQueuedStrokes)
{
    RumbardEngine e (48000);
    e.trigger ("flam", 1, 0.3);
    e.trigger ("choke", 1, noPos);
    const auto pending = e.events.size();
    e.release ("choke");
    e.release ("roll");
    // Releasing choke or roll does not clear strokes already queued.
    EXPECT_EQ (e.events.size(), pending);
}
