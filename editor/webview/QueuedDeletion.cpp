#include "QueuedDeletion.h"

#include <deque>

namespace hm::web
{
    namespace
    {
        class Retired final : public juce::DeletedAtShutdown
        {
        public:
            ~Retired() override { clearSingletonInstance(); }

            std::deque<std::unique_ptr<juce::Component>> waiting;

            JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Retired)
        };

        JUCE_IMPLEMENT_SINGLETON (Retired)
    } // namespace

    void deleteAfterQueuedMessages (std::unique_ptr<juce::Component> component)
    {
        if (component == nullptr)
            return;

        auto& retired = *Retired::getInstance();
        retired.waiting.push_back (std::move (component));

        // Messages are delivered in the order posted, so each of these deletes the oldest one.
        const auto posted = juce::MessageManager::callAsync (
            []
            {
                if (auto* r = Retired::getInstanceWithoutCreating(); r != nullptr && ! r->waiting.empty())
                    r->waiting.pop_front();
            });

        if (! posted)
            retired.waiting.pop_back(); // no message loop: nothing can be waiting for it either
    }
} // namespace hm::web
