/*
 * Runs a separate helper program that shows the page in its own X window, and embeds that window
 * here once the helper reports it. startHelper sends the opening frames (size, flags, allowed
 * origin, initialisation JSON, background, scale); every frame the helper sends back goes through
 * handleFrame, which hands it to embedding, resource answers, page events, script results or key
 * pass-on. The state goes from starting to running when a window arrives, or to failedToStart or
 * stopped through fail, which also fails every pending evaluation. While starting, a one-second
 * timer watches the helper's process group, and ShowingWatcher reports visibility changes so a
 * hidden page can be swapped for about:blank and loaded again.
 */
#include "WebBrowserComponent.h"
#include "GroupActivity.h"
#include "HelperLocation.h"
#include "HelperProcess.h"
#include "KeyPassOn.h"
#include "PageJson.h"
#include "WebViewProtocol.h"
#include "XConnection.h"
#include "XEmbedSocket.h"

namespace hm
{
    namespace
    {
        // The helper shows its window within a second on an idle machine, but a loaded one (a host
        // opening a project, other programs starting at once) can stretch that to tens of seconds
        // of real time. So a starting helper is given up only when it and WebKit's processes have
        // done nothing for a while: used no processor time and neither waited for a processor nor
        // for the disk. A helper that keeps working without ever showing its window is given up in
        // the end too.
        constexpr int startCheckMs = 1000;
        // A helper with no progress for 10 s is failed; one that keeps using processor time but
        // shows no window is failed after 180 s in all.
        constexpr double startStalledLimitMs = 10000.0;
        constexpr double startLimitMs = 180000.0;

        juce::File findHelper (const juce::File& chosen)
        {
            // A default-constructed File in the options means the helper is looked for beside this
            // module.
            return chosen != juce::File() ? chosen : juce::File (juce::String (web::getHelperPathBesideThisModule()));
        }

        std::string utf8 (const juce::String& text)
        {
            return text.toStdString();
        }

        juce::String fromUtf8 (const std::uint8_t* data, size_t size)
        {
            // Frame payloads arrive as raw bytes; the size is narrowed to int for JUCE's reader.
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
        }
    } // namespace

    /** Tells the component whenever it starts or stops being on screen, through any parent. */
    class WebBrowserComponent::ShowingWatcher final : public juce::ComponentMovementWatcher
    {
    public:
        // The watcher follows this component and every parent up to its window, so it hears of
        // moves, peer changes and visibility changes anywhere in that chain.
        explicit ShowingWatcher (WebBrowserComponent& c) : juce::ComponentMovementWatcher (&c), owner (c) {}

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        // A scaled parent (a host's content scale) changes how many pixels the page is drawn with.
        void componentMovedOrResized (bool, bool) override { owner.sendScaleIfChanged(); }
        // Peer and visibility changes both go to updateEmbedding, which resends the scale and
        // compares isShowing with the last value it saw.
        void componentPeerChanged() override { owner.updateEmbedding(); }
        void componentVisibilityChanged() override { owner.updateEmbedding(); }

    private:
        WebBrowserComponent& owner;
    };

    WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

    WebBrowserComponent::WebBrowserComponent (const Options& o) : options (o)
    {
        setOpaque (false);
        // The watcher exists before the helper starts, so no visibility change after construction
        // goes unheard.
        showingWatcher = std::make_unique<ShowingWatcher> (*this);

        // Every descriptor the view watches comes now, and goes with the view: a plug-in host is
        // making the editor, not calling one of the plug-in's descriptors.
        xConnection = std::make_unique<web::XConnection>();
        // The first size sent is whatever bounds the component has now; later sizes reach the
        // embedded window through resized.
        startHelper();
    }

    WebBrowserComponent::~WebBrowserComponent()
    {
        // The order matters: the watcher and timer go first so neither can call updateEmbedding or
        // fail during teardown, and pending callbacks are dropped without being called.
        showingWatcher.reset();
        stopTimer();
        pendingEvaluations.clear();

        // The helper's window is let go of before the helper is told to end: once it has ended, its
        // window is gone.
        retireEmbedding();

        // The connection is closed before the helper object goes, so the helper hears the end
        // before it is destroyed.
        if (helper != nullptr)
            helper->closeConnection();

        helper.reset();
        // The X connection goes last because the embedded socket was built on it and must be gone
        // first.
        xConnection.reset();
    }

    juce::String WebBrowserComponent::getResourceProviderRoot()
    {
        return HM_WEBVIEW_ROOT;
    }

