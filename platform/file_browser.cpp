#include "file_browser.h"

#include "child_process.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace platform {

void openInFileBrowser(const std::filesystem::path &folder)
{
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(folder.c_str()));
    // xdg-open is started by us rather than by Qt, so that it and the file manager start with
    // default signal dispositions; where there is none, Qt finds another way.
    if (!startProgram("xdg-open", {url.toEncoded().toStdString()}))
        QDesktopServices::openUrl(url);
}

} // namespace platform
