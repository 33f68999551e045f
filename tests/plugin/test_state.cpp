#include <ProcessorAccess.h>

#include <EngineTables.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
const std::string DEFAULT_TEXT = RumbardGlue::DEFAULT_STATE_JSON;
} // namespace

TEST (SavedState, DefaultBlobIs125Bytes)
{
    RumbardProcessor p;
    const auto blob = savedState (p);
    ASSERT_EQ (DEFAULT_TEXT.size(), 119u);
    ASSERT_EQ (blob.size(), 125u);
    EXPECT_EQ (blob, stateBlob (DEFAULT_TEXT, 0));
    Access::waitForCalibration (p);
}

TEST (SavedState, RestoringItsOwnBlobChangesOnlyCounters)
{
    RumbardProcessor p;
    const auto blob = savedState (p);
    const int version = Access::engine (p).version;
    const int generation = Access::calibGeneration (p);

    restore (p, blob);
    EXPECT_EQ (savedState (p), blob);
    EXPECT_EQ (Access::stateJson (p), juce::String (DEFAULT_TEXT));
    EXPECT_FALSE (Access::hasPageSnapshot (p));
    EXPECT_EQ (Access::engine (p).version, version + 1);
    EXPECT_EQ (Access::calibGeneration (p), generation + 1);
    EXPECT_EQ (Access::stateVersion (p), 2);
    Access::waitForCalibration (p);
}

TEST (SavedState, BlobsWithoutTheMagicChangeNothing)
{
    RumbardProcessor p;
    restore (p, stateBlob (R"({"cfg":{"body":"war"},"roomSize":4})", 1));
    Access::waitForCalibration (p);
    const auto before = savedState (p);
    const int version = Access::engine (p).version;
    const int generation = Access::calibGeneration (p);

    const std::string rejected[] = {
        std::string(),
        std::string ("HM2\0{}\0\1", 8),
        std::string ("hm1\0{}\0\1", 8),
        std::string ("HM1{}", 5), // no terminator after the magic
        std::string ("HM", 2),
        std::string ("\0HM1\0{}\0\1", 9),
        std::string ("HM\xb1\0{}\0\1", 8), // a stray byte that is no character, in place of the '1'
    };
    for (const auto& blob : rejected)
        restore (p, blob);
    p.setStateInformation (nullptr, 10);
    p.setStateInformation (before.data(), -5);

    EXPECT_EQ (savedState (p), before);
    EXPECT_EQ (Access::stateVersion (p), 2);
    EXPECT_EQ (Access::engine (p).version, version);
    EXPECT_EQ (Access::calibGeneration (p), generation);
    EXPECT_EQ (Access::roomSize (p), 4.0);
}

TEST (SavedState, MagicOnlyAndCutBlobs)
{
    for (const std::string blob : { std::string ("HM1", 3), std::string ("HM1\0", 4) })
    {
        RumbardProcessor p;
        restore (p, stateBlob (R"({"roomSize":3,"params":{"room":0.5,"tension":2}})", 1));
        restore (p, blob);
        EXPECT_EQ (Access::stateJson (p), juce::String());
        EXPECT_FALSE (Access::hasPageSnapshot (p));
        EXPECT_TRUE (Access::cfg (p).isVoid());
        EXPECT_EQ (Access::engine (p).cfg.body, DEFAULT_CFG.body);
        // roomSize, wet and the parameters stay as they were
        EXPECT_EQ (Access::roomSize (p), 3.0);
        EXPECT_EQ (Access::wet (p), (float) (0.5 * 0.9));
        EXPECT_EQ (Access::engine (p).params.tension, 2.0);
        EXPECT_EQ (Access::stateVersion (p), 3);
        Access::waitForCalibration (p);
    }

    RumbardProcessor p;
    const std::string cutText = R"({"cfg":{"body":"war")";
    restore (p, std::string ("HM1", 4) + cutText);
    EXPECT_EQ (Access::stateJson (p), juce::String ("{\"cfg\":{\"body\":\"war\""));
    EXPECT_FALSE (Access::hasPageSnapshot (p));
    EXPECT_EQ (Access::engine (p).cfg.body, "great"); // the cut text does not parse
    EXPECT_EQ (savedState (p), stateBlob ("{\"cfg\":{\"body\":\"war\"", 0));
    Access::waitForCalibration (p);
}

TEST (SavedState, AnyNonZeroFlagMeansPageSnapshot)
{
    RumbardProcessor p;
    restore (p, stateBlob ("{}", 7));
    EXPECT_TRUE (Access::hasPageSnapshot (p));
    EXPECT_EQ (savedState (p), stateBlob ("{}", 1));
    restore (p, stateBlob ("{}", 0));
    EXPECT_FALSE (Access::hasPageSnapshot (p));
    Access::waitForCalibration (p);
}

