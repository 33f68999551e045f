/*
 * Builders for WebBrowserComponent::Options. Every with... method copies the whole value, sets one
 * field on the copy and returns it, so calls can be chained and the Options they are called on
 * never change. Only the initialisation data needs more than a plain copy, because it lives in a
 * shared object.
 */
#include "WebBrowserComponent.h"

namespace hm
{
    using Options = WebBrowserComponent::Options;

    Options Options::withNativeIntegrationEnabled (bool enabled) const
    {
        auto copy = *this;
        copy.nativeIntegration = enabled;
        return copy;
    }

    Options Options::withInitialisationData (juce::StringRef name, const juce::var& value) const
    {
        // Options are values: the data is cloned so that earlier copies keep what they had.
        auto copy = *this;
        // A copied var shares its DynamicObject by reference. Without the clone, the append below
        // would also show in the Options this one was copied from.
        copy.initialisationData = initialisationData.clone();

        auto* object = copy.initialisationData.getDynamicObject();
        const juce::Identifier key (juce::String (name.text));
        auto values = object->getProperty (key);

        // The first value for a name starts a new array. For example, calls with name "x" and
        // values 1, then 2, leave initialisationData.x as [1, 2].
        if (! values.isArray())
            values = juce::Array<juce::var>();

        values.append (value);
        object->setProperty (key, values);
        return copy;
    }

    Options Options::withKeepPageLoadedWhenBrowserIsHidden() const
    {
        auto copy = *this;
        copy.keepPageLoaded = true;
        return copy;
    }

    Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
    {
        auto copy = *this;
        copy.resourceProvider = std::move (provider);
        // The origin is replaced even when it is left out, so a later call without one drops an
        // origin given earlier.
        copy.allowedOrigin = std::move (origin);
        return copy;
    }

    Options Options::withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
    {
        auto copy = *this;
        // Listeners accumulate: several listeners for one eventId are all kept, in the order they
        // were added.
        copy.eventListeners.emplace_back (eventId, std::move (listener));
        return copy;
    }

    Options Options::withUnusedKeysPassedOn() const
    {
        auto copy = *this;
        copy.passOnKeys = true;
        return copy;
    }

    Options Options::withBackgroundColour (juce::Colour colour) const
    {
        auto copy = *this;
        copy.background = colour;
        return copy;
    }

    Options Options::withHelperExecutable (const juce::File& helper) const
    {
        auto copy = *this;
        copy.helperExecutable = helper;
        return copy;
    }
} // namespace hm
