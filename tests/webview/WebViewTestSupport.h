#pragma once

#include "WebBrowserComponent.h"

#include <functional>
#include <optional>
#include <vector>

namespace hm::test
{
    /** Runs the message loop until the condition holds or the time is up. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 15000);

    /** Evaluates a script and waits for its outcome. */
    std::optional<WebBrowserComponent::EvaluationResult> evaluate (WebBrowserComponent& browser,
                                                                   const juce::String& script, int timeoutMs = 10000);

    /** The script's value as JSON text, or "error: ..." . */
    juce::String evaluateToJson (WebBrowserComponent& browser, const juce::String& script);

    /** A top-level window on the X display whose whole area is one web view, as in the editor. */
    class TestWindow : public juce::Component
    {
    public:
        explicit TestWindow (const WebBrowserComponent::Options& options, int width = 800, int height = 600);
        ~TestWindow() override;

        WebBrowserComponent& browser() { return *view; }
        void resized() override;
        void paint (juce::Graphics& g) override;
        void closeBrowser();

    private:
        std::unique_ptr<WebBrowserComponent> view;
    };

    bool processExists (int pid);
    std::vector<int> childProcessesOf (int pid);
    long residentKilobytes (int pid);

    /** Resident memory with shared pages split among the processes that share them. */
    long proportionalKilobytes (int pid);

    /** Saves the X root window (everything on the virtual screen) as a PNG file. */
    bool saveScreenshot (const juce::File& file);

    /** The folder of the test program (build output), for pictures and scratch files. */
    juce::File outputFolder();
} // namespace hm::test
