#include "PageJson.h"

#include <JsonNesting.h>

namespace hm::web
{
    std::optional<juce::var> parsePageJson (const juce::String& text, int maxDepth)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || nestsDeeperThan (trimmed.toRawUTF8(), maxDepth))
            return std::nullopt;

        // fromString yields void both for "null" and for text that does not parse.
        if (trimmed == "null")
            return juce::var();

        auto value = juce::JSON::fromString (trimmed);

        if (value.isVoid())
            return std::nullopt;

        return value;
    }
} // namespace hm::web
