// The helper is looked for beside the module that holds the component, wherever the current
// directory is: beside a plug-in's .so inside its bundle, beside a standalone executable.
#include "HelperLocation.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

namespace hm::test
{
    TEST (WebViewHelperLocation, FoundBesideTheModuleNotTheCurrentDirectory)
    {
        const auto previous = juce::File::getCurrentWorkingDirectory();
        juce::File ("/tmp").setAsCurrentWorkingDirectory();

        // In an executable: beside it.
        EXPECT_EQ (juce::String (web::getHelperPathBesideThisModule()),
                   outputFolder().getChildFile ("rumbard-webview-helper").getFullPathName());

        // In a shared library loaded from a bundle: beside the library, not beside the program.
        const juce::File probe (RUMBARD_PROBE_LIBRARY);
        auto* library = dlopen (probe.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();

        using Probe = const char* (*) ();
        const auto find = reinterpret_cast<Probe> (dlsym (library, "rumbardProbeHelperPath"));
        ASSERT_NE (find, nullptr);
        EXPECT_EQ (juce::String (find()),
                   probe.getParentDirectory().getChildFile ("rumbard-webview-helper").getFullPathName());
        EXPECT_TRUE (juce::String (find()).contains ("Probe.vst3/Contents/x86_64-linux/"));
        dlclose (library);

        previous.setAsCurrentWorkingDirectory();
    }
} // namespace hm::test
