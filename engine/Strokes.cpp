// Strokes: the strike kinds, one beater contact, and the knocks of the hoop and tacks.

#include "RumbardEngine.h"
#include "Usable.h"

#include <algorithm>
#include <cmath>
#include <limits>

void RumbardEngine::trigger (const std::string& kind, double vel, double pos)
{
    // A NaN position means the current pos parameter; the fixed-position kinds below ignore it.
    const double p = std::isnan (pos) ? params.pos : pos;

    if (kind == "hit")
        strike (vel, p, StrikeKind::head);
    else if (kind == "centre")
        strike (vel, 0.05, StrikeKind::head);
    else if (kind == "off")
        strike (vel, 0.45, StrikeKind::head);
    else if (kind == "edge")
        strike (vel, 0.82, StrikeKind::head);
    else if (kind == "rim")
        strike (vel, 0.95, StrikeKind::rim);
    else if (kind == "dead")
        strike (vel, p, StrikeKind::dead);
    else if (kind == "flam")
    {
        // A flam is a soft grace stroke now, a little further out and capped at 0.9, then the full
        // stroke at p after flamMs, queued as an event; e.g. 30 ms at 48 kHz puts it 1440 samples
        // later.
        strike (0.35 * vel, std::fmin (p + 0.08, 0.9), StrikeKind::head);

        const double flamMs = usable::finiteOr (params.flamMs, PARAM_DEFAULTS.flamMs);
        ScheduledEvent e {};
        e.type = EventType::strike;
        e.at = usable::addClock (clock, usable::roundHalfUp<std::int64_t> (flamMs * 0.001 * sr));
        e.pos = p;
        e.vel = vel;
        e.kind = StrikeKind::head;
        events.push_back (e);
    }
    else if (kind == "roll")
    {
        // The roll continues until release("roll") clears this flag; its next stroke is due at the
        // current clock.
        roll = 1;
        rollVel = vel;
        rollNext = clock;
    }
    else if (kind == "choke")
        params.choke = 1;
}

// Adds one contact shape to the force ring, starting at the next sample rendered:
// n samples of sin(π(i + 0.5)/n)^exponent, scaled so that they sum to 76·gain.
void RumbardEngine::addPulse (double gain, int n, double exponent)
{
    // Longer shapes are cut to the buffer, and norm is summed over the cut length, so the total
    // stays 76·gain.
    n = std::min (n, MAX_PULSE);
    double norm = 0;
    for (int i = 0; i < n; ++i)
    {
        pulseShape[i] = std::pow (std::sin (M_PI * (i + 0.5) / n), exponent);
        norm = norm + pulseShape[i];
    }

    // The mask wraps only because FORCE_RING is a power of two; pulses add into the ring, so one
    // still sounding is kept.
    for (int i = 0; i < n; ++i)
        fPulse[(fRead + 1 + i) & (FORCE_RING - 1)] += gain * pulseShape[i] / norm * 76;
}

namespace
{
int pulseLength (double seconds, double sr)
{
    // Seconds rounded to samples within [2, 2000]; e.g. 0.00015 s at 48 kHz gives 7.2, so 7
    // samples.
    return (int) std::fmin (std::fmax (std::floor (seconds * sr + 0.5), 2.0), 2000.0);
}
} // namespace

void RumbardEngine::strike (double vel, double pos, StrikeKind kind)
{
    // Velocity is held to [0.01, 1]; NaN plays as full velocity.
    vel = std::isnan (vel) ? 1.0 : std::fmax (std::fmin (vel, 1.0), 0.01);

    if (pos != curPos || std::isnan (pos) || std::isnan (curPos))
        setPos (pos);

    const bool isRim = kind == StrikeKind::rim;
    const double amp = std::pow (vel, 1.25);
    const double crack = usable::level (params.crack, PARAM_DEFAULTS.crack);
    const BeaterInfo& b = *beater;

    // Contact shortens as velocity rises: at 1 it is (1.15)^-0.22 ≈ 0.97 of the beater's tc, at
    // 0.1 about 1.36 times it; the rim takes 35% of that.
    double tc = b.tc * std::pow (vel + 0.15, -0.22);
    if (isRim)
        tc = tc * 0.35;
    const double g = isRim ? 0.15 * amp : amp;

    // The exponent sharpens the shape with velocity and hardness: 1 for a soft beater, 3.5 at full
    // velocity with hardness 1.
    addPulse (g, pulseLength (tc, sr), 1 + 2.5 * (vel * b.hard));

    // Hard beaters add a crack of about 0.15 ms on top of the main contact.
    if (b.hard > 0)
        addPulse (vel * (b.hard * amp) * crack * 0.5, pulseLength (0.00015, sr), 1);

    if (isRim || b.hard > 0.2)
        clatter (crack * amp * (isRim ? 1.5 : b.hard) * 0.8, isRim ? 3 : 2, 3);

    click.env = click.env + (b.click + (isRim ? 1.6 : 0)) * amp;
    shellKick = shellKick + (isRim ? 1.4 : 0.18) * amp;

    const double h = b.hand * (isRim ? 0.4 : 1);
    if (h > 0)
        hand.strike (h * amp);

    const double glide = usable::within (params.glide, -100, 100, PARAM_DEFAULTS.glide);
    // Glide accumulates over strokes up to 0.25; it grows with amp², so soft strokes add little.
    glideAmt = std::fmin (glide * 0.11 * amp * amp * (isRim ? 0.1 : 1) + glideAmt, 0.25);

    // A dead stroke arms the mute after 18 ms (864 samples at 48 kHz); any other stroke clears it.
    if (kind == StrikeKind::dead)
    {
        muteDelay = usable::roundHalfUp<std::int32_t> (0.018 * sr);
        mute = 1;
    }
    else
        mute = 0;

    ++hits;
}

void RumbardEngine::clatter (double amp, int count, double spreadMs)
{
    for (int knock = 0; knock < count; ++knock)
    {
        // Three draws per knock in a fixed order keep the sequence repeatable from a seed: k in
        // 0–7, a time 1 sample to spreadMs ahead, and 0.5 to 1.5 times amp.
        const double r1 = rand();
        const int k = (int) std::floor (8 * r1);
        const double r2 = rand();
        const auto at = usable::addClock (clock, 1 + usable::roundHalfUp<std::int64_t> (r2 * spreadMs * 0.001 * sr));
        const double r3 = rand();

        ScheduledEvent e {};
        e.type = EventType::clat;
        e.at = at;
        e.k = k;
        e.amp = amp * (0.5 + r3);
        e.pos = std::numeric_limits<double>::quiet_NaN();
        e.vel = 0;
        e.kind = StrikeKind::head;
        events.push_back (e);
    }
}
