#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <filesystem>

// Developer-facing only, off unless QT_LOGGING_RULES turns them on: the user never sees a failure.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace files {

// Paths go to the log as bytes (quoted and escaped by QDebug), since names need not be UTF-8.
inline QByteArray logged(const std::filesystem::path &path)
{
    return QByteArray::fromStdString(path.native());
}

} // namespace files
