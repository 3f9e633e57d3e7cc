#include "desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {

bool notifyDesktop(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The bus would start a server that is installed but not running; none is waited for.
    notify.setAutoStartService(true);
    notify << QStringLiteral("Kvastro") << 0u << QStringLiteral("io.github.kvastro.Kvastro")
           << summary << body << QStringList() << QVariantMap() << -1;
    return bus.send(notify);
}

} // namespace platform
