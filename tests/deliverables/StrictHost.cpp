/*
 * Hosts a VST3 bundle without JUCE's hosting: StrictModule opens the library and takes its
 * factory, StrictInstance creates, connects, loads and activates the component and controller and
 * embeds the editor in an X window, and StrictRunLoop is the Linux run loop the editor reaches
 * through the frame. The run loop walks its handler and timer lists as a simple host would, and it
 * records every registration change made during a walk together with the callback it came from.
 * restartComponent and setDirty calls are recorded with their thread, and takeCalls hands them
 * over.
 */
#include "StrictHost.h"

#include <XErrorWatch.h>

#include <algorithm>
#include <dlfcn.h>
#include <poll.h>

// JUCE's own, not in its headers: one message of the test program's loop.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace Steinberg;

namespace deliverables
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Hands out self for the interface's own id or for FUnknown's; otherwise it clears the out
// pointer. No reference count is touched: addRef and release here return a fixed 1000.
template <class Interface>
tresult answer (const TUID iid, void** obj, Interface* self)
{
    if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Depth of the deepest chain of windows below window: a window without children gives 0, and one
// whose child has a child gives 2. A failed query counts as having no children.
int maxDepthBelow (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    int depth = 0;
    for (unsigned i = 0; i < count; ++i)
        depth = std::max (depth, 1 + maxDepthBelow (display, children[i]));
    if (children != nullptr)
        XFree (children);
    return depth;
}

// The host object given to initialize: it names the host and creates nothing on request.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Strict run loop host";
        // std::end includes the terminating zero, so 20 characters and the terminator are copied,
        // well within String128.
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return answer (iid, obj, this); }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }
};

HostApplication hostApplication;
} // namespace

//==============================================================================
void StrictRunLoop::note (const std::string& change)
{
    // Only changes made while walkOnce is walking are recorded; each one also ends the pass over
    // the list that is being walked.
    if (! walking)
        return;
    changedWhileWalking = true;
    changes.push_back (change + ", inside " + inside);
}

tresult PLUGIN_API StrictRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    note ("registerEventHandler (fd " + std::to_string (fd) + ")");
    handlers.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API StrictRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    note ("unregisterEventHandler");
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.handler == handler; }),
                    handlers.end());
    return kResultTrue;
}

tresult PLUGIN_API StrictRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms)
{
    // A zero interval is refused, since it would make the timer due on every walk.
    if (handler == nullptr || ms == 0)
        return kInvalidArgument;
    note ("registerTimer");
    timers.push_back ({ handler, (double) ms, nowMs() + (double) ms });
    return kResultTrue;
}

tresult PLUGIN_API StrictRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    note ("unregisterTimer");
    timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (auto& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

tresult PLUGIN_API StrictRunLoop::queryInterface (const TUID iid, void** obj)
{
    return answer (iid, obj, this);
}

// One turn of the loop: it waits up to waitMs for any registered descriptor (with none registered,
// it only sleeps), then calls the handlers whose poll reported input, hang-up or error, then every
// timer that is due. A failed poll skips the turn. fds was built from handlers, so fds[i] matches
// handlers[i] only while that list stays unchanged.
void StrictRunLoop::walkOnce (int waitMs)
{
    std::vector<pollfd> fds;
    for (const auto& h : handlers)
        fds.push_back ({ h.fd, POLLIN, 0 });
    if (poll (fds.data(), (nfds_t) fds.size(), waitMs) < 0)
        return;

    // The walk a simple host makes: through its own list, which must not change meanwhile.
    walking = true;
    changedWhileWalking = false;
    for (size_t i = 0; i < handlers.size() && ! changedWhileWalking; ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            inside = "onFDIsSet (fd " + std::to_string (handlers[i].fd) + ")";
            handlers[i].handler->onFDIsSet (handlers[i].fd);
        }
    // The timer pass starts afresh even when the descriptor pass was cut short.
    changedWhileWalking = false;
    for (size_t i = 0; i < timers.size() && ! changedWhileWalking; ++i)
        if (nowMs() >= timers[i].dueMs)
        {
            // The next due time counts from now, so a late timer fires once rather than catching
            // up: with a 50 ms period, due at 100 and walked at 130, it is next due at 180.
            timers[i].dueMs = nowMs() + timers[i].periodMs;
            inside = "onTimer";
            timers[i].handler->onTimer();
        }
    walking = false;
}

// Alternates a walk of up to 10 ms with one message of the test program's JUCE; false if timeoutMs
// passes first. A condition that already holds returns true before any walk.
bool StrictRunLoop::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = nowMs() + timeoutMs;
    while (! condition())
    {
        if (nowMs() >= end)
            return false;
        walkOnce (10);
        // The test program's own JUCE gets its turn as well.
        juce::dispatchNextMessageOnSystemQueue (true);
    }
    return true;
}

//==============================================================================
class StrictInstance::Frame final : public IPlugFrame
{
public:
    // The editor's frame: it resizes the X window the host made, passes the size back to the view,
    // and answers the view's request for IRunLoop with the host's loop.
    Frame (StrictRunLoop& l, ::Display* d, ::Window w) : loop (l), display (d), window (w) {}

    tresult PLUGIN_API resizeView (IPlugView* v, ViewRect* r) override
    {
        if (v == nullptr || r == nullptr)
            return kInvalidArgument;
        // The size is never below 1 by 1, because X refuses a zero width or height.
        XResizeWindow (display, window, (unsigned) std::max (1, r->getWidth()),
                       (unsigned) std::max (1, r->getHeight()));
        XFlush (display);
        return v->onSize (r);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = &loop;
            return kResultOk;
        }
        return answer (iid, obj, this);
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

private:
    StrictRunLoop& loop;
    ::Display* display;
    ::Window window;
};

