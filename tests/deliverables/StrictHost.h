#pragma once

// A small VST3 host of the simplest kind, made from the SDK's interfaces: its run loop polls the
// descriptors registered with it and then walks its list of them, calling each ready one's
// handler. A loop like that breaks when a handler is registered or unregistered while it walks,
// as some real hosts' loops do: this one records each such change as the failure it is (and
// stops its walk, so that the test goes on). Every call the plug-in makes into the host is
// recorded with whether it came on the host's thread, the one that made the host.
#include <juce_audio_processors/juce_audio_processors.h>
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace deliverables
{
class StrictRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval ms) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    // Runs the loop until the condition holds or the time is up.
    bool runUntil (const std::function<bool()>& condition, int timeoutMs);

    // The changes made from inside one of the loop's own calls, one line each.
    const std::vector<std::string>& changesDuringCalls() const { return changes; }
    size_t handlerCount() const { return handlers.size(); }

private:
    struct Handler
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        double periodMs, dueMs;
    };

    void note (const std::string& change);
    void walkOnce (int waitMs);

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    bool walking = false, changedWhileWalking = false;
    std::string inside; // the call being made
    std::vector<std::string> changes;
};

// What the plug-in told the host through its component handler.
struct HostCall
{
    std::string what; // "restartComponent 0x8", "setDirty"
    bool onHostThread;
};

// One instance of the plug-in: its component and controller, connected, with a view while open.
class StrictInstance
{
public:
    StrictInstance (Steinberg::IPluginFactory& factory, StrictRunLoop& loop, ::Display* display);
    ~StrictInstance();

    bool isValid() const { return component != nullptr && controller != nullptr; }

    // As a host loads a project: the state, the processing set-up, activation.
    void load (const juce::MemoryBlock& state, double sampleRate);
    juce::MemoryBlock state();

    bool open (int x);
    void close();
    bool isOpen() const { return view != nullptr; }
    // Whether the page's window has been embedded: a window three levels below the host's.
    bool pageEmbedded() const;

    std::vector<HostCall> takeCalls();

private:
    class Frame;
    class Handler;

    StrictRunLoop& loop;
    ::Display* display;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    std::unique_ptr<Handler> handler;
    std::unique_ptr<Frame> frame;
    Steinberg::IPtr<Steinberg::IPlugView> view;
    ::Window window = 0;
};

// The bundle's module, loaded as a host loads it; null factory when it does not load.
class StrictModule
{
public:
    explicit StrictModule (const juce::String& bundle);
    ~StrictModule();
    Steinberg::IPluginFactory* getFactory() const { return factory; }

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};
} // namespace deliverables
