#include "file_browser.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace platform {

void openInFileBrowser(const std::filesystem::path &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(folder.c_str())));
}

} // namespace platform
