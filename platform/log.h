#pragma once

#include <QLoggingCategory>

// Developer-facing only, off unless QT_LOGGING_RULES turns them on: the user never sees a failure.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
