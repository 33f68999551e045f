#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace hm::web
{
    /** Reads JSON text that came from the page (any JSON value). Text that is not JSON, or that
        nests arrays and objects deeper than maxDepth (which would exhaust the stack of JUCE's
        recursive reader), gives nothing. */
    std::optional<juce::var> parsePageJson (const juce::String& text, int maxDepth = 512);
} // namespace hm::web
