#pragma once

#include <cstddef>

// The two documents the editor serves, compiled in from web/index.html and web/bridge.js.
// Each array holds the file's bytes followed by a zero that is not counted in its size.
namespace hm::webresources
{
extern const char indexHtml[];
extern const std::size_t indexHtmlSize;
extern const char bridgeJs[];
extern const std::size_t bridgeJsSize;
} // namespace hm::webresources
