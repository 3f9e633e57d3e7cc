#pragma once

#include "log.h"

#include <QByteArray>
#include <filesystem>

namespace platform {

// Paths go to the log as bytes (quoted and escaped by QDebug), since names need not be UTF-8.
inline QByteArray logged(const std::filesystem::path &path)
{
    return QByteArray::fromStdString(path.native());
}

} // namespace platform
