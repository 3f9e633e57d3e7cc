#include "batch_progress_text.h"

#include <QLocale>

QString batchProgressText(const Rug::BatchProgress &progress)
{
    const QString what = progress.kind == Rug::BatchKind::sweep
        ? QStringLiteral("Feier under teppet")
        : QStringLiteral("Løfter teppet");
    QString text = QStringLiteral("%1: %2 av %3")
                       .arg(what)
                       .arg(progress.itemsDone)
                       .arg(progress.itemsTotal);
    if (progress.bytesTotal > 0) {
        const QLocale norwegian(QLocale::NorwegianBokmal, QLocale::Norway);
        const auto size = [&](std::uint64_t bytes) {
            return norwegian.formattedDataSize(static_cast<qint64>(bytes), 1,
                                               QLocale::DataSizeTraditionalFormat);
        };
        text += QStringLiteral(" – %1 av %2").arg(size(progress.bytesDone), size(progress.bytesTotal));
    }
    return text;
}
