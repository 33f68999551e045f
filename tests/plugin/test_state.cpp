/*
 * Checks how RumbardProcessor saves and restores its state through the savedState, restore and
 * stateBlob helpers. As the literal blobs show, a blob is "HM1", a zero byte, the JSON text, a
 * zero byte and a flag byte marking a page snapshot. A blob is refused whole when the magic or
 * framing is wrong or the text is not a JSON object. An accepted one replaces the stored text,
 * raises the state version, and applies cfg, roomSize and params by their own rules. Further tests
 * cover text that is not ASCII, not UTF-8, or nested too deep.
 */
#include <ProcessorAccess.h>

#include <Calibration.h>
#include <EngineTables.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
const std::string DEFAULT_TEXT = RumbardGlue::DEFAULT_STATE_JSON;
} // namespace

TEST (SavedState, DefaultBlobIs125Bytes)
{
    RumbardProcessor p;
    const auto blob = savedState (p);
    // 119 bytes of text plus six of framing give 125; a new processor saves flag 0.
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

    // Restoring the same blob still counts as a restore: the versions and generation each rise by
    // one though nothing else changes.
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
    // A first restore moves off the defaults, to roomSize 4 and body war, so a rejected blob that
    // reset anything would show.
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
    // A null pointer with a size, and a negative size, are refused the same way.
    p.setStateInformation (nullptr, 10);
    p.setStateInformation (before.data(), -5);

    EXPECT_EQ (savedState (p), before);
    EXPECT_EQ (Access::stateVersion (p), 2);
    EXPECT_EQ (Access::engine (p).version, version);
    EXPECT_EQ (Access::calibGeneration (p), generation);
    EXPECT_EQ (Access::roomSize (p), 4.0);
}

TEST (SavedState, MagicOnlyBlobsRestoreTheDefaultDrum)
{
    for (const std::string blob : { std::string ("HM1", 3), std::string ("HM1\0", 4) })
    {
        RumbardProcessor p;
        restore (p, stateBlob (R"({"roomSize":3,"params":{"room":0.5,"tension":2}})", 1));
        restore (p, blob);
        // Empty text restores the default drum: the stored JSON is empty and cfg void, so the
        // engine's body is DEFAULT_CFG's.
        EXPECT_EQ (Access::stateJson (p), juce::String());
        EXPECT_FALSE (Access::hasPageSnapshot (p));
        EXPECT_TRUE (Access::cfg (p).isVoid());
        EXPECT_EQ (Access::engine (p).cfg.body, DEFAULT_CFG.body);
        // roomSize, wet and the parameters stay as they were
        EXPECT_EQ (Access::roomSize (p), 3.0);
        EXPECT_EQ (Access::wet (p), (float) (0.5 * 0.9));
        EXPECT_EQ (Access::engine (p).params.tension, 2.0);
        // stateVersion starts at 1 and each accepted restore adds one: two so far make 3, and the
        // round trip below makes 4.
        EXPECT_EQ (Access::stateVersion (p), 3);
        // and what it saves then restores to itself
        const auto saved = savedState (p);
        restore (p, saved);
        EXPECT_EQ (savedState (p), saved);
        EXPECT_EQ (Access::stateVersion (p), 4);
        Access::waitForCalibration (p);
    }
}

// A blob with the magic whose snapshot is no object (cut short, damaged, or some other value) is
// refused as a whole, as one without the magic is: the drum, the page's saved sounds inside the
// snapshot and every counter stay.
TEST (SavedState, SnapshotsThatAreNoObjectChangeNothing)
{
    const std::string text =
        R"({"cfg":{"body":"frame","skin":"goat","beater":"hand","size":16},"roomSize":3.5,"params":{"room":0.5,"tension":2},"name":"Bendir","user":"[{\"name\":\"Bendir\"}]"})";
    const auto whole = stateBlob (text, 1);
    std::vector<std::pair<std::string, std::string>> refused;
    // Cuts at 5 bytes, at 40, at half and 3 short of the end; each leaves text that is refused.
    for (const size_t cut : { (size_t) 5, (size_t) 40, whole.size() / 2, whole.size() - 3 })
        refused.emplace_back ("cut at " + std::to_string (cut), whole.substr (0, cut));
    auto damaged = whole;
    damaged[10] = '\xb7'; // the colon after "cfg", a byte that is no character
    refused.emplace_back ("a damaged byte", damaged);
    damaged = whole;
    damaged[30] = '\0'; // the text ends there
    refused.emplace_back ("a zero byte", damaged);
    for (const char* notAnObject : { "36", "[1,2]", "[{\"cfg\":{}}]", "\"text\"", "null", "true", " ", "x{}" })
        refused.emplace_back (notAnObject, stateBlob (notAnObject, 1));
    // 300 nested arrays are refused for depth even though the brackets match.
    refused.emplace_back ("nested too deep", stateBlob (std::string (300, '[') + std::string (300, ']')));

    RumbardProcessor p;
    // The whole blob is accepted first; everything measured after it must survive every refused
    // blob.
    restore (p, whole);
    const auto& e = Access::engine (p);
    const auto before = savedState (p);
    const int version = e.version, generation = Access::calibGeneration (p), stateVersion = Access::stateVersion (p);
    const auto params = e.params;

    for (const auto& [name, blob] : refused)
    {
        restore (p, blob);
        EXPECT_EQ (savedState (p), before) << name;
        EXPECT_EQ (Access::stateVersion (p), stateVersion) << name;
        EXPECT_EQ (Access::calibGeneration (p), generation) << name;
        EXPECT_EQ (e.version, version) << name; // not configured again
        EXPECT_EQ (e.cfg.body, "frame") << name;
        EXPECT_EQ (Access::cfg (p)["body"].toString(), "frame") << name;
        EXPECT_EQ (Access::roomSize (p), 3.5) << name;
        EXPECT_EQ (Access::wet (p), 0.45f) << name;
        EXPECT_EQ (std::memcmp (&e.params, &params, sizeof (params)), 0) << name; // calib included
    }

    // A snapshot that parses is still taken, whatever it holds.
    restore (p, stateBlob ("{}"));
    EXPECT_EQ (Access::stateVersion (p), stateVersion + 1);
    // The empty object has no cfg, so the drum falls back to the default body great.
    EXPECT_EQ (Access::engine (p).cfg.body, "great");
    Access::waitForCalibration (p);
}

