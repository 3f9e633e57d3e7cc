#pragma once

#include <QLoggingCategory>

// What the Wayland host has to tell a developer: QT_LOGGING_RULES="kvastro.wayland.debug=true".
Q_DECLARE_LOGGING_CATEGORY(waylandLog)
