/*
 * Turns loosely typed JSON values into the processor's numbers, the engine configuration and
 * parsed state, tolerating missing, mistyped and overly nested input rather than failing.
 */
#include "VarReaders.h"

#include <EngineTables.h>

namespace hm
{
double numberOr (const juce::var& v, double fallback)
{
    // Booleans count as 1 or 0, and strings are read as numbers. Text that is not a number gives
    // 0, not the fallback; only other kinds, such as undefined or objects, give it.
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;
    if (v.isBool())
        return (bool) v ? 1.0 : 0.0;
    if (v.isString())
        return v.toString().getDoubleValue();
    return fallback;
}

EngineConfig configFromVar (const juce::var& c)
{
    // Each field that is absent or not a string keeps its DEFAULT_CFG value, and a non-object
    // gives the defaults whole.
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

namespace
{
// The deepest nesting of arrays and objects in a JSON text, brackets inside strings not counted.
// Stops counting once the limit is passed.
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto ch = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
        }
        else if (ch == '"')
            inString = true;
        else if (ch == '[' || ch == '{')
        {
            // Example with limit 2: in {"a":[{}]} the third opening bracket makes depth 3, so the
            // text is refused. Unmatched closing brackets can drive depth below zero.
            if (++depth > limit)
                return true;
        }
        else if (ch == ']' || ch == '}')
            --depth;
    }
    return false;
}
} // namespace

juce::var parseStateText (const juce::String& text)
{
    // Text nested past MAX_STATE_NESTING gives an undefined var, as unparseable text does, so
    // callers testing for an object refuse both alike.
    if (nestsDeeperThan (text, MAX_STATE_NESTING))
        return {};
    return juce::JSON::parse (text);
}
} // namespace hm
