// The stored snapshot as it goes into the served page. Each input is stored twice: as the text of
// a restored blob with the snapshot flag (any bytes), and, when it is UTF-8 JSON, as the value of a
// page "snap" message. After each, the page served for "/" must be UTF-8, equal the compiled page
// around one injected settings script, that script must be one element (nothing in it can end it
// or open a comment), and its saved value must read back as the stored snapshot.

#include "FuzzSupport.h"

#include <PageJson.h>
#include <VarReaders.h>
#include <WebResources.h>

#include <cstring>

namespace
{
const std::string SCRIPT_HEAD = "<script>window.__HM__ = ";
const std::string SETTINGS_HEAD = "{ sr: 48000, userKey: \"rumbard.user\", saved: ";
const std::string SETTINGS_TAIL = " };";
const std::string SCRIPT_TAIL = "</script><script src=\"bridge.js\"></script>";

RumbardProcessor* processor = nullptr;

bool startsWith (const std::string& s, const std::string& head)
{
    return s.compare (0, head.size(), head) == 0;
}

bool endsWith (const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lowerCase (std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

// The value the page should see: the stored text read and written as the provider does.
juce::String expectedSaved (RumbardProcessor& p)
{
    if (! Access::hasPageSnapshot (p))
        return "null";
    return juce::JSON::toString (hm::parseStateText (Access::stateJson (p)), true);
}

void checkServedPage (RumbardEditor& editor, RumbardProcessor& p)
{
    const auto resource = EditorView::serve (editor, "/");
    fuzz::check (resource.has_value() && resource->mimeType == "text/html", "the page was not served as HTML");
    const auto page = textOf (*resource);
    fuzz::check (fuzz::isValidUtf8 ((const std::uint8_t*) page.data(), page.size()), "the page is not UTF-8");

    // The compiled page, cut right after its first <head>, must stand on both sides unchanged.
    const std::string original (hm::webresources::indexHtml, hm::webresources::indexHtmlSize);
    const auto head = original.find ("<head>");
    const size_t cut = head == std::string::npos ? 0 : head + 6;
    const size_t rest = original.size() - cut;
    fuzz::check (page.size() >= original.size(), "the page is shorter than the compiled page");
    fuzz::check (page.compare (0, cut, original, 0, cut) == 0, "the page before the settings changed");
    fuzz::check (page.compare (page.size() - rest, rest, original, cut, rest) == 0,
                 "the page after the settings changed");

    const auto injected = page.substr (cut, page.size() - rest - cut);
    fuzz::check (startsWith (injected, SCRIPT_HEAD) && endsWith (injected, SCRIPT_TAIL),
                 "the settings script is not where it belongs");
    const auto script = injected.substr (SCRIPT_HEAD.size(), injected.size() - SCRIPT_HEAD.size() - SCRIPT_TAIL.size());
    fuzz::check (lowerCase (script).find ("</script") == std::string::npos, "the snapshot can end the settings script");
    fuzz::check (script.find ("<!--") == std::string::npos, "the snapshot opens a comment in the settings script");

    fuzz::check (startsWith (script, SETTINGS_HEAD) && endsWith (script, SETTINGS_TAIL),
                 "the settings object is malformed");
    const auto saved =
        script.substr (SETTINGS_HEAD.size(), script.size() - SETTINGS_HEAD.size() - SETTINGS_TAIL.size());

    // In a list, so that any JSON value (also a bare number or null) reads as one.
    juce::var list;
    const auto read = juce::JSON::parse ("[" + juce::String::fromUTF8 (saved.data(), (int) saved.size()) + "]", list);
    fuzz::check (read.wasOk() && list.size() == 1, "the saved value is not one JSON value");
    if (juce::JSON::toString (list[0], true) != expectedSaved (p))
        fuzz::fail ("the page reads another snapshot than the stored one: " + saved.substr (0, 200));
}

void storeAndCheck (RumbardProcessor& p, const std::uint8_t* data, size_t size)
{
    RumbardEditor editor { p };

    const std::string bytes ((const char*) data, size);
    restore (p, stateBlob (bytes, 1));
    Access::calibPool (p).removeAllJobs (false, 0); // the restore's calibration (see FuzzSupport.cpp)
    checkServedPage (editor, p);

    // A page message is UTF-8 text, as the browser engine writes it.
    if (! fuzz::isValidUtf8 (data, size))
        return;
    if (const auto value = hm::web::parsePageJson (juce::String::fromUTF8 ((const char*) data, (int) size)))
    {
        juce::DynamicObject::Ptr snap (new juce::DynamicObject());
        snap->setProperty ("type", "snap");
        snap->setProperty ("s", *value);
        EditorView::message (editor, juce::var (snap.get()));
        checkServedPage (editor, p);
    }
}

void warmUp (RumbardProcessor& p)
{
    const char* snapshot = R"({"cfg":{"body":"great"},"name":"</script><!--","user":[{"name":"\u00e9"}]})";
    storeAndCheck (p, (const std::uint8_t*) snapshot, strlen (snapshot));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = &fuzz::start (warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (fuzz::overflowsJuceNumberReader (data, size))
        return 0;
    // Every input replaces the stored text and flag, so no reset is needed between inputs.
    storeAndCheck (*processor, data, size);
    return 0;
}
