// The page's "toPlugin" messages, each compared with what the processor and engine should do.

#include <EditorAccess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Builds a processor and an editor bound to it; every test makes a fresh Fixture so no message's
// effects carry into the next case.
struct Fixture
{
    RumbardProcessor p;
    // The editor takes p, so p must stay declared above it: members are built in declaration order
    // and destroyed in reverse, so the editor goes before the processor it refers to.
    RumbardEditor editor { p };

    // The constructor's calibration lands first: it writes the engine's calib, which the tests
    // read and compare.
    Fixture() { Access::waitForCalibration (p); }

    // Parses the text and hands the value straight to the editor's message handler, so a test can
    // read the effects as soon as send returns.
    void send (const char* text) { EditorView::message (editor, json (text)); }
    RumbardEngine& engine() { return Access::engine (p); }

    // The destructor body runs before editor and p are destroyed, so any calibration a message
    // started (config messages raise calibGeneration) ends while both still exist.
    ~Fixture() { Access::waitForCalibration (p); }
};

// Everything a message could change, to compare before and after.
struct Observed
{
    bool pageReady;
    float wet;
    double roomSize;
    int roomImpulse;
    std::string stateJson;
    bool hasPageSnapshot;
    std::string cfg;
    int version, hits, roll, calibGeneration;
    // One value per PARAM_FIELDS entry, in that table's order, so two snapshots line up parameter
    // by parameter.
    std::vector<double> params;

    // Reads every value through the Access and EditorView helpers; cfg is written as one-line JSON
    // so it compares as a string.
    static Observed of (Fixture& f)
    {
        auto& e = f.engine();
        Observed o { EditorView::pageReady (f.editor),
                     Access::wet (f.p),
                     Access::roomSize (f.p),
                     Access::roomImpulseLength (f.p),
                     Access::stateJson (f.p).toStdString(),
                     Access::hasPageSnapshot (f.p),
                     juce::JSON::toString (Access::cfg (f.p), true).toStdString(),
                     e.version,
                     e.hits,
                     e.roll,
                     Access::calibGeneration (f.p),
                     {} };
        // Each field holds a pointer to a member of the engine's params, so every parameter is
        // read without naming it here.
        for (const auto& field : PARAM_FIELDS)
            o.params.push_back (e.params.*field.member);
        return o;
    }

    // Exact equality on every field, floats included: any change a message makes, however small,
    // makes the snapshots differ.
    bool operator== (const Observed& o) const
    {
        return pageReady == o.pageReady && wet == o.wet && roomSize == o.roomSize && roomImpulse == o.roomImpulse
            && stateJson == o.stateJson && hasPageSnapshot == o.hasPageSnapshot && cfg == o.cfg && version == o.version
            && hits == o.hits && roll == o.roll && calibGeneration == o.calibGeneration && params == o.params;
    }
};

// Unknown names record a test failure carrying the name and return 0, so the test keeps running.
double param (RumbardEngine& e, const char* name)
{
    for (const auto& field : PARAM_FIELDS)
        if (std::string (field.name) == name)
            return e.params.*field.member;
    ADD_FAILURE() << name;
    return 0;
}

// Renders a few blocks of an engine.
std::vector<float> render (RumbardEngine& e)
{
    // 2048 frames per channel; the result is left then right, 4096 floats, so comparing two
    // results compares both channels sample for sample.
    std::vector<float> l (2048), r (2048);
    e.process (l.data(), r.data(), (int) l.size());
    l.insert (l.end(), r.begin(), r.end());
    return l;
}
} // namespace