    void WebBrowserComponent::startHelper()
    {
        const auto executable = findHelper (options.helperExecutable);
        helper = std::make_unique<web::HelperProcess>();
        startedAtMs = juce::Time::getMillisecondCounterHiRes();

        // Both callbacks capture this; they are safe to run only while the helper object lives,
        // which the destructor ends before the component is gone.
        const auto started = helper->start (
            utf8 (executable.getFullPathName()),
            [this] (std::uint8_t type, const std::uint8_t* payload, size_t size) { handleFrame (type, payload, size); },
            [this] { helperEnded(); });
        if (! started)
        {
            // The helper is reset so every later check of helper == nullptr sees that nothing
            // runs, and no frames are sent to a process that never started.
            helper.reset();
            fail (State::failedToStart, "the helper program " + executable.getFullPathName() + " could not be started");
            return;
        }

        // The init head is four 32-bit values (width, height, flags, origin length) then the
        // origin's bytes; with no allowed origin the length is 0 and the head is 16 bytes.
        const auto origin = utf8 (options.allowedOrigin.value_or (juce::String()));
        std::vector<std::uint8_t> head;
        web::HelperProcess::putU32 (head, static_cast<std::uint32_t> (juce::jmax (0, getWidth())));
        web::HelperProcess::putU32 (head, static_cast<std::uint32_t> (juce::jmax (0, getHeight())));
        web::HelperProcess::putU32 (head,
                                    (options.nativeIntegration ? HM_INIT_NATIVE_INTEGRATION : 0u)
                                        | (options.passOnKeys ? HM_INIT_PASS_ON_KEYS : 0u));
        web::HelperProcess::putU32 (head, static_cast<std::uint32_t> (origin.size()));
        head.insert (head.end(), origin.begin(), origin.end());

        // The initialisation data is sent as JSON only with native integration; otherwise the
        // frame's body is empty.
        const auto data =
            options.nativeIntegration ? juce::JSON::toString (options.initialisationData, true) : juce::String();
        helper->send (HM_FRAME_INIT, head, utf8 (data));

        if (options.background.has_value())
        {
            std::vector<std::uint8_t> colour;
            web::HelperProcess::putU32 (colour, options.background->getARGB());
            helper->send (HM_FRAME_BACKGROUND, colour, {});
        }

        // The scale goes right after init so the first page is drawn at the right pixel density.
        sendScaleIfChanged();
        // Stall time is measured from the start until the first sign of progress.
        lastStartProgressMs = startedAtMs;
        startTimer (startCheckMs);
    }

    void WebBrowserComponent::handleFrame (std::uint8_t type, const std::uint8_t* payload, size_t size)
    {
        switch (type)
        {
            case HM_FRAME_WINDOW:
                // The window ID is eight bytes, lowest first: bytes 01 02 then six zeros give
                // 0x0201, that is 513. Shorter payloads are ignored.
                if (size >= 8)
                {
                    std::uint64_t window = 0;
                    for (int i = 0; i < 8; ++i)
                        window |= static_cast<std::uint64_t> (payload[i]) << (8 * i);
                    embedWindow (static_cast<unsigned long> (window));
                }
                break;

            case HM_FRAME_REQUEST:
                // A request is a 4-byte ID followed by the path as UTF-8.
                if (size >= 4)
                    answerRequest (web::HelperProcess::getU32 (payload), fromUtf8 (payload + 4, size - 4));
                break;

            case HM_FRAME_MESSAGE:
                deliverPageMessage (fromUtf8 (payload, size));
                break;

            case HM_FRAME_RESULT:
                // A result is a 4-byte ID, one outcome byte, then the text.
                if (size >= 5)
                    finishEvaluation (web::HelperProcess::getU32 (payload), payload[4],
                                      fromUtf8 (payload + 5, size - 5));
                break;

            case HM_FRAME_LOADED:
                pageFinishedLoading (fromUtf8 (payload, size));
                break;

            case HM_FRAME_KEY:
                passOnKey (payload, size);
                break;

            default:
                break;
        }
    }

    void WebBrowserComponent::embedWindow (unsigned long window)
    {
        // A window is taken only while starting, so a second window frame, or one after a failure,
        // is ignored, and so is a zero ID.
        if (state != State::starting || window == 0)
            return;

        // The start watchdog is no longer needed once a window has come.
        stopTimer();
        state = State::running;
        embedded = std::make_unique<web::XEmbedSocket> (*xConnection, window);
        embedded->setBounds (getLocalBounds());
        addAndMakeVisible (*embedded);
        // Called after adding the socket so the showing state and scale match the component from
        // the start.
        updateEmbedding();
        repaint();
    }

