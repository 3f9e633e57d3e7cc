#include "dropped_files.h"

#include <QMimeData>
#include <QUrl>

namespace platform {

std::vector<std::filesystem::path> droppedFiles(const QMimeData *mime)
{
    std::vector<std::filesystem::path> paths;
    if (!mime)
        return paths;
    // Read the raw list rather than QMimeData::urls(): decoding to QString would turn bytes that
    // are not UTF-8 into replacement characters and so name another file.
    const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            continue;
        const int pathStart = line.indexOf('/', line.indexOf("://") + 3);
        if (pathStart < 0)
            continue;
        QByteArray encodedPath = line.mid(pathStart);
        const int end = encodedPath.indexOf('#');
        if (end >= 0)
            encodedPath.truncate(end);
        const QByteArray bytes = QByteArray::fromPercentEncoding(encodedPath);
        // A NUL ends the path at the system call, which would then name another file.
        if (!bytes.isEmpty() && !bytes.contains('\0'))
            paths.emplace_back(bytes.toStdString());
    }
    return paths;
}

} // namespace platform
