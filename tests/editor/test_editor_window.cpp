// The editor's real web view with the instrument page and its bridge: the page starts on its
// first preset and keeps its snapshot in the saved state, its pads play the engine, the plug-in's
// frames, level and mod-wheel echoes reach it, a restored state reloads it onto the stored sound,
// and closing ends the helper with its WebKit processes; a second editor then works as the first did.

#include <EditorAccess.h>
#include <WindowTestSupport.h>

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

RumbardEditor& asEditor (std::unique_ptr<juce::AudioProcessorEditor>& e)
{
    return dynamic_cast<RumbardEditor&> (*e);
}

juce::String page (RumbardEditor& e, const juce::String& expression)
{
    return evaluateToJson (EditorView::browser (e), expression);
}

bool waitForPage (RumbardEditor& e, const juce::String& expression, const juce::String& json)
{
    return waitUntil ([&] { return page (e, expression) == json; });
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// Renders one block, with the given MIDI at its first sample.
void render (RumbardProcessor& p, const juce::MidiMessage& m = {})
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    if (m.getRawDataSize() > 0 && ! m.isSysEx())
        midi.addEvent (m, 0);
    p.processBlock (buffer, midi);
}

const char* pressFirstPad =
    "(() => { const pad = document.querySelector('.pad'); const r = pad.getBoundingClientRect();"
    " pad.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerId: 1,"
    " clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 })); return pad.textContent; })()";

// A stored sound as the page would have saved it: a saved frame drum selected, edited, with its own title.
const char* restoredSnapshot =
    R"({"cfg":{"body":"frame","skin":"goat","surface":"oak","beater":"hand","size":16},)"
    R"("params":{"crack":0.2,"pos":0.4},"sel":{"user":true,"i":0},"edited":true,)"
    R"("name":"caf\u00e9 </script><!--<script> \ud83e\udd41",)"
    R"("user":"[{\"name\":\"Sauv\u00e9\",\"c\":{\"body\":\"frame\",\"skin\":\"goat\",\"beater\":\"hand\",\"size\":16},\"s\":{\"crack\":0.2}}]"})";
} // namespace

