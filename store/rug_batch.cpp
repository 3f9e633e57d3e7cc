#include "rug_batch.h"

#include "free_names.h"

#include "files/file_services.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <type_traits>
#include <unordered_map>

namespace Rug {

namespace fs = std::filesystem;

namespace {

// How often a name that another program took meanwhile is followed by the next free one.
constexpr int namingAttempts = 8;

std::optional<fs::path> resolved(const fs::path &path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        return std::nullopt;
    return fs::path(real.get());
}

// True when the resolved folder `outer` is `inner` or holds it.
bool isOrHolds(const fs::path &outer, const std::optional<fs::path> &inner)
{
    if (!inner)
        return false;
    std::string prefix = outer.native();
    if (!prefix.ends_with('/'))
        prefix += '/';
    return *inner == outer || inner->native().starts_with(prefix);
}

bool cancelled(const BatchControl &control)
{
    return control.cancel && control.cancel->load();
}

files::MoveFailure failure(files::Refusal reason, const fs::path &path, int error = 0)
{
    return {reason, path, error};
}

// The path resolved, or as written (made absolute, "." and ".." taken out) when it cannot be.
fs::path resolvedOrWritten(const fs::path &path)
{
    if (std::optional<fs::path> real = resolved(path))
        return *real;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return files::entryPath(error ? path : absolute);
}

// What a folder holds in files, for the progress; a quit does not wait for the count.
std::uint64_t treeBytes(const fs::path &folder, const BatchControl &control)
{
    std::uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end;
         !error && it != end && !cancelled(control); it.increment(error)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return bytes;
}

struct PlannedMove
{
    fs::path from;
    std::uint64_t bytes = 0; // to copy, when the item lies on another file system
    bool folder = false;
    bool sameFileSystem = true;
};

// Runs the planned moves in order, reporting as it goes.
class BatchRun
{
public:
    BatchRun(BatchKind kind, const BatchControl &control, const fs::path &destination)
        : control(control)
        , names(destination, control.cancel)
    {
        // One listing serves both: stale partial copies are looked for only where there are any.
        if (names.sawPartialCopies() && !cancelled())
            files::removeStalePartialCopies(destination, control.cancel);
        outcome.kind = kind;
        progress.kind = kind;
        options.cancel = control.cancel;
        options.copied = [this](std::uint64_t bytes) {
            progress.bytesDone += bytes;
            report();
        };
    }

    // Takes the outcome of the items refused before they were planned.
    BatchOutcome run(const std::vector<PlannedMove> &moves, BatchOutcome refused = {})
    {
        outcome.asked = refused.asked + static_cast<std::int64_t>(moves.size());
        outcome.stayed = std::move(refused.stayed);
        progress.itemsTotal = static_cast<std::int64_t>(moves.size());
        for (const PlannedMove &move : moves)
            progress.bytesTotal += move.bytes;
        report();
        if (!cancelled()) {
            mounts = files::MountTable::current(control.cancel);
            options.mounts = &*mounts;
        }
        for (const PlannedMove &move : moves) {
            if (cancelled()) {
                outcome.stayed.push_back(
                    {move.from, failure(files::Refusal::cancelled, move.from)});
                continue;
            }
            bytesBefore = progress.bytesDone;
            if (std::optional<files::MoveFailure> stayed = moveUnderFreeName(move))
                outcome.stayed.push_back({move.from, std::move(*stayed)});
            else
                ++outcome.moved;
            progress.bytesDone = bytesBefore + move.bytes;
            ++progress.itemsDone;
            report();
        }
        return std::move(outcome);
    }

private:
    bool cancelled() const { return Rug::cancelled(control); }

    void report() const
    {
        if (control.progressed)
            control.progressed(progress);
    }

    // None when the item moved, else why it stayed.
    std::optional<files::MoveFailure> moveUnderFreeName(const PlannedMove &move)
    {
        const std::string name = move.from.filename().native();
        std::optional<fs::path> to;
        for (int attempt = 0; attempt < namingAttempts; ++attempt) {
            to = names.destinationFor(name);
            if (!to)
                break;
            files::MoveResult result = files::moveItem(move.from, *to, options);
            if (result) {
                names.markTaken(*to);
                return std::nullopt;
            }
            // The rename refuses to replace a name taken since the listing; then the next free one
            // is tried. Any other failure (a copy that could not be taken out again among them)
            // ends the item's move.
            if (cancelled() || result.failure->reason != files::Refusal::nameTaken)
                return std::move(result.failure);
            names.markTaken(*to);
        }
        return failure(files::Refusal::nameTaken, to.value_or(move.from), EEXIST);
    }

