#pragma once

#include <fftw3.h>

// Real transforms of power-of-two sizes through FFTW, planned once per size for the life of the
// program and shared by every room. FFTW's planner is not thread-safe and allocates, so plans are
// only ever made here, off the audio thread and under one lock; executing a plan on new arrays
// allocates nothing and is safe from any thread.
//
// Spectra are size/2 + 1 interleaved complex values (FFTW's fastest form here: split arrays took
// about twice as long). Every array handed to a plan must be aligned to FFT_ALIGNMENT bytes, at
// least as strictly as the planner's own arrays were.
namespace hm
{
inline constexpr int FFT_ALIGNMENT = 64;

class RealFftPlan
{
public:
    ~RealFftPlan(); // at the program's end, so that leak checks see nothing left
    RealFftPlan (const RealFftPlan&) = delete;
    RealFftPlan& operator= (const RealFftPlan&) = delete;

    const int size;
    fftwf_plan forward = nullptr; // time (size floats) -> spectrum (size/2 + 1 complex)
    fftwf_plan inverse = nullptr; // spectrum -> time, unscaled (size times the input); overwrites the spectrum

private:
    friend const RealFftPlan& realFftPlan (int);
    explicit RealFftPlan (int size); // only under the planner's lock
};

// The plan for `size` (a power of two, at least 2), made on first use.
const RealFftPlan& realFftPlan (int size);
} // namespace hm