TEST (SavedState, AnyNonZeroFlagMeansPageSnapshot)
{
    RumbardProcessor p;
    restore (p, stateBlob ("{}", 7));
    EXPECT_TRUE (Access::hasPageSnapshot (p));
    // The flag is saved back as 1, not 7: only whether it was non-zero is kept.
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
    // roomSize is clamped to 0.4 to 5 and read leniently. A numeric string is parsed and true
    // reads as 1. Text that is no number and -inf land on 0.4, and 1e999 on 5, while null, an
    // array and "nan" give the default 2.6.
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
        // Each case starts from 4.2, so an absent roomSize, or a top-level array refused whole,
        // shows as 4.2 left in place.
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
    // room sets the wet level at 0.9 of its value and calib is ignored. A numeric string is parsed
    // and true is 1, null and an array give 0, and unknown keys are dropped.
    restore (
        p,
        stateBlob (
            R"({"params":{"room":0.5,"calib":3,"tension":"2","damp":true,"glide":null,"snare":[1],"nonsense":9}})"));
    EXPECT_EQ (Access::wet (p), (float) (0.5 * 0.9));
    EXPECT_EQ (Access::wet (p), 0.45f);
    EXPECT_EQ (e.params.calib, hm::measureCalibration (DEFAULT_CFG, 48000)); // only the calibration sets it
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
    // Only body and size are given, so the other cfg fields take their defaults; the size "40" is
    // parsed as a number.
    restore (p, stateBlob (R"({"cfg":{"body":"war","size":"40"}})"));
    auto& e = Access::engine (p);
    EXPECT_EQ (e.cfg.body, "war");
    EXPECT_EQ (e.cfg.skin, "cowhide");
    EXPECT_EQ (e.cfg.surface, "oak");
    EXPECT_EQ (e.cfg.beater, "stick");
    EXPECT_EQ (e.cfg.size, 40.0);
    EXPECT_EQ (Access::cfg (p)["body"].toString(), "war");

    // A body that is no string falls back to the default great.
    restore (p, stateBlob (R"({"cfg":{"body":5}})"));
    EXPECT_EQ (e.cfg.body, "great");

    // A cfg that is no object, even null, resets the drum to its defaults and leaves the stored
    // cfg without a dynamic object.
    for (const char* notObject : { R"({"cfg":5})", R"({"cfg":[1,2]})", R"({"cfg":"war"})", R"({"cfg":null})" })
    {
        restore (p, stateBlob (R"({"cfg":{"body":"war"}})"));
        restore (p, stateBlob (notObject));
        EXPECT_EQ (e.cfg.body, "great") << notObject;
        EXPECT_EQ (Access::cfg (p).getDynamicObject(), nullptr) << notObject;
    }
    Access::waitForCalibration (p);
}

TEST (SavedState, NonAsciiTextComesBackByteForByte)
{
    // Accented letters, an em dash and a four-byte character must come back unchanged in both the
    // saved blob and the stored text.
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
    // A lone 0xE9, a four-byte lead cut after two bytes and a trailing 0xC3 give four
    // replacements, one per stray byte, so the cut sequence yields two.
    const std::string text = "{\"name\":\"Caf\xe9 \xf0\x9f\",\"cfg\":{\"body\":\"war\"},\"roomSize\":3}\xc3";
    restore (p, stateBlob (text, 1));
    EXPECT_EQ (Access::stateJson (p).toStdString(),
               "{\"name\":\"Caf\xef\xbf\xbd "
               "\xef\xbf\xbd\xef\xbf\xbd\",\"cfg\":{\"body\":\"war\"},\"roomSize\":3}\xef\xbf\xbd");
    EXPECT_EQ (Access::engine (p).cfg.body, "war");
    EXPECT_EQ (Access::roomSize (p), 3.0);
    Access::waitForCalibration (p);
}

TEST (SavedState, DeeplyNestedTextIsRefusedWithoutParsing)
{
    RumbardProcessor p;
    // Two million unmatched brackets: the stored text, the default body and stateVersion 1 all
    // stay as built.
    const std::string deep = std::string (2000000, '[');
    restore (p, stateBlob (deep));
    EXPECT_EQ (Access::stateJson (p), juce::String (DEFAULT_TEXT));
    EXPECT_EQ (Access::engine (p).cfg.body, "great");
    EXPECT_EQ (Access::stateVersion (p), 1);
    Access::waitForCalibration (p);
}
