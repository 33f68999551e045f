/*
 * Unit tests of the value readers: numberOr turns any var into a double or the given fallback,
 * configFromVar builds a drum configuration from a parsed JSON object and keeps defaults for
 * fields it cannot use, and parseStateText returns a void var for text it cannot parse.
 */
#include <EngineTables.h>
#include <VarReaders.h>
#include <gtest/gtest.h>

#include <cmath>

using hm::configFromVar;
using hm::numberOr;

TEST (NumberOr, ReadsEveryKindOfValue)
{
    juce::Array<juce::var> list { 1, 2 };
    auto* object = new juce::DynamicObject();
    object->setProperty ("a", 1);

    struct Case
    {
        juce::var v;
        double expected;
    };
    // Numbers and booleans convert directly, and strings are read as a leading number, so "
    // -1.5e2xyz" skips the spaces, stops at x and gives -150, while a string with no number gives
    // 0, not the fallback; void, undefined, arrays, objects and binary data give the fallback -7.
    const Case cases[] = {
        { 3, 3.0 },
        { (juce::int64) 1 << 40, 1099511627776.0 },
        { 2.5, 2.5 },
        { true, 1.0 },
        { false, 0.0 },
        { "2", 2.0 },
        { "  -1.5e2xyz", -150.0 },
        { "abc", 0.0 },
        { "", 0.0 },
        { juce::var(), -7.0 },
        { juce::var::undefined(), -7.0 },
        { juce::var (list), -7.0 },
        { juce::var (object), -7.0 },
        { juce::var (juce::MemoryBlock (4)), -7.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (numberOr (c.v, -7.0), c.expected) << c.v.toString();

    // NaN never compares equal to itself, so the NaN strings are checked with isnan rather than
    // EXPECT_EQ.
    EXPECT_TRUE (std::isnan (numberOr ("nan", 0)));
    EXPECT_TRUE (std::isnan (numberOr ("NaN", 0)));
    EXPECT_EQ (numberOr ("inf", 0), HUGE_VAL);
    EXPECT_EQ (numberOr ("-Inf", 0), -HUGE_VAL);
}

TEST (ConfigFromVar, TakesStringsAndNumbersElseDefaults)
{
    const auto war = configFromVar (juce::JSON::parse (R"({"body":"war","size":"40"})"));
    EXPECT_EQ (war.body, "war");
    EXPECT_EQ (war.skin, "cowhide");
    EXPECT_EQ (war.surface, "oak");
    EXPECT_EQ (war.beater, "stick");
    EXPECT_EQ (war.size, 40.0);

    // A name that is not a string keeps its default, and a size that does not read as a number,
    // here an object, keeps 36.
    const auto wrongTypes = configFromVar (juce::JSON::parse (R"({"body":5,"skin":null,"beater":["felt"],"size":{}})"));
    EXPECT_EQ (wrongTypes.body, "great");
    EXPECT_EQ (wrongTypes.skin, "cowhide");
    EXPECT_EQ (wrongTypes.beater, "stick");
    EXPECT_EQ (wrongTypes.size, 36.0);

    // Unknown and empty names pass through: the engine applies its own fallback rows.
    const auto unknown = configFromVar (juce::JSON::parse (R"({"body":"","skin":"dragon","size":true})"));
    EXPECT_EQ (unknown.body, "");
    EXPECT_EQ (unknown.skin, "dragon");
    EXPECT_EQ (unknown.size, 1.0);

    // A var that is not an object, a JSON array included, gives the whole default configuration.
    for (const auto& notObject : { juce::var(), juce::var (3), juce::var ("cfg"), juce::JSON::parse ("[1]") })
    {
        const auto c = configFromVar (notObject);
        EXPECT_EQ (c.body, DEFAULT_CFG.body);
        EXPECT_EQ (c.size, DEFAULT_CFG.size);
    }
}

TEST (ConfigFromVar, KeepsNonAsciiNamesAsUtf8)
{
    const auto c =
        configFromVar (juce::JSON::parse (juce::String::fromUTF8 (u8"{\"body\":\"grande caisse \u00e9t\u00e9\"}")));
    // The body is compared as raw UTF-8 bytes in a std::string, so any loss or re-encoding of the
    // accented characters fails the test.
    EXPECT_EQ (c.body, std::string (u8"grande caisse \u00e9t\u00e9"));
}

TEST (ParseStateText, ParsesStatesAndRefusesAbsurdNesting)
{
    EXPECT_TRUE (hm::parseStateText (R"({"cfg":{"body":"war"},"user":[[1,[2]],"[[[["]})").isObject());
    EXPECT_TRUE (hm::parseStateText ("").isVoid());
    // Text cut off mid-object gives a void var, not a partial object.
    EXPECT_TRUE (hm::parseStateText ("{\"cfg\":").isVoid());

    // A text nested a million levels deep would overflow the reader's stack.
    const auto deep = juce::String::repeatedString ("[", 1000000) + juce::String::repeatedString ("]", 1000000);
    EXPECT_TRUE (hm::parseStateText (deep).isVoid());
    const auto brackets = "{\"name\":\"" + juce::String::repeatedString ("[", 5000) + "\"}";
    EXPECT_TRUE (hm::parseStateText (brackets).isObject()); // brackets inside a string do not nest
}
