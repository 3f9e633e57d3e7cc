/*
 * Words a batch's counters as one Norwegian line: the item count first and then, when there are
 * bytes to copy, two sizes from decimalSizeText(), which keeps no state and can be called alone.
 */
#include "batch_progress_text.h"

#include <QLocale>

QString decimalSizeText(std::uint64_t bytes)
{
    static constexpr const char *units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    const QLocale norwegian(QLocale::NorwegianBokmal, QLocale::Norway);
    // Returning here also makes sure that the loop below runs at least once, so unit is no longer
    // -1 when it indexes units.
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    double value = double(bytes);
    int unit = -1;
    // One decimal, rounded: 999,96 kB is shown as 1 MB, not as 1000 kB.
    while (unit < int(std::size(units)) - 1 && value >= 999.95) {
        value /= 1000.0;
        ++unit;
    }
    QString number = norwegian.toString(value, 'f', 1);
    // The decimal sign comes from the locale: 50 000 000 bytes gives "50,0", which is cut to "50"
    // and shown as "50 MB".
    const QString zero = norwegian.decimalPoint() + u'0';
    if (number.endsWith(zero))
        number.chop(zero.size());
    return number + u' ' + QLatin1String(units[unit]);
}

QString batchProgressText(const Rug::BatchProgress &progress)
{
    const QString what = progress.kind == Rug::BatchKind::sweep
        ? QStringLiteral("Feier under teppet")
        : QStringLiteral("Løfter teppet");
    QString text = QStringLiteral("%1: %2 av %3")
                       .arg(what)
                       .arg(progress.itemsDone)
                       .arg(progress.itemsTotal);
    if (progress.bytesTotal > 0)
        text += QStringLiteral(" – %1 av %2")
                    .arg(decimalSizeText(progress.bytesDone), decimalSizeText(progress.bytesTotal));
    return text;
}
