// No desktop: no notification service to ask.
#include "platform/notification.h"

bool NotifyDesktop(const std::string& /*summary*/, const std::string& /*body*/)
{
    return false;
}
