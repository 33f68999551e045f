#pragma once

#include "ResonatorBank.h"

// sums[j] = ((0 + v[j][0]) + v[j][1]) + ... for each sample of the run: one chain per sample in
// mode order. Four samples' chains run in the lanes of one vector: each 4 × 4 tile of v (four
// samples by four modes) is turned so that a vector holds one mode at four samples, and added to
// the samples' sums mode by mode. Four such blocks of samples go side by side, so that the adds
// of one chain wait on no other.
template <int count>
inline void sumModes (int len, const double (*__restrict v)[count], double* __restrict sums)
{
    static_assert (count % 4 == 0, "whole tiles of four modes");
    using bank::load;
    using bank::v4;
    auto addTile = [] (v4& s, const double* r0, const double* r1, const double* r2, const double* r3)
    {
        const v4 a = load (r0), b = load (r1), c = load (r2), d = load (r3);
        const v4 ab0 = __builtin_shufflevector (a, b, 0, 4, 2, 6); // a0 b0 a2 b2
        const v4 ab1 = __builtin_shufflevector (a, b, 1, 5, 3, 7); // a1 b1 a3 b3
        const v4 cd0 = __builtin_shufflevector (c, d, 0, 4, 2, 6);
        const v4 cd1 = __builtin_shufflevector (c, d, 1, 5, 3, 7);
        s = s + __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5); // mode 0 of the four samples
        s = s + __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5); // mode 1
        s = s + __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7); // mode 2
        s = s + __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7); // mode 3
    };
    int j = 0;
    for (; j + 16 <= len; j += 16)
    {
        v4 s0 {}, s1 {}, s2 {}, s3 {};
        for (int m = 0; m < count; m += 4)
        {
            addTile (s0, v[j] + m, v[j + 1] + m, v[j + 2] + m, v[j + 3] + m);
            addTile (s1, v[j + 4] + m, v[j + 5] + m, v[j + 6] + m, v[j + 7] + m);
            addTile (s2, v[j + 8] + m, v[j + 9] + m, v[j + 10] + m, v[j + 11] + m);
            addTile (s3, v[j + 12] + m, v[j + 13] + m, v[j + 14] + m, v[j + 15] + m);
        }
        bank::store (sums + j, s0);
        bank::store (sums + j + 4, s1);
        bank::store (sums + j + 8, s2);
        bank::store (sums + j + 12, s3);
    }
    for (; j + 4 <= len; j += 4)
    {
        v4 s0 {};
        for (int m = 0; m < count; m += 4)
            addTile (s0, v[j] + m, v[j + 1] + m, v[j + 2] + m, v[j + 3] + m);
        bank::store (sums + j, s0);
    }
    for (; j < len; ++j)
    {
        double s = 0;
        for (int m = 0; m < count; ++m)
            s = s + v[j][m];
        sums[j] = s;
    }
}