TEST (EditorWindow, PagePlaysKeepsItsSnapshotReloadsAndReopens)
{
    RumbardProcessor p;
    ASSERT_TRUE (p.hasEditor());
    p.prepareToPlay (48000, 256);

    auto owner = openEditor (p);
    auto& editor = asEditor (owner);
    EXPECT_EQ (editor.getWidth(), 1400);
    EXPECT_EQ (editor.getHeight(), 900);

    // The page loads on its first preset, starts its sound through the bridge and, once booted,
    // stores its first snapshot in the plug-in.
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); }))
        << EditorView::browser (editor).getStatusMessage();
    ASSERT_TRUE (waitUntil ([&] { return Access::hasPageSnapshot (p); }));
    const auto first = savedState (p);
    EXPECT_TRUE (contains (first, R"("name": "Great Drum")")) << first;
    EXPECT_TRUE (contains (first, R"("sel": {"user": false, "i": 0})")) << first;
    EXPECT_TRUE (contains (first, R"("edited": false)")) << first;
    EXPECT_TRUE (contains (first, R"("roomSize": 2.6)")) << first;
    EXPECT_EQ (page (editor, "document.getElementById('midiStatus').textContent"), "\"MIDI comes from the host.\"");
    EXPECT_EQ (page (editor, "document.getElementById('start').style.display"), "\"none\"");
    EXPECT_EQ (page (editor, "IN_DAW"), "true");
    EXPECT_EQ (page (editor, "ctx.sampleRate"), "48000");

    // A pad press plays the native engine; its frames, and the level of what it renders, come back.
    const int hits = Access::engine (p).hits;
    page (editor, pressFirstPad);
    ASSERT_TRUE (waitUntil ([&] { return Access::engine (p).hits == hits + 1; }));
    EXPECT_TRUE (waitForPage (editor, "state.frame.hits", juce::String (hits + 1)));
    EXPECT_TRUE (waitForPage (editor, "state.layout !== null", "true"));
    // Each batch carries the peak since the one before, so the drum keeps sounding while the page is read.
    EXPECT_TRUE (waitUntil (
        [&]
        {
            render (p);
            render (p);
            return page (editor,
                         "(() => { const a = new Float32Array(2); analyser.getFloatTimeDomainData(a);"
                         " return a[0] > 0.01 && a[1] === -a[0]; })()")
                == "true";
        }));

    // The mod wheel moves the page's Position control, and the snapshot follows.
    const double pos = 80 / 127.0 * 0.95;
    render (p, juce::MidiMessage::controllerEvent (1, 1, 80));
    const auto posText = juce::String (pos, 15);
    ASSERT_TRUE (waitForPage (editor, "Math.abs(state.params.pos - " + posText + ") < 1e-12", "true"));
    EXPECT_EQ (page (editor, "Math.abs(ctlEls.pos.input.value - " + posText + ") < 0.011"), "true");
    EXPECT_TRUE (waitUntil ([&] { return ! contains (savedState (p), R"("pos": 0.15)"); }));

    // Text for the clipboard; without "text" the clipboard is emptied.
    page (editor, "window.__JUCE__.backend.emitEvent('toPlugin', { type: 'copy', text: 'Tr\\u00e9s' })");
    EXPECT_TRUE (waitUntil (
        [] { return juce::SystemClipboard::getTextFromClipboard() == juce::String::fromUTF8 ("Tr\xc3\xa9s"); }));
    page (editor, "window.__JUCE__.backend.emitEvent('toPlugin', { type: 'copy' })");
    EXPECT_TRUE (waitUntil ([] { return juce::SystemClipboard::getTextFromClipboard().isEmpty(); }));

    // A restored state reloads the page onto the stored sound: its saved sounds, selection,
    // controls, title and edited marker; the page then stores a snapshot of its own again.
    restore (p, stateBlob (restoredSnapshot, 1));
    ASSERT_TRUE (waitForPage (editor, "userPresets.length > 0 && userPresets[0].name", "\"Sauv\\u00e9\""));
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); }));
    EXPECT_TRUE (waitForPage (editor, "document.getElementById('preName').textContent",
                              "\"caf\\u00e9 </script><!--<script> \\ud83e\\udd41\""));
    EXPECT_EQ (page (editor, "JSON.stringify(state.sel)"), "\"{\\\"user\\\":true,\\\"i\\\":0}\"");
    EXPECT_EQ (page (editor, "state.edited && !document.getElementById('edited').hidden"), "true");
    EXPECT_EQ (page (editor, "state.cfg.body + ' ' + state.params.crack + ' ' + state.params.pos"),
               "\"frame 0.2 0.4\"");
    EXPECT_TRUE (waitUntil ([&] { return contains (savedState (p), R"("roomSize")"); }));
    const auto restored = savedState (p);
    EXPECT_TRUE (contains (restored, R"("sel": {"user": true, "i": 0})")) << restored;
    EXPECT_TRUE (contains (restored, R"(Sauv\u00e9)")) << restored;

    // Closing ends the helper and its WebKit processes.
    const int helper = EditorView::browser (editor).getHelperProcessId();
    ASSERT_GT (helper, 0);
    auto children = descendantsOf (helper);
    owner.reset();
    EXPECT_TRUE (waitUntil (
        [&]
        {
            if (processExists (helper))
                return false;
            for (auto pid : children)
                if (processExists (pid))
                    return false;
            return true;
        },
        20000));

    // A new editor starts from the last snapshot, with its saved sound.
    auto again = openEditor (p);
    auto& second = asEditor (again);
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (second); }))
        << EditorView::browser (second).getStatusMessage();
    EXPECT_TRUE (waitForPage (second, "userPresets.length === 1 && state.cfg.body", "\"frame\""));
    EXPECT_EQ (page (second, "document.getElementById('preName').textContent"),
               "\"caf\\u00e9 </script><!--<script> \\ud83e\\udd41\"");
    again.reset();
    Access::waitForCalibration (p);
}
