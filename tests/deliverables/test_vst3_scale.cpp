// A host's content scale as a host gives it: the bundle's editor in JUCE's own VST3 hosting, in a
// host window, told its scale through the hosted editor's setScaleFactor (which JUCE's hosting
// passes on through IPlugViewContentScaleSupport). The page, read back through WebKit's
// inspector, is laid out in the editor's logical pixels and drawn at the physical scale.
#include <PageInspector.h>
#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <HostWindow.h>
#include <XScreen.h>

#include <gtest/gtest.h>

using namespace deliverables;

TEST (Vst3Scale, PageViewportIsTheEditorsLogicalSizeAtTheHostsScale)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";
    auto plugin = loadBundle (48000, 512);
    ASSERT_NE (plugin, nullptr);

    // The editor opens at 1400 x 900 logical pixels; the host sizes its window in its own pixels,
    // which on this unscaled screen are the physical ones.
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("host scale " + juce::String (scale).toStdString());
        PageInspector inspector; // before the editor, so that its helper serves the inspector
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        HostWindow host (*editor);
        editor->setScaleFactor (scale);

        const auto width = juce::roundToInt (1400 * scale), height = juce::roundToInt (900 * scale);
        EXPECT_TRUE (waitUntil ([&] { return editor->getWidth() == width && editor->getHeight() == height; }, 20000))
            << "the host window holds " << editor->getWidth() << " x " << editor->getHeight();

        const auto expected = "[\"hm:\"," + juce::String (juce::roundToInt (editor->getWidth() / scale)) + ","
            + juce::String (juce::roundToInt (editor->getHeight() / scale)) + ","
            + juce::String (juce::roundToInt (scale)) + "]";
        juce::String reading;
        const double opened = nowMs();
        EXPECT_TRUE (waitUntil (
            [&]
            {
                reading = inspector.evaluate ("[location.protocol, innerWidth, innerHeight, devicePixelRatio]");
                return reading == expected;
            },
            90000, 250))
            << "expected " << expected << ", the page has " << reading << " " << inspector.lastError();
        reportFigure ("vst3 editor open to the page's viewport at host scale " + juce::String (scale), nowMs() - opened,
                      "ms");

        // The page's window is the host's size in physical pixels.
        EXPECT_TRUE (screen.findWindowOfSize (width, height).has_value())
            << "no window of " << width << " x " << height;
        EXPECT_TRUE (
            savePng (screen.grab ({ 60, 40, 1200, 800 }),
                     artifactsDir().getChildFile ("vst3-scale-" + juce::String (juce::roundToInt (scale)) + ".png")));
    }

    plugin->releaseResources();
}
