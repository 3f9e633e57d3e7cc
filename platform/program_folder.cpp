/*
 * Resolves the /proc/self/exe link to the program's real path and returns its directory.
 */
#include "program_folder.h"

#include <QFileInfo>

namespace platform {

QString programFolder()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).path();
}

} // namespace platform
