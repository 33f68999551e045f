#pragma once

#include <RumbardEngine.h>

// What makes the instrument family's processor the Rumbard drum: its engine, its names and the
// state a new instance starts from.
struct RumbardGlue
{
    using Engine = RumbardEngine;

    static constexpr const char* productName = "Rumbard Drums";
    static constexpr const char* outputBusName = "Output";
    static constexpr double tailSeconds = 4.0;

    // The snapshot a new instance holds until the page or a restored blob replaces it: the
    // default drum with the page's default crack and room amount, and no room length.
    static constexpr const char* DEFAULT_STATE_JSON =
        R"({"cfg":{"body":"great","skin":"cowhide","surface":"oak","beater":"stick","size":36},"params":{"crack":0.6,"room":0.25}})";
};
