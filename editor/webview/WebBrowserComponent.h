#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace hm
{
    namespace web
    {
        class HelperProcess;
        class XConnection;
        class XEmbedSocket;
    } // namespace web

    /**
    A web view with native integration, in the shape of the JUCE 8 web browser component, for
    Linux: the page runs in a separate helper program (WebKitGTK) whose window is embedded here
    through XEmbed, so the process that owns this component loads no GTK or WebKit.

    Everything the page loads comes from the resource provider under getResourceProviderRoot();
    navigation anywhere else is refused. The page finds window.__JUCE__ with its backend
    (emitEvent, addEventListener, removeEventListener) and the initialisation data, whose values
    are arrays. Events the page emits reach the listeners given in the options with their payload
    as a juce::var; emitEventIfBrowserIsVisible sends events the other way.

    If the helper cannot start (not installed, no X display, no WebKitGTK) or ends while in use,
    the component says so in its own area; a new component starts a new helper.

    Every call, the provider and the listeners run on the message thread.
*/
    class WebBrowserComponent : public juce::Component, private juce::Timer
    {
    public:
        /** One answer of the resource provider. */
        struct Resource
        {
            std::vector<std::byte> data;
            juce::String mimeType;
        };

        /** Called with the requested path and its query ("/" for the root). */
        using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
        using NativeEventListener = std::function<void (const juce::var& payload)>;

        class Options
        {
        public:
            [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;

            /** Appends value to the array that the page finds as initialisationData[name]. */
            [[nodiscard]] Options withInitialisationData (juce::StringRef name, const juce::var& value) const;

            /** Without this, the page is unloaded while the component is hidden and reloaded when it
            shows again. */
            [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const;

            /** allowedOrigin, when given, is sent as Access-Control-Allow-Origin with every resource. */
            [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                        std::optional<juce::String> allowedOrigin = std::nullopt) const;

            [[nodiscard]] Options withEventListener (const juce::Identifier& eventId,
                                                     NativeEventListener listener) const;

            /** Keys that the page leaves alone (outside text fields, not taken by its listeners) do
            nothing in the page and go on to the components around this one, and from there to
            a host's window, as if the page were not there. For a page inside a plug-in host,
            whose keyboard belongs to the host. */
            [[nodiscard]] Options withUnusedKeysPassedOn() const;

            /** The colour the view shows before the page paints and wherever it paints nothing
            (otherwise the web engine's own, white). */
            [[nodiscard]] Options withBackgroundColour (juce::Colour colour) const;

            /** The helper program to run instead of the one beside this module (for tests). */
            [[nodiscard]] Options withHelperExecutable (const juce::File& helper) const;

            bool isNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
            bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
            bool passesOnUnusedKeys() const noexcept { return passOnKeys; }
            const juce::var& getInitialisationData() const noexcept { return initialisationData; }

        private:
            friend class WebBrowserComponent;

            bool nativeIntegration = false;
            bool keepPageLoaded = false;
            bool passOnKeys = false;
            juce::var initialisationData { new juce::DynamicObject() };
            ResourceProvider resourceProvider;
            std::optional<juce::String> allowedOrigin;
            std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
            juce::File helperExecutable;
            std::optional<juce::Colour> background;
        };

        /** The outcome of evaluateJavascript: a value, or an error. */
        class EvaluationResult
        {
        public:
            struct Error
            {
                enum class Type
                {
                    unknown,
                    javascriptException,
                    unsupportedReturnType
                };
                Type type = Type::unknown;
                juce::String message;
            };

            explicit EvaluationResult (const juce::var& value) : outcome (value) {}
            explicit EvaluationResult (Error error) : outcome (std::move (error)) {}

            /** The script's value (void for undefined), or nullptr after an error. */
            const juce::var* getResult() const noexcept { return std::get_if<juce::var> (&outcome); }
            const Error* getError() const noexcept { return std::get_if<Error> (&outcome); }

        private:
            std::variant<juce::var, Error> outcome;
        };

        using EvaluationCallback = std::function<void (EvaluationResult)>;

        /** How far the helper has come. */
        enum class State
        {
            starting,
            running,
            failedToStart,
            stopped
        };

        WebBrowserComponent();
        explicit WebBrowserComponent (const Options& options);
        ~WebBrowserComponent() override;

        /** Loads a page; only URLs under getResourceProviderRoot() are followed. */
        void goToURL (const juce::String& url);

        static juce::String getResourceProviderRoot();

        /** Sends an event to the page's listeners of eventId, when this component's visible flag is
        set. The payload travels as JSON text. */
        void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

        /** Runs a script in the page; the callback (if any) gets its value as a var, or an error. */
        void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

        /** Called when a page has finished loading. */
        virtual void pageFinishedLoading (const juce::String& url);

        State getState() const noexcept { return state; }

        /** The line shown in place of the page when it cannot be shown; empty while all is well. */
        juce::String getStatusMessage() const;

        /** Why the page cannot be shown, for a log or a bug report: which step failed, how long after
        the start, and how the helper ended. Empty while all is well. */
        juce::String getFailureDetail() const { return failureDetail; }

        /** The helper's process id, or 0 when none runs. */
        int getHelperProcessId() const noexcept;

        static constexpr const char* couldNotStartMessage = "The page could not be shown.";
        static constexpr const char* stoppedMessage = "The page view stopped.";

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        class ShowingWatcher;

        void startHelper();
        void handleFrame (std::uint8_t type, const std::uint8_t* payload, size_t size);
        void embedWindow (unsigned long window);
        void answerRequest (std::uint32_t id, const juce::String& path);
        void deliverPageMessage (const juce::String& text);
        void finishEvaluation (std::uint32_t id, std::uint8_t outcome, const juce::String& text);
        void helperEnded();
        void fail (State newState, const juce::String& why);
        void failPendingEvaluations (const juce::String& why);
        void updateEmbedding();
        void retireEmbedding();
        void sendLoad (const juce::String& url);
        void passOnKey (const std::uint8_t* payload, size_t size);
        double getPhysicalScale() const;
        void sendScaleIfChanged();
        void timerCallback() override;

        Options options;
        State state = State::starting;
        std::unique_ptr<web::HelperProcess> helper;
        std::unique_ptr<web::XConnection> xConnection; // for every embedding, from the start to the end
        std::unique_ptr<web::XEmbedSocket> embedded;
        std::unique_ptr<ShowingWatcher> showingWatcher;
        juce::String currentURL;
        juce::String failureDetail;
        double startedAtMs = 0;
        double lastStartProgressMs = 0;       // the last time the starting helper was seen working
        unsigned long long startCpuTicks = 0; // the processor time its group had used by then
        bool wasShowing = false;
        bool unloadedWhileHidden = false;
        std::uint32_t sentScale = 0; // physical pixels per logical pixel, times 1000, as last sent
        std::uint32_t nextEvaluationId = 1;
        std::map<std::uint32_t, EvaluationCallback> pendingEvaluations;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
    };

} // namespace hm
