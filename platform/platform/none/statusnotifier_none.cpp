// No session bus without a display: the item never registers, and no
// watcher is ever there.
#include "platform/tray.h"

struct statusnotifier::state {
    statusnotifier_item item;
};

statusnotifier::statusnotifier(statusnotifier_item item) : m_state(std::make_unique<state>())
{
    m_state->item = std::move(item);
}

statusnotifier::~statusnotifier() = default;

bool statusnotifier::IsRegistered() const
{
    return false;
}

bool StatusNotifierWatcherPresent()
{
    return false;
}