    void WebBrowserComponent::answerRequest (std::uint32_t id, const juce::String& path)
    {
        std::optional<Resource> resource;

        if (options.resourceProvider != nullptr)
        {
            // The provider is outside code that may delete this component; the SafePointer shows
            // whether it did.
            const juce::Component::SafePointer<WebBrowserComponent> safe (this);
            resource = options.resourceProvider (path);

            if (safe == nullptr)
                return;
        }

        if (helper == nullptr)
            return;

        // The answer is the request ID, a found byte (1 or 0), the MIME type's length and bytes,
        // then the data. A missing resource still gets an answer, with flag 0, an empty type and
        // no data.
        const auto mimeType = resource.has_value() ? utf8 (resource->mimeType) : std::string();
        std::vector<std::uint8_t> head;
        web::HelperProcess::putU32 (head, id);
        head.push_back (resource.has_value() ? 1 : 0);
        web::HelperProcess::putU32 (head, static_cast<std::uint32_t> (mimeType.size()));
        head.insert (head.end(), mimeType.begin(), mimeType.end());

        if (resource.has_value())
            helper->send (HM_FRAME_RESOURCE, head.data(), head.size(), resource->data.data(), resource->data.size());
        else
            helper->send (HM_FRAME_RESOURCE, head.data(), head.size(), nullptr, 0);
    }

    void WebBrowserComponent::passOnKey (const std::uint8_t* payload, size_t size)
    {
        // A key payload is a down byte, a modifier byte and at least one byte of key text.
        if (! options.passOnKeys || size < 3)
            return;

        web::passOnKey (*this, { payload[0] != 0, payload[1], fromUtf8 (payload + 2, size - 2) });
    }

    double WebBrowserComponent::getPhysicalScale() const
    {
        // As the embedded window is sized: this component's area in its window, in that window's pixels.
        auto* peer = getPeer();

        if (peer == nullptr)
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale
                : 1.0;

        // A 1000 by 1000 area is mapped into the window's component to catch any parent
        // transforms. A parent scaled by 1.5 gives 1500 wide, so 1.5, and with a platform scale of
        // 2 and desktop scale 1 the result is 3.0. With no peer, the primary display's scale is
        // used, or 1.0.
        const juce::Rectangle<float> unit (0.0f, 0.0f, 1000.0f, 1000.0f);
        const auto inPeer = peer->getComponent().getLocalArea (this, unit);
        return inPeer.getWidth() / unit.getWidth() * peer->getPlatformScaleFactor()
            * peer->getComponent().getDesktopScaleFactor();
    }

    void WebBrowserComponent::sendScaleIfChanged()
    {
        // Nothing is sent and sentScale stays as it was, so the next call once the helper is
        // connected still sends.
        if (helper == nullptr || ! helper->isConnected())
            return;

        // The scale is clamped to 0.25 to 8 and sent in thousandths: 1.5 becomes 1500, and 12.0
        // becomes 8000.
        const auto scale =
            static_cast<std::uint32_t> (juce::roundToInt (juce::jlimit (0.25, 8.0, getPhysicalScale()) * 1000.0));

        if (scale == sentScale)
            return;

        sentScale = scale;
        std::vector<std::uint8_t> head;
        web::HelperProcess::putU32 (head, scale);
        helper->send (HM_FRAME_SCALE, head, {});
    }

    void WebBrowserComponent::deliverPageMessage (const juce::String& text)
    {
        if (! options.nativeIntegration)
            return;

        // The page's text is outside input: anything but {"eventId": string, ...} is dropped.
        const auto message = web::parsePageJson (text);

        if (! message.has_value() || ! message->isObject())
            return;

        const auto eventId = (*message)["eventId"];

        if (! eventId.isString())
            return;

        const auto payload = (*message)["payload"];
        const auto name = eventId.toString();

        // The listeners for this event are copied first, and after each call the SafePointer stops
        // the loop if a listener deleted the component.
        std::vector<NativeEventListener> matching;
        for (const auto& [id, listener] : options.eventListeners)
            if (id.toString() == name && listener != nullptr)
                matching.push_back (listener);

        const juce::Component::SafePointer<WebBrowserComponent> safe (this);

        for (const auto& listener : matching)
        {
            listener (payload);

            if (safe == nullptr)
                return;
        }
    }

