#pragma once

#include <string>

namespace hm::web
{
    /** The file name of the web-view helper program, which ships beside the module that uses it:
        inside a VST3 bundle next to the plug-in's .so (Contents/x86_64-linux/), and next to the
        standalone executable. */
    inline constexpr const char* helperFileName = "rumbard-webview-helper";

    /** The absolute path of the file (executable or shared object) that holds this code, found
        from the address of one of its own functions rather than from the current directory. */
    std::string getThisModulePath();

    /** The helper's expected path beside this module (whether or not it exists). */
    std::string getHelperPathBesideThisModule();
} // namespace hm::web