    const BatchControl &control;
    std::optional<files::MountTable> mounts;
    files::MoveOptions options;
    FreeNames names;
    BatchProgress progress;
    BatchOutcome outcome;
    std::uint64_t bytesBefore = 0;
};

// What moving the item at `from` (as entryPath spells it, with its lstat) to the destination folder
// takes.
PlannedMove planned(const fs::path &from, const struct stat &st, dev_t destinationDevice,
                    const BatchControl &control)
{
    PlannedMove move {from};
    move.folder = S_ISDIR(st.st_mode);
    move.sameFileSystem = st.st_dev == destinationDevice;
    if (!move.sameFileSystem)
        move.bytes = move.folder ? treeBytes(from, control) : S_ISREG(st.st_mode) ? st.st_size : 0;
    return move;
}

dev_t deviceOf(const fs::path &folder)
{
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

Folders foldersOnDesktop(const fs::path &desktop)
{
    return {desktop, desktop / ".kvastro"};
}

double BatchProgress::fraction() const
{
    const double items = itemsTotal > 0 ? double(itemsDone) / double(itemsTotal) : 0.0;
    if (bytesTotal == 0)
        return std::min(1.0, items);
    // Once copied, an item still has to be synced and removed at its source: the last tenth.
    return std::min(1.0, 0.9 * double(bytesDone) / double(bytesTotal) + 0.1 * items);
}

BatchOutcome sweepInto(const Folders &folders, const std::vector<fs::path> &items,
                       const BatchControl &control)
{
    files::createFolder(folders.rug);
    const fs::path rug = files::entryPath(folders.rug);
    const std::optional<fs::path> realDesktop = resolved(folders.desktop);
    const std::optional<fs::path> realRug = resolved(folders.rug);
    const dev_t rugDevice = deviceOf(folders.rug);

    // Most items of a drop share their folder: whether it is the rug folder is settled once.
    std::unordered_map<std::string, bool> folderIsRug;
    const auto liesUnderTheRug = [&](const fs::path &item) {
        const fs::path parent = item.parent_path();
        const auto [known, inserted] = folderIsRug.try_emplace(parent.native(), false);
        if (inserted)
            known->second = parent == rug || (realRug && resolved(parent) == realRug);
        return known->second;
    };

    BatchOutcome refused;
    const auto refuse = [&](const fs::path &item, files::MoveFailure why) {
        ++refused.asked;
        refused.stayed.push_back({item, std::move(why)});
    };
    std::vector<PlannedMove> moves;
    moves.reserve(items.size());
    for (const fs::path &item : items) {
        const fs::path from = files::entryPath(item);
        if (cancelled(control)) {
            refuse(from, failure(files::Refusal::cancelled, from));
            continue;
        }
        if (from == rug)
            continue;
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) {
            refuse(from,
                   failure(errno == ENOENT ? files::Refusal::notFound : files::Refusal::failed,
                           from, errno));
            continue;
        }
        // Only a folder or a link can be, or lead to, the Desktop or the rug folder.
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
            const std::optional<fs::path> real = resolved(from);
            if (real
                && ((realDesktop && isOrHolds(*real, realDesktop)) || isOrHolds(*real, realRug))) {
                refuse(from, failure(files::Refusal::notMovable, from));
                continue;
            }
        }
        if (liesUnderTheRug(from))
            continue;
        moves.push_back(planned(from, st, rugDevice, control));
    }
    return BatchRun(BatchKind::sweep, control, folders.rug).run(moves, std::move(refused));
}

std::optional<DesktopSweepRefusal> wholeDesktopRefusal(const fs::path &desktop,
                                                       const fs::path &home)
{
    const fs::path realDesktop = resolvedOrWritten(desktop);
    const fs::path realHome = resolvedOrWritten(home);
    if (realDesktop == realHome)
        return DesktopSweepRefusal::desktopIsHome;
    if (isOrHolds(realDesktop, realHome))
        return DesktopSweepRefusal::desktopHoldsHome;
    return std::nullopt;
}

BatchOutcome sweepDesktop(const Folders &folders, const fs::path &home,
                          const std::vector<fs::path> &desktopItems, const BatchControl &control)
{
    if (const std::optional<DesktopSweepRefusal> refusal
        = wholeDesktopRefusal(folders.desktop, home)) {
        BatchOutcome outcome;
        outcome.refused = refusal;
        return outcome;
    }
    return sweepInto(folders, desktopItems, control);
}

BatchOutcome liftOnto(const Folders &folders, const BatchControl &control)
{
    if (!cancelled(control))
        files::removeStalePartialCopies(folders.rug, control.cancel);
    const dev_t desktopDevice = deviceOf(folders.desktop);
    // The entries share the rug folder's file system; on the Desktop's they are renamed, and
    // nothing about them needs looking at first.
    const bool sameFileSystem = deviceOf(folders.rug) == desktopDevice;
    std::vector<PlannedMove> moves;
    for (fs::path &entry :
         files::listFolder(folders.rug, false, control.cancel).value_or(std::vector<fs::path> {})) {
        if (cancelled(control))
            break;
        struct stat st;
        if (sameFileSystem)
            moves.push_back({std::move(entry)});
        else if (::lstat(entry.c_str(), &st) == 0)
            moves.push_back(planned(entry, st, desktopDevice, control));
    }
    return BatchRun(BatchKind::lift, control, folders.desktop).run(moves);
}

} // namespace Rug
