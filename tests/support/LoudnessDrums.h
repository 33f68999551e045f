#pragma once

// Drums far apart in loudness, for the tests that hear whether a note plays at its own drum's
// calibrated loudness: one played with another's, or with none, sounds off.
struct LoudnessDrum
{
    const char* name;
    const char* cfg; // the configuration object's JSON text
};

inline constexpr LoudnessDrum LOUDNESS_DRUMS[] = {
    { "frame goat hand 18", R"({"body":"frame","skin":"goat","surface":"oak","beater":"hand","size":18})" },
    { "great hair felt 60", R"({"body":"great","skin":"hair","surface":"oak","beater":"felt","size":60})" },
    { "war calf rawhide 28", R"({"body":"war","skin":"calf","surface":"oak","beater":"rawhide","size":28})" },
    { "great synthetic fist 44", R"({"body":"great","skin":"synthetic","surface":"oak","beater":"fist","size":44})" },
};
