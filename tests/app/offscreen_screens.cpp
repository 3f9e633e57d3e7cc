/*
 * Hands a list of screens, as JSON, to a function that Qt's offscreen platform plugin exposes by
 * name.
 */
#include "offscreen_screens.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <qpa/qplatformnativeinterface.h>

bool setOffscreenScreens(const std::vector<TestScreen> &screens)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return false;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    using SetConfiguration = void (*)(const QJsonObject &, QPlatformNativeInterface *);
    // The lookup returns an untyped pointer, so the alias above must match the plugin's own
    // signature; a mismatch would compile and fail only at the call.
    const auto setConfiguration = reinterpret_cast<SetConfiguration>(
        native->nativeResourceForIntegration("setConfiguration"));
    // Null means that this plugin does not offer the function.
    if (!setConfiguration)
        return false;

    QJsonArray list;
    for (const TestScreen &screen : screens)
        list.append(QJsonObject {{"name", screen.name},
                                 {"x", screen.geometry.x()},
                                 {"y", screen.geometry.y()},
                                 {"width", screen.geometry.width()},
                                 {"height", screen.geometry.height()}});
    setConfiguration(QJsonObject {{"screens", list}}, native);
    return true;
}
