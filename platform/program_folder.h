#pragma once

#include <QString>

namespace platform {

// The folder of the running program's file, as QCoreApplication::applicationDirPath() gives it,
// but without an application object. Empty when the system does not tell.
QString programFolder();

} // namespace platform
