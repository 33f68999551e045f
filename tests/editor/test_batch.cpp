// The "fromPlugin" batch and the timer around it.

#include <EditorAccess.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Each test gets its own processor and an editor built on it; the editor is declared second, so it
// is destroyed before the processor. The destructor waits through Access::waitForCalibration
// before either member goes.
struct Fixture
{
    RumbardProcessor p;
    RumbardEditor editor { p };

    // Parses the text as JSON and hands it to the editor as if the page had sent it, so a test can
    // play the page's side, such as its hello.
    void send (const char* text) { EditorView::message (editor, json (text)); }
    juce::var batch() { return EditorView::batch (editor); }
    RumbardEngine& engine() { return Access::engine (p); }

    ~Fixture() { Access::waitForCalibration (p); }
};

// The "t" of every item, with "layout"/"frame" for engine items.
std::vector<std::string> itemKinds (const juce::var& batch)
{
    // An engine item is listed by its inner message's type, so an expected order reads { "layout",
    // "frame", "sync", ... } rather than repeating "engine".
    std::vector<std::string> kinds;
    for (const auto& item : *batch["list"].getArray())
        kinds.push_back (item["t"] == juce::var ("engine") ? item["m"]["type"].toString().toStdString()
                                                           : item["t"].toString().toStdString());
    return kinds;
}

using Kinds = std::vector<std::string>;
} // namespace

TEST (Batch, LayoutFirstThenFrameSyncsAndLevel)
{
    Fixture f;
    // Three syncs are queued on the processor and a level is stored; the batch should carry them
    // after the engine items, in the order they were queued.
    Access::pendingSyncs (f.p).push_back ({ "pos", 0.25 });
    Access::pendingSyncs (f.p).push_back ({ "pos", 0.5 });
    Access::pendingSyncs (f.p).push_back ({ "pos", 0.75 });
    Access::level (f.p).store (0.625f);

    auto b = f.batch();
    EXPECT_EQ (itemKinds (b), (Kinds { "layout", "frame", "sync", "sync", "sync", "level" }));
    EXPECT_TRUE (Access::pendingSyncs (f.p).empty());
    // Draining the queue keeps its storage: the capacity stays at 64 or more afterwards.
    EXPECT_GE (Access::pendingSyncs (f.p).capacity(), 64u);

    // Keys in their fixed order, written as JUCE writes them.
    auto& e = f.engine();
    // With allOnOneLine set, JUCE writes ", " and ": " between items, and the string matches below
    // rely on that spacing.
    auto text = juce::JSON::toString (b, true);
    EXPECT_TRUE (
        text.startsWith ("{\"t\": \"batch\", \"list\": [{\"t\": \"engine\", \"m\": {\"type\": \"layout\", \"version\": "
                         + juce::String (e.version) + ", \"N\": 24, \"f\": ["))
        << text;
    EXPECT_TRUE (text.contains ("\"floor\": false, \"modes\": [[0.0, 1.0, 2.4048], [1.0, 1.0, ")) << text;
    EXPECT_TRUE (text.contains (
        "{\"t\": \"engine\", \"m\": {\"type\": \"frame\", \"version\": " + juce::String (e.version) + ", \"en\": ["))
        << text;
    EXPECT_TRUE (text.endsWith (
        "{\"t\": \"sync\", \"name\": \"pos\", \"value\": 0.25}, {\"t\": \"sync\", \"name\": \"pos\", \"value\": 0.5}, "
        "{\"t\": \"sync\", \"name\": \"pos\", \"value\": 0.75}, {\"t\": \"level\", \"v\": 0.625}]}"))
        << text;

    // "f" and "modes" each hold 24 entries, as "N" says. Each mode's third value is MEMBRANE[k].j,
    // and its first stays a double even when it is whole, as 0.0 is.
    const auto& layout = b["list"][0]["m"];
    ASSERT_EQ (layout["f"].size(), 24);
    ASSERT_EQ (layout["modes"].size(), 24);
    for (int k = 0; k < 24; ++k)
    {
        EXPECT_EQ ((double) layout["f"][k], e.mF[(size_t) k]);
        EXPECT_EQ ((double) layout["modes"][k][2], MEMBRANE[k].j);
        EXPECT_TRUE (layout["modes"][k][0].isDouble());
    }

    const auto& frame = b["list"][1]["m"];
    EXPECT_TRUE (frame["hits"].isInt());
    EXPECT_EQ ((int) frame["hits"], e.hits);
    EXPECT_EQ ((double) frame["glide"], e.glideF);
    EXPECT_EQ ((double) frame["pos"], e.curPos);
    EXPECT_EQ ((double) frame["choke"], e.params.choke);

    // The next batch: no layout, no echoes, the level taken once.
    auto next = f.batch();
    // The layout goes out once per engine version and the syncs have been drained. The first batch
    // took the level and left 0, so this one reads 0.0.
    EXPECT_EQ (itemKinds (next), (Kinds { "frame", "level" }));
    EXPECT_EQ ((double) next["list"][1]["v"], 0.0);
}