class StrictInstance::Handler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    // Edits are accepted and dropped; only restartComponent and setDirty are recorded, each with
    // whether it ran on the thread that built the handler.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        record ("restartComponent 0x" + juce::String::toHexString (flags).toStdString());
        return kResultOk;
    }
    tresult PLUGIN_API setDirty (TBool) override
    {
        record ("setDirty");
        return kResultOk;
    }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // IComponentHandler2 is a second base, so it needs its own cast to get that base's
        // pointer.
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
        {
            *obj = static_cast<Vst::IComponentHandler2*> (this);
            return kResultOk;
        }
        return answer<Vst::IComponentHandler> (iid, obj, this);
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    std::vector<HostCall> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Hands over the calls so far and leaves the list empty, under the same lock that record
        // takes.
        return std::exchange (calls, {});
    }

private:
    void record (const std::string& what)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back ({ what, std::this_thread::get_id() == hostThread });
    }

    const std::thread::id hostThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<HostCall> calls;
};

// Uses the first audio effect class the factory lists. A failed step returns early and leaves
// component or controller null. The two are connected both ways when both offer IConnectionPoint,
// and the handler is set last.
StrictInstance::StrictInstance (IPluginFactory& factory, StrictRunLoop& l, ::Display* d)
    : loop (l), display (d), handler (std::make_unique<Handler>())
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info;
        if (factory.getClassInfo (i, &info) != kResultOk || std::string (info.category) != kVstAudioEffectClass)
            continue;
        Vst::IComponent* c = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &c) != kResultOk || c == nullptr)
            return;
        component = owned (c);
        break;
    }
    if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
        return;

    TUID controllerId;
    Vst::IEditController* e = nullptr;
    if (component->getControllerClassId (controllerId) != kResultOk
        || factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &e) != kResultOk || e == nullptr)
        return;
    controller = owned (e);
    controller->initialize (&hostApplication);

    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    controller->setComponentHandler (handler.get());
}

// Undoes the constructor in reverse: editor closed, component deactivated, disconnected, handler
// cleared before the controller terminates, component terminated last.
StrictInstance::~StrictInstance()
{
    close();
    if (component != nullptr)
        component->setActive (false);
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    if (componentPoint && controllerPoint)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }
    if (component != nullptr)
        component->terminate();
    controller = nullptr;
    component = nullptr;
}

// Both halves read the same stream, which is rewound in between because the component's read moves
// its position; an empty block restores nothing. Processing is set up for 512-sample, 32-bit
// real-time blocks before activation.
void StrictInstance::load (const juce::MemoryBlock& bytes, double sampleRate)
{
    if (bytes.getSize() > 0)
    {
        auto stream = owned (new MemoryStream (const_cast<void*> (bytes.getData()), (TSize) bytes.getSize()));
        component->setState (stream);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
    }
    FUnknownPtr<Vst::IAudioProcessor> processor (component);
    if (processor)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, sampleRate };
        processor->setupProcessing (setup);
    }
    component->setActive (true);
}

juce::MemoryBlock StrictInstance::state()
{
    auto stream = owned (new MemoryStream());
    component->getState (stream);
    return { stream->getData(), (size_t) stream->getSize() };
}

// Opens the editor in a new top-level window at (x, 20), sized as the view asks. The window is
// mapped and synced before attaching, so the server knows it by then; false if a view is already
// open, there is no controller or view, or attaching fails.
bool StrictInstance::open (int x)
{
    if (view != nullptr || controller == nullptr)
        return false;
    auto* v = controller->createView (Vst::ViewType::kEditor);
    if (v == nullptr)
        return false;
    view = owned (v);
    ViewRect size;
    view->getSize (&size);
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, 20, (unsigned) std::max (1, size.getWidth()),
                                  (unsigned) std::max (1, size.getHeight()), 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
    frame = std::make_unique<Frame> (loop, display, window);
    view->setFrame (frame.get());
    return view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) == kResultTrue;
}

void StrictInstance::close()
{
    if (view == nullptr)
        return;
    // The view is detached while its frame is still set, and it is released before its window is
    // destroyed.
    view->removed();
    view->setFrame (nullptr);
    view = nullptr;
    frame.reset();
    XDestroyWindow (display, window);
    XSync (display, False);
    window = 0;
}

bool StrictInstance::pageEmbedded() const
{
    if (window == 0)
        return false;
    xerrors::TrappedXErrors trapped (display); // the helper's windows may go during the walk
    // Three levels below the host's window are taken to mean that the page's view was built inside
    // it.
    return maxDepthBelow (display, window) >= 3;
}

std::vector<HostCall> StrictInstance::takeCalls()
{
    return handler->take();
}

//==============================================================================
StrictModule::StrictModule (const juce::String& bundle)
{
    // The library is Contents/x86_64-linux/<name>.so inside the bundle, so A.vst3 gives
    // Contents/x86_64-linux/A.so.
    const auto file = juce::File (bundle)
                          .getChildFile ("Contents/x86_64-linux")
                          .getChildFile (juce::File (bundle).getFileNameWithoutExtension() + ".so");
    handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
    auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    // The factory is taken only when both entry points exist and ModuleEntry accepts the handle;
    // otherwise it stays null.
    if (entry != nullptr && get != nullptr && entry (handle))
        factory = get();
}

StrictModule::~StrictModule()
{
    if (factory != nullptr)
        factory->release();
    if (handle != nullptr)
    {
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();
        dlclose (handle);
    }
}
} // namespace deliverables
