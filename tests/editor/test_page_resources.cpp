// The resource provider: which paths give which document, and the settings script put into the
// page for each processor state.

#include <EditorAccess.h>

#include <PageResources.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
std::string fileText (const char* name)
{
    std::ifstream in (std::string (RUMBARD_WEB_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string defaultScript =
    R"(<script>window.__HM__ = { sr: 48000, userKey: "rumbard.user", saved: null };</script><script src="bridge.js"></script>)";

// The text between "saved: " and " };</script>" of a served page.
std::string savedPart (const std::string& page)
{
    auto from = page.find ("saved: ");
    auto to = page.find (" };</script>", from);
    return page.substr (from + 7, to - from - 7);
}
} // namespace

TEST (PageResources, PathsChooseTheDocument)
{
    using R = hm::PageResource;
    const std::pair<const char*, R> cases[] = {
        { "/", R::page },
        { "", R::page },
        { "/index.html", R::page },
        { "/index.html?x=1", R::page },
        { "index.html", R::page },
        { "/?a/b", R::page },
        { "/a/b/bridge.js?v=2", R::bridge },
        { "bridge.js", R::bridge },
        { "/Index.html", R::none },
        { "/bridge.JS", R::none },
        { "/favicon.ico", R::none },
        { "/bridge.js/", R::page },
        { "/index.html.map", R::none },
        { "/../etc/passwd", R::none },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (hm::resourceForPath (path), expected) << path;
}

TEST (PageResources, SettingsScriptWithTheDefaults)
{
    EXPECT_EQ (hm::makeSettingsScript (48000.0, "{\"a\": 1}", false).toStdString(), defaultScript);
}

TEST (PageResources, SampleRatesAreWrittenAsIntegers)
{
    const std::pair<double, const char*> cases[] = {
        { 44100.0, "sr: 44100," },   { 48000.0, "sr: 48000," }, { 96000.0, "sr: 96000," },
        { 192000.0, "sr: 192000," }, { 22050.0, "sr: 22050," },
    };
    for (const auto& [sr, expected] : cases)
        EXPECT_NE (hm::makeSettingsScript (sr, {}, false).indexOf (expected), -1) << sr;
}

TEST (PageResources, SnapshotIsReadAndWrittenAgain)
{
    const std::string deep = std::string (5000, '[') + std::string (5000, ']');
    const std::pair<const char*, const char*> cases[] = {
        // Written again on one line with JUCE's spacing.
        { R"({"cfg":{"size":30},"name":"A"})", R"({"cfg": {"size": 30}, "name": "A"})" },
        // Not JSON, or empty: null.
        { "{not json", "null" },
        { "", "null" },
        // A closing script tag and a comment opener cannot end or change the script element.
        { R"({"name":"</script><b>"})", R"({"name": "<\/script><b>"})" },
        { R"({"name":"<!--<script>"})", R"({"name": "\u003c!--<script>"})" },
        // Nesting deeper than any state: null, without recursing through it.
        { deep.c_str(), "null" },
    };
    for (const auto& [stored, saved] : cases)
    {
        auto script = hm::makeSettingsScript (48000.0, juce::String::fromUTF8 (stored), true).toStdString();
        EXPECT_EQ (savedPart (script), saved) << stored;
    }
}

TEST (PageResources, NonAsciiNamesReachThePageUnchanged)
{
    // Accented letters, CJK and a character beyond the basic plane (a surrogate pair in the page).
    const char* name = "Tr\xc3\xa9s gro\xc3\x9f \xe5\xa4\xaa\xe9\xbc\x93 \xf0\x9f\xa5\x81";
    auto stored = juce::String::fromUTF8 ((std::string (R"({"name":")") + name + "\"}").c_str());
    auto script = hm::makeSettingsScript (48000.0, stored, true).toStdString();

    // JUCE writes them as \u escapes (UTF-16, so the last one as a surrogate pair), which the
    // page's script reads as the same characters.
    EXPECT_EQ (savedPart (script), R"({"name": "Tr\u00e9s gro\u00df \u592a\u9f13 \ud83e\udd41"})");
}

TEST (PageResources, InjectionFollowsTheFirstHeadTag)
{
    EXPECT_EQ (hm::injectSettings ("<html>\n<head><head>x", "S"), "<html>\n<head>S<head>x");
    EXPECT_EQ (hm::injectSettings ("<HEAD>x", "S"), "S<HEAD>x");
    EXPECT_EQ (hm::injectSettings ("", "S"), "S");
}

TEST (PageResources, ProviderServesTheCompiledDocuments)
{
    RumbardProcessor p;
    RumbardEditor editor (p);

    auto bridge = EditorView::serve (editor, "/bridge.js");
    ASSERT_TRUE (bridge.has_value());
    EXPECT_EQ (bridge->mimeType, "text/javascript");
    EXPECT_EQ (textOf (*bridge), fileText ("bridge.js"));

    auto page = EditorView::serve (editor, "/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");

    // The page byte for byte, with the settings right after its first "<head>".
    auto html = fileText ("index.html");
    auto at = html.find ("<head>");
    ASSERT_NE (at, std::string::npos);
    EXPECT_EQ (textOf (*page), html.substr (0, at + 6) + defaultScript + html.substr (at + 6));

    for (auto* path : { "/favicon.ico", "/Index.html", "/bridge.JS", "/index.htm" })
        EXPECT_FALSE (EditorView::serve (editor, path).has_value()) << path;
}

TEST (PageResources, SnapshotReachesThePageOnlyWithItsFlag)
{
    RumbardProcessor p;
    RumbardEditor editor (p);
    auto saved = [&] { return savedPart (textOf (*EditorView::serve (editor, "/index.html?x=1"))); };

    // A new instance: the page has never sent a snapshot.
    EXPECT_EQ (saved(), "null");

    // A restored blob without the flag keeps the page on null, with the flag it gets the text.
    restore (p, stateBlob (R"({"cfg":{"body":"war"},"name":"x"})", 0));
    EXPECT_EQ (saved(), "null");
    restore (p, stateBlob (R"({"cfg":{"body":"war"},"name":"x"})", 1));
    EXPECT_EQ (saved(), R"({"cfg": {"body": "war"}, "name": "x"})");

    // A snapshot from the page, with a name that would close the script element.
    EditorView::message (editor, json (R"({"type":"snap","s":{"name":"a</script>b \u00e9"}})"));
    EXPECT_EQ (saved(), R"({"name": "a<\/script>b \u00e9"})");

    // The page takes the host's sample rate as it is at each load.
    p.prepareToPlay (44100.0, 512);
    EXPECT_NE (textOf (*EditorView::serve (editor, "/")).find ("window.__HM__ = { sr: 44100, "), std::string::npos);
    Access::waitForCalibration (p);
}