TEST (SavedState, RoomSizeRules)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        { R"({"roomSize":7})", 5.0 },     { R"({"roomSize":0.1})", 0.4 },    { R"({"roomSize":"3"})", 3.0 },
        { R"({"roomSize":null})", 2.6 },  { R"({"roomSize":[]})", 2.6 },     { R"({"roomSize":"abc"})", 0.4 },
        { R"({"roomSize":"nan"})", 2.6 }, { R"({"roomSize":"-inf"})", 0.4 }, { R"({"roomSize":1e999})", 5.0 },
        { R"({"roomSize":true})", 1.0 },  { R"({"cfg":{}})", 4.2 }, // no roomSize: unchanged
        { R"([{"roomSize":3}])", 4.2 },
    };
    RumbardProcessor p;
    for (const auto& c : cases)
    {
        restore (p, stateBlob (R"({"roomSize":4.2})"));
        restore (p, stateBlob (c.text));
        EXPECT_EQ (Access::roomSize (p), c.expected) << c.text;
    }
    Access::waitForCalibration (p);
}

TEST (SavedState, ParamsRules)
{
    RumbardProcessor p;
    auto& e = Access::engine (p);
    restore (
        p,
        stateBlob (
            R"({"params":{"room":0.5,"calib":3,"tension":"2","damp":true,"glide":null,"snare":[1],"nonsense":9}})"));
    EXPECT_EQ (Access::wet (p), (float) (0.5 * 0.9));
    EXPECT_EQ (Access::wet (p), 0.45f);
    EXPECT_EQ (e.params.calib, 1.0); // only the calibration sets it
    EXPECT_EQ (e.params.tension, 2.0);
    EXPECT_EQ (e.params.damp, 1.0);
    EXPECT_EQ (e.params.glide, 0.0);
    EXPECT_EQ (e.params.snare, 0.0);

    restore (p, stateBlob (R"({"params":{"room":"x"}})"));
    EXPECT_EQ (Access::wet (p), 0.0f);
    // Parameters the state does not list keep their values.
    EXPECT_EQ (e.params.tension, 2.0);
    Access::waitForCalibration (p);
}

TEST (SavedState, CfgRules)
{
    RumbardProcessor p;
    restore (p, stateBlob (R"({"cfg":{"body":"war","size":"40"}})"));
    auto& e = Access::engine (p);
    EXPECT_EQ (e.cfg.body, "war");
    EXPECT_EQ (e.cfg.skin, "cowhide");
    EXPECT_EQ (e.cfg.surface, "oak");
    EXPECT_EQ (e.cfg.beater, "stick");
    EXPECT_EQ (e.cfg.size, 40.0);
    EXPECT_EQ (Access::cfg (p)["body"].toString(), "war");

    restore (p, stateBlob (R"({"cfg":{"body":5}})"));
    EXPECT_EQ (e.cfg.body, "great");

    for (const char* notObject : { "5", "[1,2]", "\"text\"", "null" })
    {
        restore (p, stateBlob (notObject));
        EXPECT_EQ (e.cfg.body, "great") << notObject;
        EXPECT_TRUE (Access::cfg (p).isVoid()) << notObject;
    }
    Access::waitForCalibration (p);
}

TEST (SavedState, NonAsciiTextComesBackByteForByte)
{
    const std::string text = u8R"({"name":"Tambour \u00e0 l'\u00e9t\u00e9 \u2014 \U0001F941","cfg":{"body":"war"}})";
    RumbardProcessor p;
    restore (p, stateBlob (text, 1));
    EXPECT_EQ (savedState (p), stateBlob (text, 1));
    EXPECT_EQ (Access::stateJson (p).toStdString(), text);
    Access::waitForCalibration (p);
}

// A blob from elsewhere whose text is not UTF-8: each stray byte is kept as U+FFFD, so the text
// stays readable (its configuration applies) and every later use of it stays within the string.
TEST (SavedState, TextThatIsNotUtf8IsReadWithReplacementCharacters)
{
    RumbardProcessor p;
    const std::string text = "{\"name\":\"Caf\xe9 \xf0\x9f\",\"cfg\":{\"body\":\"war\"},\"roomSize\":3}\xc3";
    restore (p, stateBlob (text, 1));
    EXPECT_EQ (Access::stateJson (p).toStdString(),
               "{\"name\":\"Caf\xef\xbf\xbd "
               "\xef\xbf\xbd\xef\xbf\xbd\",\"cfg\":{\"body\":\"war\"},\"roomSize\":3}\xef\xbf\xbd");
    EXPECT_EQ (Access::engine (p).cfg.body, "war");
    EXPECT_EQ (Access::roomSize (p), 3.0);
    Access::waitForCalibration (p);
}

TEST (SavedState, DeeplyNestedTextIsStoredButNotParsed)
{
    RumbardProcessor p;
    const std::string deep = std::string (2000000, '[');
    restore (p, stateBlob (deep));
    EXPECT_EQ ((size_t) Access::stateJson (p).length(), deep.size());
    EXPECT_EQ (Access::engine (p).cfg.body, "great");
    EXPECT_EQ (Access::stateVersion (p), 2);
    Access::waitForCalibration (p);
}
