#pragma once

#include <EditorAccess.h>

#include <memory>

namespace editorlife
{
// An editor shown the way a host shows it: straight on the desktop (a plug-in view), or as the
// content of a window of its own (the standalone application, or a host's window).
struct ShownEditor
{
    ShownEditor (RumbardProcessor& p, bool inWindow)
    {
        editor.reset (p.createEditorIfNeeded());
        if (inWindow)
        {
            window = std::make_unique<juce::DocumentWindow> ("Rumbard Drums", juce::Colours::black, 0);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }
        else
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
    }

    // Hosts delete the editor first, then whatever held it.
    void close()
    {
        editor.reset();
        window.reset();
    }

    RumbardEditor& get() { return dynamic_cast<RumbardEditor&> (*editor); }
    hm::WebBrowserComponent& browser() { return EditorView::browser (get()); }
    bool pageReady() { return EditorView::pageReady (get()); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace editorlife