    void WebBrowserComponent::finishEvaluation (std::uint32_t id, std::uint8_t outcome, const juce::String& text)
    {
        const auto found = pendingEvaluations.find (id);

        // Results for unknown IDs, such as ones already failed, are dropped.
        if (found == pendingEvaluations.end())
            return;

        // The entry is removed before the callback runs, so a callback that evaluates again or
        // deletes the component does not meet it.
        const auto callback = std::move (found->second);
        pendingEvaluations.erase (found);

        using Error = EvaluationResult::Error;

        if (outcome == HM_OUTCOME_VALUE)
        {
            // A value outcome with no text becomes a void var.
            if (text.isEmpty())
                return callback (EvaluationResult (juce::var()));

            if (const auto value = web::parsePageJson (text))
                return callback (EvaluationResult (*value));

            return callback (
                EvaluationResult (Error { Error::Type::unsupportedReturnType, "The result could not be read" }));
        }

        // Any outcome other than a value or an exception is reported as an unsupported return type
        // with the helper's text.
        const auto type =
            outcome == HM_OUTCOME_EXCEPTION ? Error::Type::javascriptException : Error::Type::unsupportedReturnType;
        callback (EvaluationResult (Error { type, text }));
    }

    void WebBrowserComponent::failPendingEvaluations (const juce::String& why)
    {
        // The map is moved out first, so evaluations started from a callback land in a fresh map
        // that is not being walked.
        auto pending = std::move (pendingEvaluations);
        pendingEvaluations.clear();

        const juce::Component::SafePointer<WebBrowserComponent> safe (this);

        for (auto& entry : pending)
        {
            entry.second (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, why }));

