#pragma once

#include "EngineTypes.h"

// The drum's constant data: bodies, skins, beaters, the membrane's modes and the defaults.

inline constexpr int NHF = 56;          // upper-band modes
inline constexpr int NCL = 8;           // clatter resonators
inline constexpr int NSHELL = 4;        // shell resonances
inline constexpr int NBANDS = 6;        // hand-noise bands
inline constexpr int NMODES = 24;       // rows of MEMBRANE
inline constexpr int FORCE_RING = 2048; // slots of the force ring
inline constexpr int NPARAMS = 19;

extern const BodyInfo BODIES[3];
extern const SkinInfo SKINS[5];
extern const BeaterInfo BEATERS[5];
extern const MembraneMode MEMBRANE[NMODES];
extern const double CLATTER_FREQS[NCL];
extern const EngineParams PARAM_DEFAULTS;
extern const EngineConfig DEFAULT_CFG;
extern const ParamField PARAM_FIELDS[NPARAMS];

// Hand-noise filter bank: centre F and 2Q per band, band gain K, burst envelope.
extern const double HAND_NB[NBANDS][2];
extern const double HAND_NBK[NBANDS];
extern const HandLevel HAND_LV[NBANDS];

const BodyInfo* findBody (const std::string& key);     // falls back to "great"
const SkinInfo* findSkin (const std::string& key);     // falls back to "cowhide"
const BeaterInfo* findBeater (const std::string& key); // falls back to "felt"