TEST (Batch, TimerSendsNothingBeforeHelloAndKeepsLevelAndEchoes)
{
    Fixture f;
    Access::level (f.p).store (0.9f);
    Access::pendingSyncs (f.p).push_back ({ "pos", 0.1 });
    // Before hello a tick sends nothing: the level, the queued sync and a last layout version of
    // -1 are all left as they were.
    for (int i = 0; i < 5; ++i)
        EditorView::tick (f.editor);
    EXPECT_EQ (Access::level (f.p).load(), 0.9f);
    EXPECT_EQ (Access::pendingSyncs (f.p).size(), 1u);
    EXPECT_EQ (EditorView::lastLayoutVersion (f.editor), -1);

    f.send (R"({"type":"hello"})");
    // After hello one tick sends a batch: the level drops to 0, the queue empties, and the
    // engine's version is recorded as the last layout sent.
    EditorView::tick (f.editor);
    EXPECT_EQ (Access::level (f.p).load(), 0.0f);
    EXPECT_TRUE (Access::pendingSyncs (f.p).empty());
    EXPECT_EQ (EditorView::lastLayoutVersion (f.editor), f.engine().version);
}

TEST (Batch, RestoredStateReloadsAndWaitsForHello)
{
    Fixture f;
    f.send (R"({"type":"hello"})");
    EditorView::tick (f.editor);
    const int layoutVersion = EditorView::lastLayoutVersion (f.editor);

    // After two restores the next tick sees a new state version. It marks the page not ready,
    // records that version and sends no batch, so the level stays 0.5 and the layout version is
    // unchanged.
    restore (f.p, stateBlob (R"({"cfg":{"body":"war"}})", 1));
    restore (f.p, stateBlob (R"({"cfg":{"body":"frame"}})", 1));
    Access::level (f.p).store (0.5f);

    EditorView::tick (f.editor);
    EXPECT_FALSE (EditorView::pageReady (f.editor));
    EXPECT_EQ (EditorView::lastStateVersion (f.editor), Access::stateVersion (f.p));
    EXPECT_EQ (Access::level (f.p).load(), 0.5f);
    EXPECT_EQ (EditorView::lastLayoutVersion (f.editor), layoutVersion);

    // Batches resume after the reloaded page's hello, with a layout of the restored drum.
    f.send (R"({"type":"hello"})");
    auto b = f.batch();
    EXPECT_EQ (itemKinds (b), (Kinds { "layout", "frame", "level" }));
    EXPECT_EQ ((int) b["list"][0]["m"]["version"], f.engine().version);
    EXPECT_EQ ((double) b["list"][2]["v"], 0.5);
}

TEST (Batch, ConfigYieldsOneLayoutOfTheSameVersionAsTheFrame)
{
    Fixture f;
    // This first batch takes the opening layout, so the layout that follows the config message is
    // the only one.
    f.batch();
    f.send (R"({"type":"engine","m":{"type":"config","cfg":{"body":"war"}}})");

    auto b = f.batch();
    ASSERT_EQ (itemKinds (b), (Kinds { "layout", "frame", "level" }));
    EXPECT_EQ ((int) b["list"][0]["m"]["version"], f.engine().version);
    EXPECT_EQ ((int) b["list"][1]["m"]["version"], f.engine().version);
    EXPECT_EQ (itemKinds (f.batch()), (Kinds { "frame", "level" }));
}

TEST (Batch, NonFiniteValuesReachThePageAsNull)
{
    Fixture f;
    f.batch();
    {
        auto& e = f.engine();
        // NaN and the infinities have no JSON form; they reach the text as null and parse back as
        // void. With the layout already sent, the frame is the first item, so its "en" sits at
        // list[0].
        e.glideF = std::numeric_limits<double>::quiet_NaN();
        e.men[3] = std::numeric_limits<double>::infinity();
    }
    Access::pendingSyncs (f.p).push_back ({ "pos", -std::numeric_limits<double>::infinity() });

    auto text = juce::JSON::toString (f.batch(), true);
    EXPECT_TRUE (text.contains ("\"glide\": null")) << text;
    EXPECT_TRUE (text.contains ("\"value\": null")) << text;
    auto parsed = juce::JSON::parse (text);
    EXPECT_TRUE (parsed["list"][0]["m"]["en"][3].isVoid());
}
