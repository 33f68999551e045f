// The bundle in JUCE's own VST3 hosting, which reports the plug-in's "state changed" (setDirty)
// as a change of its non-parameter state: a preset picked in the page reaches the host that way,
// while opening the editor (and the page's first snapshot), a state the host restores and
// closing the editor do not.
#include <PageInspector.h>
#include "SavedState.h"
#include "TestSupport.h"
#include "Vst3Bundle.h"

#include <Vst3State.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace deliverables;

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

// What a host would mark its project as modified for.
struct StateChangeCount final : juce::AudioProcessorListener
{
    std::atomic<int> count { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
};

bool pageSnapshotStored (juce::AudioPluginInstance& plugin)
{
    const auto blob = readBlob (componentState (plugin));
    return blob.has_value() && blob->pageSnapshot;
}

// Long enough for a page to send the snapshot that follows a change (400 ms after it) and for a
// reloaded page to start and send its first one.
void settle()
{
    waitUntil ([] { return false; }, 4000);
}
} // namespace

TEST (Vst3StateChanges, APresetPickedInThePageMarksTheStateChangedAndOpeningOrRestoringDoesNot)
{
    XScreen screen;
    ASSERT_TRUE (screen.isOpen()) << "no X display";

    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr) << RUMBARD_VST3_BUNDLE;
    plugin->prepareToPlay (rate, block);
    StateChangeCount changes;
    plugin->addListener (&changes);
    const auto initial = componentState (*plugin);

    PageInspector inspector; // before the editor, so that its helper serves the inspector
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 30);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Opened: the page loads and sends its first snapshot, which is no change.
    ASSERT_TRUE (waitUntil ([&] { return pageSnapshotStored (*plugin); }, 90000, 50)) << "no snapshot from the page";
    settle();
    EXPECT_EQ (changes.count.load(), 0) << "opening the editor was reported as a change";

    // A preset picked in the page's list.
    const auto picked =
        inspector.evaluate ("(() => { const rows = document.querySelectorAll('#preList .pre:not(.sel)');"
                            " rows[rows.length > 3 ? 3 : 0].click(); return true; })()");
    ASSERT_EQ (picked, "true") << inspector.lastError();
    EXPECT_TRUE (waitUntil ([&] { return changes.count.load() > 0; }, 20000)) << "the preset never reached the host";
    settle();
    EXPECT_LE (changes.count.load(), 2) << "one pick, reported " << changes.count.load() << " times";

    // A state the host restores reloads the page, whose first snapshot is again no change.
    changes.count = 0;
    setComponentState (*plugin, initial);
    settle();
    EXPECT_EQ (changes.count.load(), 0) << "a restored state was reported as a change";

    editor.reset();
    waitUntil ([] { return false; }, 500);
    EXPECT_EQ (changes.count.load(), 0) << "closing the editor was reported as a change";

    plugin->removeListener (&changes);
    plugin->releaseResources();
}