TEST (PageMessages, PayloadsOutsideTheProtocolChangeNothing)
{
    // Non-objects, a type that is missing, not a string or off by case or a space, engine messages
    // with a missing or unknown inner message, calib or unknown names, params as an array or
    // number, releases without a known kind, and a room size within 0.001 of the starting 2.6.
    const char* payloads[] = {
        "5",
        "\"hello\"",
        "[\"hello\"]",
        "null",
        "{}",
        R"({"type":5})",
        R"({"type":null})",
        R"({"type":"Hello"})",
        R"({"type":"hello "})",
        R"({"type":{"a":1}})",
        R"({"Type":"hello"})",
        R"({"type":"engine"})",
        R"({"type":"engine","m":5})",
        R"({"type":"engine","m":{"type":"bogus"}})",
        R"({"type":"engine","m":{"type":"layout"}})",
        R"({"type":"engine","m":{"type":"Config"}})",
        R"({"type":"engine","m":{"type":"param","name":"calib","value":3}})",
        R"({"type":"engine","m":{"type":"param","name":"nope","value":3}})",
        R"({"type":"engine","m":{"type":"params","values":[1,2,3]}})",
        R"({"type":"engine","m":{"type":"params","values":5}})",
        R"({"type":"engine","m":{"type":"release"}})",
        R"({"type":"engine","m":{"type":"release","kind":"hit"}})",
        R"({"type":"roomSize","v":2.6005})",
    };
    for (auto* text : payloads)
    {
        Fixture f;
        auto before = Observed::of (f);
        f.send (text);
        EXPECT_TRUE (Observed::of (f) == before) << text;
        // The lock was released: building a batch takes it again.
        EditorView::batch (f.editor);
    }
}

// Before hello, building a batch records the engine's version as the last layout version; hello
// resets it to -1, unlike the version just seen.
TEST (PageMessages, HelloMakesThePageReadyWithAFreshLayout)
{
    Fixture f;
    EXPECT_FALSE (EditorView::pageReady (f.editor));
    EditorView::batch (f.editor);
    EXPECT_EQ (EditorView::lastLayoutVersion (f.editor), f.engine().version);

    f.send (R"({"type":"hello"})");
    EXPECT_TRUE (EditorView::pageReady (f.editor));
    EXPECT_EQ (EditorView::lastLayoutVersion (f.editor), -1);
}

TEST (PageMessages, WetIsStoredAsSent)
{
    // Missing, null, non-numeric text and arrays give 0, numeric text is parsed, true gives 1, and
    // 3 shows the value is stored without clamping.
    const std::pair<const char*, float> cases[] = {
        { R"({"type":"wet"})", 0.0f },          { R"({"type":"wet","v":"0.5"})", 0.5f },
        { R"({"type":"wet","v":3})", 3.0f },    { R"({"type":"wet","v":0.45})", 0.45f },
        { R"({"type":"wet","v":true})", 1.0f }, { R"({"type":"wet","v":"abc"})", 0.0f },
        { R"({"type":"wet","v":null})", 0.0f }, { R"({"type":"wet","v":[0.5]})", 0.0f },
    };
    for (const auto& [text, expected] : cases)
    {
        Fixture f;
        f.send (text);
        EXPECT_EQ (Access::wet (f.p), expected) << text;
    }
}

TEST (PageMessages, RoomSizeIsHeldToItsRangeAndRebuildsOnChange)
{
    const std::pair<const char*, double> cases[] = {
        { R"({"type":"roomSize"})", 2.6 },           { R"({"type":"roomSize","v":10})", 5.0 },
        { R"({"type":"roomSize","v":0.1})", 0.4 },   { R"({"type":"roomSize","v":"abc"})", 0.4 },
        { R"({"type":"roomSize","v":"1.5"})", 1.5 }, { R"({"type":"roomSize","v":1.2})", 1.2 },
        { R"({"type":"roomSize","v":-3})", 0.4 },
    };
    // Each case first moves the room to 3.3, so a result of 2.6 or 0.4 is a stored change: a
    // missing v gives 2.6, values clamp to 0.4..5, and "abc" reads as 0, then clamps to 0.4.
    for (const auto& [text, expected] : cases)
    {
        Fixture f;
        f.send (R"({"type":"roomSize","v":3.3})");
        f.send (text);
        EXPECT_DOUBLE_EQ (Access::roomSize (f.p), expected) << text;
    }

    // Within 0.001 of the current length: neither stored nor rebuilt.
    Fixture f;
    f.p.prepareToPlay (48000.0, 512);
    f.send (R"({"type":"roomSize","v":2.0})");
    ASSERT_DOUBLE_EQ (Access::roomSize (f.p), 2.0);
    // 2.0009 is 0.0009 from 2.0, inside the 0.001 margin, so nothing changes; 2.002 is 0.002 away
    // and is stored.
    f.send (R"({"type":"roomSize","v":2.0009})");
    EXPECT_DOUBLE_EQ (Access::roomSize (f.p), 2.0);
    f.send (R"({"type":"roomSize","v":2.002})");
    EXPECT_DOUBLE_EQ (Access::roomSize (f.p), 2.002);
}

