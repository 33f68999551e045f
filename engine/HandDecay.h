#pragma once

// The hand noise's envelope after its peak: exp(-d/max(0.0003, decay)) + tail·exp(-d/0.05), d the
// time since the band's peak; and a memo of it by sample since the stroke.
//
// A stroke sets every band's clock to 0 and each sample adds 1/sr to it, so the k-th sample after
// any stroke sees the same clock, the same arguments and so the same exponentials. The memo keeps
// each sample's values the first time they are needed (exactly those numbers: a row is used only
// where its clock and the band's settings are the ones it was made for), which spares the
// renderer a dozen exponentials a sample while a hand plays.

#include "EngineTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

inline double handDecay (double tb, double peakTime, double decay, double tail)
{
    return std::exp (-(tb - peakTime) / std::max (0.0003, decay)) + tail * std::exp (-(tb - peakTime) / 0.05);
}

class HandDecayMemo
{
public:
    struct Row
    {
        double t;             // the band clock the row was made for; NaN while unmade
        double decay[NBANDS]; // handDecay of each band of HAND_LV at t
    };

    // Rows for the samples of one stroke's noise at sr (a quarter second; at most a quarter
    // second at 96 kHz, beyond which the renderer computes the values itself).
    void prepare (double sr)
    {
        const double quarter = std::floor (0.25 * std::min (sr, 96000.0) + 0.5);
        rows.assign ((size_t) quarter + 1, Row { std::numeric_limits<double>::quiet_NaN(), {} });
    }

    // The row for the k-th sample since a stroke, made for band clock tb if it was not; null when
    // k lies outside the memo.
    const Row* at (std::int64_t k, double tb)
    {
        if (k < 0 || k >= (std::int64_t) rows.size())
            return nullptr;
        Row& row = rows[(size_t) k];
        if (! (row.t == tb))
        {
            // Bands that share a peak time and a decay share their exponentials.
            double fast = 0, slow = 0;
            for (int b = 0; b < NBANDS; ++b)
            {
                const HandLevel& lv = HAND_LV[b];
                const bool samePeak = b > 0 && lv.peakTime == HAND_LV[b - 1].peakTime;
                const double d = tb - lv.peakTime;
                if (! samePeak)
                    slow = std::exp (-d / 0.05);
                if (! (samePeak && std::max (0.0003, lv.decay) == std::max (0.0003, HAND_LV[b - 1].decay)))
                    fast = std::exp (-d / std::max (0.0003, lv.decay));
                row.decay[b] = fast + lv.tail * slow;
            }
            row.t = tb;
        }
        return &row;
    }

    // Whether band b is set as HAND_LV's row b (as every stroke sets it), so that the memo serves it.
    static bool serves (int b, double peakTime, double decay, double tail)
    {
        return peakTime == HAND_LV[b].peakTime && decay == HAND_LV[b].decay && tail == HAND_LV[b].tail;
    }

private:
    std::vector<Row> rows;
};
