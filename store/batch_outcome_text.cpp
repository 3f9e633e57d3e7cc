/*
 * Turns the outcome of a batch into the Norwegian text of a notice. stayedNotice() first looks for
 * a refusal of the whole batch, then for items that stayed, and builds one line for each named
 * item from subject() and refusalText(). The item phrases are sentence endings without a full
 * stop, which stayedNotice() adds, while the sweep refusals are whole sentences.
 */
#include "batch_outcome_text.h"

#include <QFile>

namespace Rug {

namespace {

QString shownName(const std::filesystem::path &path)
{
    // A path that ends in a slash has no filename: "/home/a/" takes its name from the parent path
    // "/home/a" and gives "a".
    const std::filesystem::path name
        = path.has_filename() ? path.filename() : path.parent_path().filename();
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
}

// The item's name, or "item/entry" when the failure concerns an entry inside it.
QString subject(const StayedItem &stayed)
{
    const std::filesystem::path &inner = stayed.failure.path;
    const QString item = shownName(stayed.item);
    if (inner.empty() || inner == stayed.item)
        return item;
    // Compares the paths as text without asking the disk, so it works for items that are gone.
    // Item "/d/mappe" with a failure at "/d/mappe/sub/a.txt" is shown as "mappe/sub/a.txt". When
    // there is no relative path, or it starts with "..", the item's name alone is used.
    const std::filesystem::path relative = inner.lexically_relative(stayed.item);
    if (relative.empty() || relative.native().starts_with(".."))
        return item;
    return item + u'/' + QFile::decodeName(QByteArray::fromStdString(relative.native()));
}

} // namespace

QString refusalText(files::Refusal reason)
{
    using files::Refusal;
    switch (reason) {
    case Refusal::notFound:
        return QStringLiteral("finnes ikke lenger");
    case Refusal::permissionDenied:
        return QStringLiteral("kan ikke leses eller fjernes med dine rettigheter");
    case Refusal::openForWriting:
        return QStringLiteral("er åpen for skriving i et annet program");
    case Refusal::notLeasable:
        return QStringLiteral("kan ikke flyttes trygt til en annen disk (en annen brukers fil, "
                              "eller et filsystem som ikke sier fra om skriving)");
    case Refusal::noSpace:
        return QStringLiteral("får ikke plass");
    case Refusal::changedDuringCopy:
        return QStringLiteral("ble endret mens den ble kopiert");
    case Refusal::sourceNotRemovable:
        return QStringLiteral("kunne ikke fjernes der den lå");
    case Refusal::notMovable:
        return QStringLiteral("kan ikke flyttes (et monteringspunkt, skrivebordet selv eller en "
                              "mappe som holder det)");
    case Refusal::nameTaken:
        return QStringLiteral("fikk ikke noe ledig navn");
    case Refusal::cancelled:
        return QStringLiteral("ble ikke flyttet fordi flyttingen ble avbrutt");
    // Leaves the switch for the general phrase at the end. Having no default label lets compilers
    // warn when a new reason is not handled.
    case Refusal::failed:
        break;
    }
    return QStringLiteral("kunne ikke flyttes");
}

QString refusalText(DesktopSweepRefusal refusal)
{
    return refusal == DesktopSweepRefusal::desktopIsHome
        ? QStringLiteral("«Fei alt på skrivebordet under» flytter ingenting her: "
                         "skrivebordsmappen er hjemmemappen din.")
        : QStringLiteral("«Fei alt på skrivebordet under» flytter ingenting her: "
                         "skrivebordsmappen holder hjemmemappen din.");
}

StayedNotice stayedNotice(const BatchOutcome &outcome)
{
    // Comes before the check for stayed items, so a refused batch gives a notice even if its list
    // is empty.
    if (outcome.refused)
        return {QStringLiteral("Skrivebordet ble ikke feid under teppet"),
                refusalText(*outcome.refused)};
    if (outcome.stayed.empty())
        return {};
    const qsizetype stayed = qsizetype(outcome.stayed.size());
    // With 5 of 12 left behind, the title begins "5 av 12", three items are named and the last
    // line reads "… og 2 til."
    const QString count = QStringLiteral("%1 av %2").arg(stayed).arg(outcome.asked);
    StayedNotice notice;
    notice.title = outcome.kind == BatchKind::sweep
        ? QStringLiteral("%1 ble ikke feid under teppet").arg(count)
        : QStringLiteral("%1 ble liggende under teppet").arg(count);
    QStringList lines;
    for (qsizetype i = 0; i < stayed && i < namedInNotice; ++i) {
        const StayedItem &item = outcome.stayed[std::size_t(i)];
        // Both values go into one arg() call, which replaces them in a single pass; with chained
        // calls, a file name containing "%2" would be filled in with the reason.
        lines << QStringLiteral("«%1» %2.").arg(subject(item), refusalText(item.failure.reason));
    }
    if (stayed > namedInNotice)
        lines << QStringLiteral("… og %1 til.").arg(stayed - namedInNotice);
    notice.body = lines.join(u'\n');
    return notice;
}

} // namespace Rug
