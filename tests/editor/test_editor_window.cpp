// One editor life with the real web view: the page says hello and gets batches, its strokes and
// snapshots reach the processor, a restored state reloads it with the snapshot, and closing ends
// the helper with its WebKit processes; a second editor then works as the first did.

#include "EditorAccess.h"

#include "WindowTestSupport.h"
#include <gtest/gtest.h>

using namespace editortest;

namespace
{
std::unique_ptr<juce::AudioProcessorEditor> openEditor (RumbardProcessor& p)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}

RumbardEditor& asEditor (std::unique_ptr<juce::AudioProcessorEditor>& e) { return dynamic_cast<RumbardEditor&> (*e); }

juce::String bridge (RumbardEditor& e, const juce::String& expression)
{
    return evaluateToJson (EditorView::browser (e), "window.__HM_BRIDGE__." + expression);
}

bool waitForBridge (RumbardEditor& e, const juce::String& expression, const juce::String& json)
{
    return waitUntil ([&] { return bridge (e, expression) == json; });
}
} // namespace

TEST (EditorWindow, TalksReloadsClosesAndReopens)
{
    RumbardProcessor p;
    ASSERT_TRUE (p.hasEditor());

    auto owner = openEditor (p);
    auto& editor = asEditor (owner);
    EXPECT_EQ (editor.getWidth(), 1400);
    EXPECT_EQ (editor.getHeight(), 900);

    // The page loads, says hello and receives batches, the first one led by a layout.
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); })) << EditorView::browser (editor).getStatusMessage();
    ASSERT_TRUE (waitUntil ([&] { return bridge (editor, "seen.batches > 2") == "true"; }));
    EXPECT_EQ (bridge (editor, "seen.firstItem.m.type"), "\"layout\"");
    EXPECT_EQ (bridge (editor, "seen.layouts"), "1");
    EXPECT_EQ (bridge (editor, "saved"), "null");
    EXPECT_EQ (bridge (editor, "sr"), "48000");
    EXPECT_EQ (bridge (editor, "inDaw"), "true");

    // A stroke from the page raises the engine's hit count, and the frames report it.
    const int hits = Access::engine (p).hits;
    bridge (editor, "trigger('rim', 0.7)");
    ASSERT_TRUE (waitUntil ([&] { return Access::engine (p).hits == hits + 1; }));
    EXPECT_TRUE (waitForBridge (editor, "seen.frame.hits", juce::String (hits + 1)));

    // A snapshot reaches the saved state.
    bridge (editor, "snap({ name: 'gro\\u00df </script>', cfg: { body: 'war' } })");
    ASSERT_TRUE (waitUntil ([&] { return Access::hasPageSnapshot (p); }));
    EXPECT_NE (savedState (p).find (R"("name": "gro\u00df </script>")"), std::string::npos);

    // Text for the clipboard; without "text" the clipboard is emptied.
    bridge (editor, "send({ type: 'copy', text: 'Tr\\u00e9s' })");
    EXPECT_TRUE (waitUntil ([] { return juce::SystemClipboard::getTextFromClipboard() == juce::String::fromUTF8 ("Tr\xc3\xa9s"); }));
    bridge (editor, "send({ type: 'copy' })");
    EXPECT_TRUE (waitUntil ([] { return juce::SystemClipboard::getTextFromClipboard().isEmpty(); }));

    // A restored state reloads the page, which finds the snapshot and says hello again.
    restore (p, stateBlob (R"({"name":"caf\u00e9 </script><!--<script> \ud83e\udd41","cfg":{"body":"frame"}})", 1));
    ASSERT_TRUE (waitForBridge (editor, "saved.name", "\"caf\\u00e9 </script><!--<script> \\ud83e\\udd41\""));
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); }));
    ASSERT_TRUE (waitForBridge (editor, "seen.firstItem.m.type", "\"layout\""));
    EXPECT_EQ (bridge (editor, "seen.layouts"), "1");

    // Closing ends the helper and its WebKit processes.
    const int helper = EditorView::browser (editor).getHelperProcessId();
    ASSERT_GT (helper, 0);
    auto children = descendantsOf (helper);
    owner.reset();
    EXPECT_TRUE (waitUntil ([&]
    {
        if (processExists (helper))
            return false;
        for (auto pid : children)
            if (processExists (pid))
                return false;
        return true;
    }, 20000));

    // A new editor starts from the last snapshot.
    auto again = openEditor (p);
    auto& second = asEditor (again);
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (second); })) << EditorView::browser (second).getStatusMessage();
    EXPECT_TRUE (waitForBridge (second, "saved.cfg.body", "\"frame\""));
    again.reset();
    Access::waitForCalibration (p);
}
