/*
 * Builds state blobs by turning random JSON snapshots, wrapped in a short header, into processor
 * state with setStateInformation and keeping what getStateInformation returns. Entry 0 comes from
 * a fixed snapshot and is never overwritten by saveCurrent. pick and saveCurrent draw from the
 * shared generator, so which blobs are used depends on the seed and on the order of all draws.
 */
#include "SavedStates.h"

namespace soak
{
namespace
{
// Choice tables for the configuration and the room length. pickOf takes one entry by rng() modulo
// the table size.
const char* const BODY_KEYS[] = { "great", "war", "frame" };
const char* const SKIN_KEYS[] = { "cowhide", "goat", "calf", "hair", "synthetic" };
const char* const BEATER_KEYS[] = { "felt", "stick", "hand", "fist", "rawhide" };
const double ROOM_LENGTHS[] = { 0.4, 1.2, 2.6, 3.7, 5.0 };

// The sound parameters the page stores, with the ranges of its controls.
struct Range
{
    const char* name;
    double lo, hi;
};
// Each parameter is included with chance 2/3 (rng() % 3 != 0) and drawn uniformly in [lo, hi],
// written with 4 decimals.
const Range SOUND_RANGES[] = { { "heelToe", 0, 90 },     { "crack", 0, 1 },       { "pos", 0, 0.95 },
                               { "tension", -12, 12 },   { "damp", 0, 1 },        { "glide", 0, 1 },
                               { "snare", 0, 1 },        { "rollRate", 4, 30 },   { "flamMs", 8, 70 },
                               { "headLevel", 0, 1.5 },  { "boomLevel", 0, 1.5 }, { "shellLevel", 0, 1.5 },
                               { "snareLevel", 0, 1.5 }, { "room", 0, 1 },        { "air", 0, 1 },
                               { "master", 0, 2 },       { "calib", 0, 4 } };

std::string state (const std::string& text, bool fromPage)
{
    // The header is the three characters plus their terminator, 4 bytes. Then come the text, a
    // zero byte and a flag byte that is 1 for every snapshot but the first. A 10-character text
    // makes 16 bytes.
    std::string b ("HM1", 4);
    b += text;
    b.push_back ('\0');
    b.push_back (fromPage ? 1 : 0);
    return b;
}
} // namespace

SavedStates::SavedStates (juce::AudioProcessor& p, std::mt19937& r, int count) : processor (p), rng (r)
{
    // Each snapshot is restored and saved straight back, so blobs hold the processor's own saved
    // form; the processor is left in the last snapshot's state.
    for (int i = 0; i < count; ++i)
    {
        const auto blob = state (randomSnapshot (i), i > 0);
        processor.setStateInformation (blob.data(), (int) blob.size());
        blobs.emplace_back();
        processor.getStateInformation (blobs.back());
    }
}

std::string SavedStates::randomSnapshot (int index)
{
    auto pickOf = [this] (const auto& table) { return table[rng() % std::size (table)]; };
    auto between = [this] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); };
    auto cfgText = [&] (int size)
    {
        return juce::String ("{\"body\":\"") + pickOf (BODY_KEYS) + "\",\"skin\":\"" + pickOf (SKIN_KEYS)
            + "\",\"surface\":\"oak\",\"beater\":\"" + pickOf (BEATER_KEYS) + "\",\"size\":" + juce::String (size)
            + "}";
    };

    // Index 0 is a fixed text, so the base blob does not depend on the seed.
    if (index == 0)
        return R"({"cfg":{"body":"great","skin":"cowhide","surface":"oak","beater":"stick","size":36},)"
               R"("params":{"crack":0.6,"room":0.25},"roomSize":2.6})";

    juce::String params ("{");
    for (const auto& r : SOUND_RANGES)
        if (rng() % 3 != 0)
            params << (params.length() > 1 ? "," : "") << "\"" << r.name
                   << "\":" << juce::String (between (r.lo, r.hi), 4);
    params << "}";

    // Saved sounds make snapshots of different lengths, as a page's do.
    juce::String user ("[");
    // Between 0 and 11 saved sounds. The count runs down, so the last one written has i 0 and no
    // trailing comma.
    for (int i = (int) (rng() % 12); --i >= 0;)
        user << "{\"name\":\"sound " << i << " \\u00e9\",\"c\":" << cfgText ((int) between (12, 72))
             << ",\"s\":{\"crack\":" << juce::String (between (0, 1), 3) << "}}" << (i > 0 ? "," : "");
    user << "]";

    juce::String text ("{\"cfg\":");
    text << cfgText ((int) between (12, 72)) << ",\"params\":" << params << ",\"sel\":\"p" << index
         << "\",\"edited\":" << (rng() % 2 ? "true" : "false") << ",\"name\":\"soak " << index
         << "\",\"user\":" << user;
    // roomSize appears when rng() % 4 is not 0, in about three snapshots of four.
    if (rng() % 4 != 0)
        text << ",\"roomSize\":" << juce::String (pickOf (ROOM_LENGTHS));
    text << "}";
    return text.toStdString();
}

const juce::MemoryBlock& SavedStates::pick()
{
    // Any entry can be picked, the base included.
    return blobs[rng() % blobs.size()];
}

void SavedStates::saveCurrent()
{
    // With a single blob only the base exists, so nothing is saved. Otherwise an index from 1 to
    // size-1 is overwritten.
    if (blobs.size() > 1)
        processor.getStateInformation (blobs[1 + rng() % (blobs.size() - 1)]);
}

void SavedStates::restore (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    // Static, so it restores any blob into any processor passed in.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace soak