TEST (PageMessages, ParamsApplyInOrderAndSkipCalib)
{
    Fixture f;
    // calib is read before the message so the check below shows the params message leaves it
    // untouched.
    const double calib = param (f.engine(), "calib");
    f.send (
        R"({"type":"engine","m":{"type":"params","values":{"damp":0.3,"calib":7,"tension":"0.7","damp":0.4,"snare":null,"nope":1}}})");
    // Repeated keys keep the object's last value, as JUCE's reader stores them.
    EXPECT_DOUBLE_EQ (param (f.engine(), "damp"), 0.4);
    EXPECT_DOUBLE_EQ (param (f.engine(), "tension"), 0.7);
    // A null value applies as 0, a numeric string is parsed, and the unknown "nope" is passed over
    // without stopping the rest.
    EXPECT_DOUBLE_EQ (param (f.engine(), "snare"), 0.0);
    EXPECT_DOUBLE_EQ (param (f.engine(), "calib"), calib);

    f.send (R"({"type":"engine","m":{"type":"param","name":"crack","value":"0.25"}})");
    EXPECT_DOUBLE_EQ (param (f.engine(), "crack"), 0.25);
    // A param message without a value sets the parameter to 0.
    f.send (R"({"type":"engine","m":{"type":"param","name":"crack"}})");
    EXPECT_DOUBLE_EQ (param (f.engine(), "crack"), 0.0);
}

// Each stroke message against the engine call it should make, on a twin processor: both render
// the same samples afterwards.
TEST (PageMessages, StrokesReachTheEngineWithTheirDefaults)
{
    // NaN stands for "no position given": null or a missing pos pass NaN on, while a non-numeric
    // string such as "x" reads as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* text;
        const char* kind;
        double vel, pos;
    };
    // A missing or non-string kind becomes "hit", vel defaults to 0.8 and string values are
    // parsed; unknown kinds like "nope" are passed on as they are.
    const Case cases[] = {
        { R"({"type":"engine","m":{"type":"trigger"}})", "hit", 0.8, nan },
        { R"({"type":"engine","m":{"type":"trigger","kind":5}})", "hit", 0.8, nan },
        { R"({"type":"engine","m":{"type":"trigger","kind":"hit","pos":null}})", "hit", 0.8, nan },
        { R"({"type":"engine","m":{"type":"trigger","kind":"hit","pos":"x"}})", "hit", 0.8, 0.0 },
        { R"({"type":"engine","m":{"type":"trigger","kind":"rim","vel":"0.3"}})", "rim", 0.3, nan },
        { R"({"type":"engine","m":{"type":"trigger","kind":"flam","vel":1.7,"pos":0.6}})", "flam", 1.7, 0.6 },
        { R"({"type":"engine","m":{"type":"trigger","kind":"nope"}})", "nope", 0.8, nan },
    };
    for (const auto& c : cases)
    {
        // One fixture gets the message, the other the expected direct trigger call; equal hits,
        // position and rendered samples show both made the same call.
        Fixture viaPage, direct;
        viaPage.send (c.text);
        direct.engine().trigger (c.kind, c.vel, c.pos);
        Access::waitForCalibration (viaPage.p);
        Access::waitForCalibration (direct.p);

        EXPECT_EQ (viaPage.engine().hits, direct.engine().hits) << c.text;
        EXPECT_EQ (viaPage.engine().curPos, direct.engine().curPos) << c.text;
        EXPECT_EQ (render (viaPage.engine()), render (direct.engine())) << c.text;
    }
}

