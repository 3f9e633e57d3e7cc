#pragma once

#include <QString>

namespace platform {

// Shows a desktop notification through the notification server on the session bus
// (org.freedesktop.Notifications), without waiting for it. Nothing happens where there is no
// session bus or no server; false then, or when the message could not be sent.
bool notifyDesktop(const QString &summary, const QString &body);

} // namespace platform
