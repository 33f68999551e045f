#pragma once

// Bessel function of the first kind, J_m(x), by its power series (at most 40 terms).
double besselJ (int m, double x);

// Largest |J_m(j·r)| over 201 points of the radius, one per membrane mode; built once per process.
void computeModePeaks();
const double* modePeaks();
