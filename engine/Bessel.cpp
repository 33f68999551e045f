/*
 * Sums the power series of J_m(x) and, once per process under std::call_once, records each
 * membrane mode's largest |J_m| over 201 points from 0 to that mode's zero j.
 */
#include "Bessel.h"

#include "EngineTables.h"

#include <cmath>
#include <mutex>

double besselJ (int m, double x)
{
    double t = std::pow (x / 2, m);
    for (int i = 1; i <= m; ++i)
        t = t / i;

    const double q = -(x * x / 4);
    double s = 0;
    for (int k = 0; k < 40; ++k)
    {
        s = s + t;
        // Each term is the previous one times -(x²/4)/((k+1)(k+1+m)), starting from (x/2)^m/m!.
        t = t * q / ((k + 1) * (k + 1 + m));
        if (std::abs (t) < 1e-14)
            break;
    }
    return s;
}

namespace
{
double MPEAK[NMODES];
std::once_flag peaksBuilt;
} // namespace

void computeModePeaks()
{
    for (int i = 0; i < NMODES; ++i)
    {
        const auto& mode = MEMBRANE[i];
        double peak = 0;
        for (int k = 0; k <= 200; ++k)
            peak = std::fmax (peak, std::abs (besselJ ((int) mode.m, mode.j * k / 200)));
        MPEAK[i] = peak;
    }
}

const double* modePeaks()
{
    std::call_once (peaksBuilt, computeModePeaks);
    return MPEAK;
}
