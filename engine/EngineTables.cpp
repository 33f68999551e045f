/*
 * Defines the drum's constant tables and the lookups into them by key. findBody, findSkin and
 * findBeater each scan their whole table through findRow and return a pointer to the matching row,
 * or to the first row when no key matches, so an unknown or empty key still yields usable data.
 * PARAM_FIELDS names each EngineParams member through a member pointer.
 */
#include "EngineTables.h"

#include <cstring>

// Configure scales each shell frequency by sqrt(36/size) and caps it at 0.45·sr, so a 9-inch war
// body's 560 Hz becomes 1120 Hz.
const BodyInfo BODIES[3] = {
    { "great", 2, 1.0, 1.0, { 380, 870, 1560, 2600 }, 0.09 },
    { "war", 2, 0.7, 0.6, { 560, 1300, 2350, 3700 }, 0.06 },
    { "frame", 1, 0.14, 0.15, { 900, 2100, 3500, 5200 }, 0.05 },
};

// Configure uses T in the air's ring time 0.6 + 1.6·depth·T: great with cowhide gives 2.2, frame
// with hair about 0.70.
const SkinInfo SKINS[5] = {
    { "cowhide", 1.0, 0.9 }, { "goat", 0.7, 0.7 },       { "calf", 0.8, 0.8 },
    { "hair", 0.45, 1.4 },   { "synthetic", 1.35, 0.5 },
};

const BeaterInfo BEATERS[5] = {
    { "felt", 0.0050, 0.12, 0, 0.0 },    { "stick", 0.0008, 0.7, 0, 1.0 },    { "hand", 0.0065, 0.05, 1, 0.12 },
    { "fist", 0.0095, 0.04, 0.6, 0.05 }, { "rawhide", 0.0032, 0.5, 0, 0.85 },
};

// The 24 smallest zeros of the Bessel functions: order m, radial order n, zero j.
const MembraneMode MEMBRANE[NMODES] = {
    { 0, 1, 2.4048 },  { 1, 1, 3.8317 },  { 2, 1, 5.1356 },  { 0, 2, 5.5201 },  { 3, 1, 6.3802 },  { 1, 2, 7.0156 },
    { 4, 1, 7.5883 },  { 2, 2, 8.4172 },  { 0, 3, 8.6537 },  { 5, 1, 8.7715 },  { 3, 2, 9.7610 },  { 6, 1, 9.9361 },
    { 1, 3, 10.1735 }, { 4, 2, 11.0647 }, { 7, 1, 11.0864 }, { 2, 3, 11.6198 }, { 0, 4, 11.7915 }, { 8, 1, 12.2251 },
    { 5, 2, 12.3386 }, { 3, 3, 13.0152 }, { 1, 4, 13.3237 }, { 9, 1, 13.3543 }, { 6, 2, 13.5893 }, { 4, 3, 14.3725 },
};

// Configure detunes each by a factor of 0.9 to 1.1 and caps it at 0.45·sr, so at 44.1 kHz the 7200
// Hz resonator can reach 7920 Hz.
const double CLATTER_FREQS[NCL] = { 1800, 2300, 2900, 3500, 4200, 5100, 6000, 7200 };

const EngineParams PARAM_DEFAULTS = {
    0.15, // pos
    0,    // tension
    0,    // bend
    0.15, // damp
    0,    // press
    0.5,  // glide
    45,   // heelToe
    0.5,  // crack
    0,    // snare
    14,   // rollRate
    28,   // flamMs
    0,    // choke
    0.9,  // headLevel
    0.9,  // boomLevel
    0.6,  // shellLevel
    0.7,  // snareLevel
    0.15, // air
    1,    // master
    1,    // calib
};

const EngineConfig DEFAULT_CFG = { "great", "cowhide", "oak", "stick", 36 };

// Holds one entry for each of EngineParams' 19 fields, in declaration order.
const ParamField PARAM_FIELDS[NPARAMS] = {
    { "pos", &EngineParams::pos },
    { "tension", &EngineParams::tension },
    { "bend", &EngineParams::bend },
    { "damp", &EngineParams::damp },
    { "press", &EngineParams::press },
    { "glide", &EngineParams::glide },
    { "heelToe", &EngineParams::heelToe },
    { "crack", &EngineParams::crack },
    { "snare", &EngineParams::snare },
    { "rollRate", &EngineParams::rollRate },
    { "flamMs", &EngineParams::flamMs },
    { "choke", &EngineParams::choke },
    { "headLevel", &EngineParams::headLevel },
    { "boomLevel", &EngineParams::boomLevel },
    { "shellLevel", &EngineParams::shellLevel },
    { "snareLevel", &EngineParams::snareLevel },
    { "air", &EngineParams::air },
    { "master", &EngineParams::master },
    { "calib", &EngineParams::calib },
};

// Configure zeroes a band's gain when F exceeds 0.45·sr, so at 22.05 kHz the 14071.25 Hz band
// falls silent while at 44.1 kHz all six sound.
const double HAND_NB[NBANDS][2] = {
    { 1341.64, 3.354 }, { 2323.79, 3.872 }, { 3674.23, 4.898 },
    { 5612.49, 4.49 },  { 8774.96, 4.388 }, { 14071.25, 4.02 },
};

// Configure scales these by sqrt(sr/48000), so at 96 kHz the first band's 10.8346 becomes about
// 15.32.
const double HAND_NBK[NBANDS] = { 10.8346, 8.7381, 7.9826, 6.3581, 5.4967, 5.1267 };

const HandLevel HAND_LV[NBANDS] = {
    { 0.08846062429502811, 0.003, 0.003, 0.018, 0.015997421951395464 },
    { 0.04572460895493966, 0.003, 0.003, 0.03, 0.1609533424777463 },
    { 0.022016587215650973, 0.003, 0.003, 0.03, 0.2704269686740735 },
    { 0.012149264860005489, 0.003, 0.003, 0.024, 0.005623413251903491 },
    { 0.020040105337576608, 0.0008, 0.0005, 0.0011, 0.005623413251903491 },
    { 0.012409377607517195, 0.0008, 0.0005, 0.002, 0.005623413251903491 },
};

namespace
{
// The array's size is deduced from its type, so the loop covers every row and returns the first
// whose key matches.
template <typename Row, int count>
const Row* findRow (const Row (&rows)[count], const std::string& key, const Row* fallback)
{
    for (const auto& row : rows)
        if (key == row.key)
            return &row;
    return fallback;
}
} // namespace

const BodyInfo* findBody (const std::string& key)
{
    return findRow (BODIES, key, &BODIES[0]);
}
const SkinInfo* findSkin (const std::string& key)
{
    return findRow (SKINS, key, &SKINS[0]);
}
const BeaterInfo* findBeater (const std::string& key)
{
    return findRow (BEATERS, key, &BEATERS[0]);
}