            if (safe == nullptr)
                return;
        }
    }

    void WebBrowserComponent::helperEnded()
    {
        const auto starting = state == State::starting;
        // While starting, the end counts as a failure to start; after that it is a stop. The
        // helper's end description is added when it has one.
        const auto how = helper != nullptr ? juce::String (helper->getEndDescription()) : juce::String();
        fail (starting ? State::failedToStart : State::stopped,
              juce::String ("the helper ended ")
                  + (starting ? "before it showed its window" : "while its page was shown")
                  + (how.isNotEmpty() ? ": " + how : juce::String()));
    }

    void WebBrowserComponent::fail (State newState, const juce::String& why)
    {
        // The embedded window is let go of before the helper is stopped, as in the destructor.
        stopTimer();
        retireEmbedding();

        if (helper != nullptr)
            helper->stop();

        // The state is set before logging and painting so getStatusMessage already gives the
        // failure text; the detail ends with the elapsed time, as in "(2350 ms after it was
        // started)".
        state = newState;
        failureDetail = why + " ("
            + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - startedAtMs))
            + " ms after it was started)";

        // Someone running the host from a terminal sees why the editor shows no page.
        juce::Logger::writeToLog ("Web view: " + getStatusMessage().trimCharactersAtEnd (".") + ": " + failureDetail);
        repaint();
        // Pending evaluations are failed last, since their callbacks may delete the component.
        failPendingEvaluations (getStatusMessage());
    }

    void WebBrowserComponent::timerCallback()
    {
        // The timer stops itself once the helper is no longer starting.
        if (state != State::starting || helper == nullptr)
            return stopTimer();

        const auto nowMs = juce::Time::getMillisecondCounterHiRes();

        // No process of its group left: the end arrives through the socket.
        if (const auto activity = web::readGroupActivity (helper->getProcessId()))
        {
            // Progress means the group is waiting for a processor or the disk, or has used
            // processor time since the last tick.
            if (activity->busy || activity->cpuTicks != startCpuTicks)
                lastStartProgressMs = nowMs;

            startCpuTicks = activity->cpuTicks;
        }

        // The stall check comes first: progress last seen at 3 s and now 13.2 s gives 10.2 s, so
        // the helper is failed with "did nothing for 10 s".
        if (nowMs - lastStartProgressMs >= startStalledLimitMs)
            fail (State::failedToStart,
                  "the helper showed no window and did nothing for "
                      + juce::String (juce::roundToInt ((nowMs - lastStartProgressMs) / 1000.0)) + " s");
        else if (nowMs - startedAtMs >= startLimitMs)
            fail (State::failedToStart, "the helper kept working but showed no window");
    }

    void WebBrowserComponent::sendLoad (const juce::String& url)
    {
        if (helper != nullptr && helper->isConnected())
            helper->send (HM_FRAME_LOAD, {}, utf8 (url));
    }

    void WebBrowserComponent::goToURL (const juce::String& url)
    {
        // The URL is kept even when not sent now, so updateEmbedding can load it when the page
        // shows again.
        currentURL = url;

        // A hidden page that is not kept loaded waits until it shows again.
        if (! options.keepPageLoaded && unloadedWhileHidden)
            return;

        sendLoad (url);
    }

    void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
    {
        // Events are dropped unless the component is visible, native integration is on and the
        // helper is connected.
        if (! isVisible() || ! options.nativeIntegration || helper == nullptr || ! helper->isConnected())
            return;

        // The payload goes as JSON text inside a single-quoted script string.
        const auto json = juce::JSON::toString (object, true).replace ("\\", "\\\\").replace ("'", "\\'");
        const auto script = "window.__JUCE__.backend.emitByBackend("
            + juce::JSON::toString (juce::var (eventId.toString()), true) + ", '" + json + "');";

        std::vector<std::uint8_t> head;
        web::HelperProcess::putU32 (head, 0); // no result wanted
        helper->send (HM_FRAME_EVALUATE, head, utf8 (script));
    }

    void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
    {
        // With no connected helper the callback still gets an error, but later through the message
        // loop and only if the component still exists, so callers never see it run from inside
        // this call.
        if (helper == nullptr || ! helper->isConnected())
        {
            if (callback != nullptr)
            {
                const juce::Component::SafePointer<WebBrowserComponent> safe (this);
                const auto why = getStatusMessage();

                juce::MessageManager::callAsync (
                    [safe, callback, why]
                    {
                        if (safe != nullptr)
                            callback (EvaluationResult (
                                EvaluationResult::Error { EvaluationResult::Error::Type::unknown, why }));
                    });
            }
            return;
        }

        std::uint32_t id = 0;

        if (callback != nullptr)
        {
            // ID 0 means no result is wanted, so when the counter wraps around it skips 0.
            id = nextEvaluationId++;
            if (nextEvaluationId == 0)
                nextEvaluationId = 1;
            pendingEvaluations[id] = std::move (callback);
        }

        std::vector<std::uint8_t> head;
        web::HelperProcess::putU32 (head, id);
        helper->send (HM_FRAME_EVALUATE, head, utf8 (script));
    }

    // The loaded frame's text is received and ignored here.
    void WebBrowserComponent::pageFinishedLoading (const juce::String&) {}

    juce::String WebBrowserComponent::getStatusMessage() const
    {
        // Only the two failure states have a message; an empty one lets paint draw nothing.
        switch (state)
        {
            case State::failedToStart:
                return couldNotStartMessage;
            case State::stopped:
                return stoppedMessage;
            case State::starting:
            case State::running:
                break;
        }

        return {};
    }

    int WebBrowserComponent::getHelperProcessId() const noexcept
    {
        // Gives 0 when no helper exists.
        return helper != nullptr ? static_cast<int> (helper->getProcessId()) : 0;
    }

    void WebBrowserComponent::updateEmbedding()
    {
        sendScaleIfChanged();
        const auto showing = isShowing();

        // wasShowing is updated before the keepPageLoaded check, so changes are tracked even when
        // no page is swapped.
        if (showing == wasShowing)
            return;

        wasShowing = showing;

        // Pages kept loaded, and components that were never given a URL, are left alone.
        if (options.keepPageLoaded || currentURL.isEmpty())
            return;

        if (! showing && ! unloadedWhileHidden)
        {
            unloadedWhileHidden = true;
            // The page is replaced while hidden, but currentURL is kept so it can be loaded again.
            sendLoad ("about:blank");
        }
        else if (showing && unloadedWhileHidden)
        {
            unloadedWhileHidden = false;
            sendLoad (currentURL);
        }
    }

    void WebBrowserComponent::retireEmbedding()
    {
        // Its destructor gives the helper's window back to the root window.
        embedded.reset();
    }

    void WebBrowserComponent::resized()
    {
        // A resize can change the physical scale too, so it is sent before the bounds.
        sendScaleIfChanged();

        // Also after a parent's scale changed, which leaves this component's own size as it was.
        if (embedded != nullptr)
        {
            // The socket always fills the component, and the embedded window is then brought in
            // line with it.
            embedded->setBounds (getLocalBounds());
            embedded->updateEmbeddedBounds();
        }
    }

    void WebBrowserComponent::paint (juce::Graphics& g)
    {
        const auto message = getStatusMessage();

        // While starting or running nothing is painted, and since the component is not opaque its
        // parent shows through until the window arrives.
        if (message.isEmpty())
            return;

        const auto background = findColour (juce::ResizableWindow::backgroundColourId);
        g.fillAll (background);
        g.setColour (background.contrasting (0.7f));
        g.setFont (16.0f);
        // The status text is centred within a 16-pixel margin, on up to three lines.
        g.drawFittedText (message, getLocalBounds().reduced (16), juce::Justification::centred, 3);
    }

} // namespace hm
