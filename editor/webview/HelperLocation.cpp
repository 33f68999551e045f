/*
 * Finds the file holding this code by asking the dynamic loader which object contains one of its
 * functions. It falls back to the kernel's /proc/self/exe link for the main program, then builds
 * the helper's path in that file's directory.
 */
#include "HelperLocation.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace hm::web
{
    namespace
    {
        std::string readSelfExecutable()
        {
            char buffer[PATH_MAX];
            // readlink adds no terminating zero, so the returned length builds the string; a
            // failure gives an empty path.
            const auto size = readlink ("/proc/self/exe", buffer, sizeof buffer - 1);
            return size > 0 ? std::string (buffer, static_cast<size_t> (size)) : std::string();
        }
    } // namespace

    std::string getThisModulePath()
    {
        Dl_info info {};
        link_map* map = nullptr;

        // RTLD_DL_LINKMAP also returns the loader's link-map entry, whose name tells a shared
        // object from the main program.
        if (dladdr1 (reinterpret_cast<void*> (&getThisModulePath), &info, reinterpret_cast<void**> (&map),
                     RTLD_DL_LINKMAP)
            == 0)
            return readSelfExecutable();

        // The main program's link map has an empty name: its path comes from the kernel instead.
        if (map == nullptr || map->l_name == nullptr || map->l_name[0] == 0 || info.dli_fname == nullptr)
            return readSelfExecutable();

        char resolved[PATH_MAX];
        // realpath resolves symbolic links and relative names; when it fails, the loader's name is
        // returned as it is.
        if (realpath (info.dli_fname, resolved) != nullptr)
            return resolved;

        return info.dli_fname;
    }

    std::string getHelperPathBesideThisModule()
    {
        const auto module = getThisModulePath();
        const auto slash = module.find_last_of ('/');

        if (slash == std::string::npos)
            return {};

        // The slash is kept, so /a/b/x.so gives /a/b/rumbard-webview-helper. An empty or
        // slash-less module path gives an empty string.
        return module.substr (0, slash + 1) + helperFileName;
    }
} // namespace hm::web
