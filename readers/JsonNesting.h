#pragma once

#include <string_view>

namespace hm
{
// True when a JSON text nests arrays and objects deeper than limit (brackets inside strings not
// counted). JUCE's JSON reader recurses once per level, so such text is refused before it is
// read. The scan goes over the raw bytes: the brackets, quotes and backslashes are ASCII and never
// part of a multi-byte UTF-8 sequence, so text that is not valid UTF-8 is scanned safely too.
inline bool nestsDeeperThan (std::string_view utf8, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;

    for (const char c : utf8)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}
} // namespace hm
