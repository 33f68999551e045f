#include "LimitKernel.h"

#include "FlushDenormals.h"
#include "PerArch.h"

namespace
{
template <typename Bank>
void copy (Bank& to, const double* a1, const double* a2, const double* b, const double* gain, int count)
{
    for (int i = 0; i < count; ++i)
    {
        to.a1[i] = a1[i];
        to.a2[i] = a2[i];
        to.b[i] = gain != nullptr ? b[i] * gain[i] : b[i];
    }
}

// One sample of a bank: every mode damped and driven, the outputs summed in mode order.
template <int count>
inline double step (double (&a1)[count], double (&a2)[count], double (&b)[count], double (&y1)[count],
                    double (&y2)[count], double dm, double F)
{
    double sum = 0;
    for (int m = 0; m < count; ++m)
    {
        const double d1 = y1[m] * dm;
        const double d2 = y2[m] * dm;
        const double y = a1[m] * d1 - a2[m] * d2 + b[m] * F;
        y2[m] = d1;
        y1[m] = y;
        sum = sum + y;
    }
    return sum;
}
} // namespace

LimitKernel::LimitKernel (const RumbardEngine& e)
{
    copy (head, e.head.a1, e.head.a2, e.head.b, e.mGain.data(), NMODES);
    copy (far, e.farHead.a1, e.farHead.a2, e.farHead.b, nullptr, NMODES);
    copy (band, e.band.a1, e.band.a2, e.band.b, e.hG, NHF);
    copy (clatter, e.hoop.a1, e.hoop.a2, e.hoop.b, nullptr, NCL);
    copy (shell, e.shell.a1, e.shell.a2, e.shell.b, nullptr, NSHELL);
}

RUMBARD_PER_ARCH
void LimitKernel::process (float* out, int n)
{
    const FlushDenormals flush;
    for (int i = 0; i < n; ++i, ++clock)
    {
        // A short raised pulse of force at each stroke; the damping is 1 but for one sample a
        // stroke, so that it is applied as a variable, as in the engine.
        const std::int64_t since = clock % strokeEvery;
        const double x = (double) (since - 20) / 20.0;
        const double F = since < 40 ? 0.5 * (1 - x * x) : 0.0;
        const double dm = since < strokeEvery - 1 ? 1.0 : 0.9988;

        auto run = [dm, F] (auto& bank) { return step (bank.a1, bank.a2, bank.b, bank.y1, bank.y2, dm, F); };
        const double hs = run (head);
        const double rs = run (far);
        const double hf = run (band);
        const double cl = run (clatter);
        const double ss = run (shell);
        out[i] = (float) (hs + rs + hf + cl + ss);
    }
}
