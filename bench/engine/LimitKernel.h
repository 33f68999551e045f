#pragma once

// The machine's limit for the drum's resonators: a plain kernel of the same 116 two-pole
// resonators as the engine's (24 head modes, 24 far-head modes, 56 upper modes, 8 clatter and
// 4 shell resonators, with the coefficients of a configured engine), each sample damped, driven
// and summed bank by bank in mode order, and nothing else: no events, strokes, noise or output
// stage. Built with the engine's own options and per-level versions, it shows how near the
// engine comes to what the processor allows for its core work.

#include "RumbardEngine.h"

#include <cstdint>

class LimitKernel
{
public:
    // The resonators of `from` (its coefficients, and each mode's drive per unit of force).
    explicit LimitKernel (const RumbardEngine& from);

    // Renders n samples with a force pulse every `strokeEvery` samples; out[i] receives the
    // sample's bank sums added together (so the work cannot be left out).
    void process (float* out, int n);

    std::int64_t strokeEvery = 24000;

private:
    template <int count>
    struct Bank
    {
        double a1[count], a2[count], b[count], y1[count] {}, y2[count] {};
    };
    Bank<NMODES> head, far;
    Bank<NHF> band;
    Bank<NCL> clatter;
    Bank<NSHELL> shell;
    std::int64_t clock = 0;
};