// Only a release whose kind matches ends the stroke: choke leaves a roll running, and a kind
// wrapped in an array is ignored.
TEST (PageMessages, ReleaseEndsRollsAndChokes)
{
    Fixture f;
    f.send (R"({"type":"engine","m":{"type":"trigger","kind":"roll"}})");
    ASSERT_EQ (f.engine().roll, 1);
    f.send (R"({"type":"engine","m":{"type":"release","kind":"choke"}})");
    EXPECT_EQ (f.engine().roll, 1);
    f.send (R"({"type":"engine","m":{"type":"release","kind":"roll"}})");
    EXPECT_EQ (f.engine().roll, 0);

    f.send (R"({"type":"engine","m":{"type":"trigger","kind":"choke"}})");
    ASSERT_GT (f.engine().params.choke, 0.0);
    f.send (R"({"type":"engine","m":{"type":"release","kind":["choke"]}})");
    EXPECT_GT (f.engine().params.choke, 0.0);
    f.send (R"({"type":"engine","m":{"type":"release","kind":"choke"}})");
    EXPECT_EQ (f.engine().params.choke, 0.0);
}

TEST (PageMessages, ConfigConfiguresAndCalibrates)
{
    const std::pair<const char*, EngineConfig> cases[] = {
        { R"({"type":"engine","m":{"type":"config"}})", { "great", "cowhide", "oak", "stick", 36 } },
        { R"({"type":"engine","m":{"type":"config","cfg":{"body":"war","skin":"goat","surface":"x","beater":"hand","size":"28"}}})",
          { "war", "goat", "x", "hand", 28 } },
        { R"({"type":"engine","m":{"type":"config","cfg":[1]}})", { "great", "cowhide", "oak", "stick", 36 } },
    };
    for (const auto& [text, expected] : cases)
    {
        Fixture f;
        // Starting from a frame drum of size 20 makes the defaults (great, cowhide, oak, stick,
        // 36) visible when a missing or non-object cfg resets every field.
        f.send (R"({"type":"engine","m":{"type":"config","cfg":{"body":"frame","size":20}}})");
        const int version = f.engine().version;
        const int generation = Access::calibGeneration (f.p);

        f.send (text);
        const auto& c = f.engine().cfg;
        // Every config message, even one falling back to defaults, bumps the engine version by one
        // and starts a new calibration.
        EXPECT_EQ (f.engine().version, version + 1) << text;
        EXPECT_GT (Access::calibGeneration (f.p), generation) << text;
        EXPECT_EQ (c.body, expected.body) << text;
        EXPECT_EQ (c.skin, expected.skin) << text;
        EXPECT_EQ (c.surface, expected.surface) << text;
        EXPECT_EQ (c.beater, expected.beater) << text;
        EXPECT_EQ (c.size, expected.size) << text;
        // The processor keeps the cfg value exactly as sent, [1] or absent included, while the
        // engine's cfg takes the parsed or default fields.
        EXPECT_EQ (juce::JSON::toString (Access::cfg (f.p), true),
                   juce::JSON::toString (json (text)["m"]["cfg"], true));
    }
}

TEST (PageMessages, SnapStoresWhateverItCarries)
{
    // Any value of s is stored, written again in JUCE's spacing, and a missing s stores null; the
    // snapshot flag is set in every case.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"type":"snap"})", "null" },
        { R"({"type":"snap","s":{"cfg":{"size":30},"name":"A","x":0.1}})",
          R"({"cfg": {"size": 30}, "name": "A", "x": 0.1})" },
        { R"({"type":"snap","s":"text"})", R"("text")" },
        { R"({"type":"snap","s":[1,2]})", "[1, 2]" },
    };
    for (const auto& [text, stored] : cases)
    {
        Fixture f;
        f.send (text);
        EXPECT_EQ (Access::stateJson (f.p).toStdString(), stored) << text;
        EXPECT_TRUE (Access::hasPageSnapshot (f.p)) << text;
    }

    // The stored snapshot goes into the saved state with its flag.
    Fixture f;
    f.send (R"({"type":"snap","s":{"name":"B"}})");
    RumbardProcessor other;
    // Round-trips the saved state into a second processor, showing the snapshot text and its flag
    // both travel in the blob.
    restore (other, savedState (f.p));
    EXPECT_EQ (Access::stateJson (other).toStdString(), R"({"name": "B"})");
    EXPECT_TRUE (Access::hasPageSnapshot (other));
    // Lets the restored processor's calibration finish before it is destroyed at the end of the
    // test.
    Access::waitForCalibration (other);
}
