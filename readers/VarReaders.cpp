/*
 * Turns JUCE values into numbers and engine configurations, and guards JSON parsing:
 * parseStateText refuses deeply nested text before JUCE's recursive reader sees it, and
 * configFromVar reads the size through numberOr.
 */
#include "VarReaders.h"

#include <EngineTables.h>
#include "JsonNesting.h"

namespace hm
{
double numberOr (const juce::var& v, double fallback)
{
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;
    if (v.isBool())
        return (bool) v ? 1.0 : 0.0;
    // A string is read by its leading number, so "16" gives 16 and "x" gives 0; a string never
    // gives the fallback.
    if (v.isString())
        return v.toString().getDoubleValue();
    return fallback;
}

EngineConfig configFromVar (const juce::var& c)
{
    EngineConfig config = DEFAULT_CFG;
    if (! c.isObject())
        return config;

    const auto text = [&c] (const char* name, std::string& field)
    {
        const auto& v = c[name];
        if (v.isString())
            field = v.toString().toStdString();
    };
    text ("body", config.body);
    text ("skin", config.skin);
    text ("surface", config.surface);
    text ("beater", config.beater);
    config.size = numberOr (c["size"], DEFAULT_CFG.size);
    return config;
}

juce::var parseStateText (const juce::String& text)
{
    if (nestsDeeperThan (text.toRawUTF8(), MAX_STATE_NESTING))
        return {};
    return juce::JSON::parse (text);
}
} // namespace hm
