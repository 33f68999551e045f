// The editor inside a host's window that the host hides, as Ardour hides a closed plug-in window:
// the page gets no animation frames while hidden but still hears every batch, and once shown its
// next frames draw the engine as it is then: a drum struck while hidden rings, and one that died
// away while hidden is at rest once the one ring of its strokes has run.

#include <EditorAccess.h>
#include <WindowTestSupport.h>

#include <gtest/gtest.h>
#include <WindowHider.h>

using namespace editortest;

namespace
{
juce::String page (RumbardEditor& e, const juce::String& expression)
{
    return evaluateToJson (EditorView::browser (e), expression);
}

// Renders the engine for a while, in the blocks a host sends.
void render (RumbardProcessor& p, double seconds, const juce::MidiMessage& first = {})
{
    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < (int) (seconds * 48000 / 256); ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0 && first.getRawDataSize() > 0)
            midi.addEvent (first, 0);
        p.processBlock (buffer, midi);
    }
}

// What the drum's canvas shows, as a number: equal numbers, equal pictures.
const char* pictureHash = "(() => { const d = cvg.getImageData(0, 0, cv.width, cv.height).data; let h = 0;"
                          " for (let i = 0; i < d.length; i++) h = (Math.imul(h, 31) + d[i]) | 0; return h; })()";

const char* countFrames = "window.__frames = 0; (function f() { __frames++; requestAnimationFrame(f); })(); true";

// Runs the message loop for that long (the shared code is built without modal loops).
void letTimePass (int ms)
{
    waitUntil ([] { return false; }, ms);
}

int frames (RumbardEditor& e)
{
    return page (e, "window.__frames").getIntValue();
}

// Waits for a few animation frames of a shown page, so that what it shows is drawn from now on.
bool framesDrawn (RumbardEditor& e)
{
    const auto before = frames (e);
    return waitUntil ([&] { return frames (e) > before + 3; }, 5000);
}
} // namespace

TEST (EditorHidden, DrawsNothingWhileHiddenAndTheEngineAsItIsOnceShown)
{
    RumbardProcessor p;
    p.prepareToPlay (48000, 256);
    std::unique_ptr<juce::AudioProcessorEditor> owner (p.createEditor());
    owner->addToDesktop (0);
    owner->setVisible (true);
    auto& editor = dynamic_cast<RumbardEditor&> (*owner);
    ASSERT_TRUE (waitUntil ([&] { return EditorView::pageReady (editor); }))
        << EditorView::browser (editor).getStatusMessage();

    hm::test::WindowHider host;
    ASSERT_NE (host.display, nullptr);
    ASSERT_EQ (page (editor, countFrames), "true");
    ASSERT_TRUE (framesDrawn (editor));
    // The drum at rest, as the page shows it once a stroke has died away.
    render (p, 0.1, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    juce::Thread::sleep (100);
    render (p, 8.0);
    ASSERT_TRUE (
        waitUntil ([&] { return page (editor, "state.frame.hits") == juce::String (Access::engine (p).hits); }));
    letTimePass (4000);
    ASSERT_TRUE (framesDrawn (editor));
    const auto still = page (editor, pictureHash);

    for (const bool diesAway : { false, true })
    {
        SCOPED_TRACE (diesAway ? "a stroke that died away while hidden" : "a stroke still ringing");
        host.setShown (editor, false);
        ASSERT_TRUE (waitUntil ([&] { return page (editor, "document.visibilityState") == "\"hidden\""; }, 1000))
            << "hidden within a second of the host hiding its window";
        const auto stopped = frames (editor);

        // The batches go on: the page keeps up with the engine while nobody sees it.
        const int hits = Access::engine (p).hits;
        render (p, 0.1, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
        ASSERT_EQ (Access::engine (p).hits, hits + 1);
        ASSERT_TRUE (waitUntil ([&] { return page (editor, "state.frame.hits") == juce::String (hits + 1); }, 5000))
            << "the page hears the batches while hidden";
        if (diesAway)
        {
            render (p, 8.0);
            letTimePass (4000);
        }
        EXPECT_LE (frames (editor), stopped + 1) << "a hidden page gets no animation frames";

        host.setShown (editor, true);
        ASSERT_TRUE (waitUntil ([&] { return page (editor, "document.visibilityState") == "\"visible\""; }, 1000));
        ASSERT_TRUE (framesDrawn (editor));
        // The strokes made while hidden send out their one ring, which runs for 0.625 s; the head
        // shows the ripples of the engine as it is now.
        if (diesAway)
            EXPECT_TRUE (waitUntil ([&] { return page (editor, pictureHash) == still; }, 1500))
                << "the drum is drawn at rest, as it is now";
        else
            EXPECT_NE (page (editor, pictureHash), still) << "the drum is drawn ringing, as it is now";
        render (p, 8.0);
        letTimePass (4000);
    }

    owner.reset();
    Access::waitForCalibration (p);
}
