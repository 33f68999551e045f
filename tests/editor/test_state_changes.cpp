// Which of the page's snapshots tell the host that the state changed, and how often.

#include <EditorAccess.h>
#include <StateChanges.h>

#include <gtest/gtest.h>

namespace
{
constexpr double gap = hm::StateChanges::minimumGapMs;

const char* const loaded = R"({"cfg": {"body": "war"}, "params": {"tension": 0.5, "crack": 0.5}, "sel": null})";
const char* const otherPreset = R"({"cfg": {"body": "tabor"}, "params": {"tension": 0.5, "crack": 0.5}, "sel": null})";
const char* const wheelMoved = R"({"cfg": {"body": "war"}, "params": {"tension": 0.9, "crack": 0.5}, "sel": null})";
const char* const wheelAndControl =
    R"({"cfg": {"body": "war"}, "params": {"tension": 0.9, "crack": 0.1}, "sel": null})";

struct Counted
{
    int reports = 0;
    hm::StateChanges changes { [this] { ++reports; } };
};

// What the editor reports to the host, as JUCE's hosting sees it.
struct StateChangeCount final : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.nonParameterStateChanged ? 1 : 0;
    }
};
} // namespace

TEST (StateChanges, OnlyThePagesOwnChangesAfterItsFirstSnapshotAreReported)
{
    struct Case
    {
        const char* name;
        const char* midiMoved; // a parameter MIDI moved before the snapshot, or null
        const char* arrived;
        int reports;
    };
    const Case cases[] = {
        { "another preset", nullptr, otherPreset, 1 },
        { "the same snapshot again", nullptr, loaded, 0 },
        { "the mod wheel moved tension", "tension", wheelMoved, 0 },
        { "the mod wheel and a control", "tension", wheelAndControl, 1 },
        { "tension moved by the page, not by MIDI", nullptr, wheelMoved, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Counted counted;
        counted.changes.pageLoading();
        counted.changes.snapshot ("null", loaded, 1000); // the load's first snapshot
        EXPECT_EQ (counted.reports, 0);
        if (c.midiMoved != nullptr)
            counted.changes.midiMoved (c.midiMoved);
        counted.changes.snapshot (loaded, c.arrived, 2000);
        EXPECT_EQ (counted.reports, c.reports);
    }
}

TEST (StateChanges, ABurstIsReportedOnceAGapAndItsLastChangeIsNotLost)
{
    Counted counted;
    counted.changes.pageLoading();
    counted.changes.snapshot ("null", loaded, 0);

    counted.changes.snapshot (loaded, otherPreset, 1000);
    EXPECT_EQ (counted.reports, 1);
    counted.changes.snapshot (otherPreset, loaded, 1100);
    counted.changes.snapshot (loaded, otherPreset, 1200);
    counted.changes.tick (1000 + gap - 1);
    EXPECT_EQ (counted.reports, 1);
    counted.changes.tick (1000 + gap);
    EXPECT_EQ (counted.reports, 2);
    counted.changes.tick (5000);
    EXPECT_EQ (counted.reports, 2);

    // One waiting when the editor closes goes at once.
    counted.changes.snapshot (otherPreset, loaded, 5100);
    counted.changes.snapshot (loaded, otherPreset, 5200);
    EXPECT_EQ (counted.reports, 3);
    counted.changes.flush();
    EXPECT_EQ (counted.reports, 4);
}

TEST (StateChanges, EditorReportsThePagesChangesButNotItsLoadsARestoreOrAnEchoedRestore)
{
    RumbardProcessor p;
    StateChangeCount host;
    p.addListener (&host);
    {
        RumbardEditor editor (p);
        const auto send = [&] (const juce::String& text) { EditorView::message (editor, juce::JSON::parse (text)); };
        const auto snap = [&] (const char* s) { send (juce::String (R"({"type": "snap", "s": )") + s + "}"); };

        send (R"({"type": "hello"})");
        snap (loaded);
        EXPECT_EQ (host.count, 0) << "the page's first snapshot";
        snap (otherPreset);
        EXPECT_EQ (host.count, 1) << "a preset picked";

        // The mod wheel moves tension; the page follows it and sends that back.
        Access::pendingSyncs (p).push_back ({ "tension", 0.9 });
        EditorView::batch (editor);
        snap (R"({"cfg": {"body": "tabor"}, "params": {"tension": 0.9, "crack": 0.5}, "sel": null})");
        EXPECT_EQ (host.count, 1) << "what MIDI moved";

        // A host that restores the state it has just read leaves the page as it is.
        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        EditorView::tick (editor);
        EXPECT_TRUE (EditorView::pageReady (editor));

        // Another state restored: the page reloads, and its first snapshot is no change.
        juce::MemoryOutputStream blob;
        blob.writeString ("HM1");
        blob.writeString (wheelAndControl);
        blob.writeByte (1);
        p.setStateInformation (blob.getData(), (int) blob.getDataSize());
        EditorView::tick (editor);
        EXPECT_FALSE (EditorView::pageReady (editor));
        send (R"({"type": "hello"})");
        snap (wheelAndControl);
        EditorView::tick (editor);
        EXPECT_EQ (host.count, 1) << "a restored state";
    }
    EXPECT_EQ (host.count, 1) << "closing the editor";
    p.removeListener (&host);
    Access::waitForCalibration (p);
}
