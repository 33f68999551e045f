#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hm::web
{
    /** Deletes the component once the messages queued so far have been delivered.

        For a component that posts messages to itself by raw pointer (JUCE's XEmbedComponent does
        for X events of its client): they may already wait in the queue when its owner goes, and
        deleted at once it would receive them in freed memory. The caller must first stop it from
        posting more. Should the message loop never run again, it is deleted at JUCE's shutdown
        with the other DeletedAtShutdown objects. Message thread only. */
    void deleteAfterQueuedMessages (std::unique_ptr<juce::Component> component);
} // namespace hm::web
