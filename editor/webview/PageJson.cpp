#include "PageJson.h"

namespace hm::web
{
    namespace
    {
        bool nestsWithin (const juce::String& text, int maxDepth)
        {
            int depth = 0;
            bool inString = false, escaped = false;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                if (inString)
                {
                    if (escaped)          escaped = false;
                    else if (c == '\\')   escaped = true;
                    else if (c == '"')    inString = false;
                }
                else if (c == '"')
                {
                    inString = true;
                }
                else if (c == '[' || c == '{')
                {
                    if (++depth > maxDepth)
                        return false;
                }
                else if (c == ']' || c == '}')
                {
                    --depth;
                }
            }

            return true;
        }
    }

    std::optional<juce::var> parsePageJson (const juce::String& text, int maxDepth)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! nestsWithin (trimmed, maxDepth))
            return std::nullopt;

        // fromString yields void both for "null" and for text that does not parse.
        if (trimmed == "null")
            return juce::var();

        auto value = juce::JSON::fromString (trimmed);

        if (value.isVoid())
            return std::nullopt;

        return value;
    }
}
