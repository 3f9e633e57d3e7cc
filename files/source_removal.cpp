/*
 * Compares a copied source with its record and then removes it entry by entry. The record is a
 * flat list in which entry 0 is the item and the others give the index of their folder; both
 * classes turn it into lists of children and walk down from 0. ChangeCheck only reads and ends at
 * the first difference. SourceRemover empties a folder before removing it, and takes each entry
 * through a rename to a spare name, a check and an unlink. Its removers share the count, the stop
 * flag and the first failure.
 */
#include "source_removal.h"

#include "file_log.h"
#include "no_replace_rename.h"
#include "shared_work.h"
#include "source_lease.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

// A folder's size and times move as its entries are removed, so device and inode are what can
// still be compared by the time the folder itself goes.
bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entries of each recorded folder, by index.
std::vector<std::vector<std::size_t>> entriesOfFolders(const SourceRecord &record)
{
    std::vector<std::vector<std::size_t>> entries(record.size());
    // Starts at 1, as entry 0 is the item itself and has no folder in the record. With the item at
    // 0, a subfolder at 1 and a file in it at 2, the result is {1}, {2} and an empty list.
    for (std::size_t i = 1; i < record.size(); ++i)
        entries[record[i].folder].push_back(i);
    return entries;
}

class ChangeCheck
{
public:
    explicit ChangeCheck(const SourceRecord &record)
        : record(record)
        , entries(entriesOfFolders(record))
    {
    }

    std::optional<MoveFailure> check(int folder, std::size_t index, const fs::path &path) const
    {
        const SourceEntry &entry = record[index];
        struct stat now;
        if (::fstatat(folder, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return MoveFailure {Refusal::changedDuringCopy, path, errno};
        if (!sameAsSeen(entry.seen, now))
            return MoveFailure {Refusal::changedDuringCopy, path, ESTALE};
        if (!S_ISDIR(entry.seen.st_mode))
            return std::nullopt;
        const Descriptor inner(
            ::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The name may lead to another folder by now, so the opened one is compared again before
        // its children are looked up in it.
        if (!inner.valid() || ::fstat(inner.get(), &now) != 0 || !sameInode(entry.seen, now))
            return MoveFailure {Refusal::changedDuringCopy, path, ESTALE};
        for (const std::size_t child : entries[index]) {
            if (auto changed = check(inner.get(), child, path / record[child].name))
                return changed;
        }
        return std::nullopt;
    }

private:
    const SourceRecord &record;
    const std::vector<std::vector<std::size_t>> entries;
};

// Most of a removal's time goes on unlinking files, much of it waiting for the disk (freeing
// and discarding their blocks); several at once in one folder overlap those waits.
constexpr unsigned removers = 4;
constexpr std::size_t entriesWorthSharing = 64;

class SourceRemover
{
public:
    SourceRemover(const SourceRecord &record, const MoveOptions &options)
        : record(record)
        , options(options)
        , entries(entriesOfFolders(record))
    {
        std::random_device random;
        for (unsigned i = 0; i < removers; ++i) {
            // The longest name fits: 18 characters of prefix, at most 20 for the process id, a
            // dash and 16 hex digits make 55, and the terminator makes 56 of the 64.
            char name[64];
            std::snprintf(name, sizeof name, ".kvastro-removing-%ld-%08x%08x",
                          static_cast<long>(::getpid()), random(), random());
            asides[i] = name;
        }
    }

    SourceRemoval run(const EntryAt &item)
    {
        remove(item.folder, 0, item.path, asides[0]);
        return {removed, failure};
    }

private:
    const SourceRecord &record;
    const MoveOptions &options;
    const std::vector<std::vector<std::size_t>> entries;
    // Each entry has one of these names while it is checked; one per remover at work.
    std::array<std::string, removers> asides;
    std::atomic<std::size_t> removed = 0;
    std::atomic<bool> stopped = false;
    std::mutex lock; // for the failure and the caller's calls
    std::optional<MoveFailure> failure;

    void reached(MoveStep step, const fs::path &path)
    {
        if (!options.reached)
            return;
        // The caller's function runs under the lock, so two removers are not in it at once. It
        // must not lead back here, as the mutex is not recursive.
        const std::lock_guard guard(lock);
        options.reached(step, path);
    }

    bool stop(Refusal reason, int error, const char *why, const fs::path &path)
    {
        const std::lock_guard guard(lock);
        qCDebug(lcFiles) << "copied, but the original stays:" << why << logged(path)
                         << std::strerror(error) << "-" << removed.load() << "of" << record.size()
                         << "source entries removed";
        // Later failures of other removers are logged, but the first one is what the caller gets.
        if (!failure)
            failure = MoveFailure {reason, path, error};
        stopped = true;
        return false;
    }

    bool remove(int folder, std::size_t index, const fs::path &path, const std::string &aside)
    {
        const SourceEntry &entry = record[index];
        reached(MoveStep::removing, path);
        if (S_ISDIR(entry.seen.st_mode)) {
            {
                const Descriptor inner(::openat(folder, entry.name.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat now;
                if (!inner.valid() || ::fstat(inner.get(), &now) != 0)
                    return stop(Refusal::sourceNotRemovable, errno, "cannot open", path);
                // Only identity is compared. An entry added to the folder since the copy is not in
                // the record, stays where it is and makes the folder's own removal fail later with
                // ENOTEMPTY.
                if (!sameInode(entry.seen, now))
                    return stop(Refusal::changedDuringCopy, ESTALE, "replaced", path);
                if (!removeEntriesOf(inner.get(), index, path))
                    return false;
            }
            return removeAside(folder, entry, path, aside, nullptr);
        }
        if (!S_ISREG(entry.seen.st_mode))
            return removeAside(folder, entry, path, aside, nullptr);

        Descriptor file(
            ::openat(folder, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now;
        if (!file.valid() || ::fstat(file.get(), &now) != 0)
            return stop(refusalFor(errno), errno, "cannot open", path);
        // Not sameAsSeen: when a file has two recorded names, removing the first moves the ctime
        // seen through the second.
        if (!sameContents(entry.seen, now))
            return stop(Refusal::changedDuringCopy, ESTALE, "changed", path);
        switch (takeReadLease(file.get())) {
        case Lease::held:
            break;
        case Lease::openForWriting:
            return stop(Refusal::openForWriting, ETXTBSY, "open for writing", path);
        case Lease::unavailable:
            return stop(Refusal::notLeasable, errno, "cannot be leased", path);
        }
        reached(MoveStep::leased, path);
        return removeAside(folder, entry, path, aside, &file, &now);
    }

    // The folders first, one after the other, then the rest; those shared among removers once
    // one entry has gone, so that a source none of which can go stays whole.
    bool removeEntriesOf(int folder, std::size_t index, const fs::path &path)
    {
        std::vector<std::size_t> others;
        for (auto child = entries[index].rbegin(); child != entries[index].rend(); ++child) {
            if (!S_ISDIR(record[*child].seen.st_mode))
                others.push_back(*child);
            else if (!remove(folder, *child, path / record[*child].name, asides[0]))
                return false;
        }
        std::size_t first = 0;
        // The result is dropped since a failure sets stopped, which ends the loop. With 100 files
        // and nothing removed yet, the first goes here and 99 remain to be shared; with 64, the 63
        // left stay with one remover.
        for (; removed == 0 && !stopped && first < others.size(); ++first)
            remove(folder, others[first], path / record[others[first]].name, asides[0]);
        const std::size_t rest = others.size() - first;
        shareOut(
            rest, rest >= entriesWorthSharing ? removers : 1,
            [&](std::size_t i, unsigned lane) {
                const std::size_t child = others[first + i];
                // Each lane has its own spare name, so removers at work in the same folder do not
                // collide.
                remove(folder, child, path / record[child].name, asides[lane]);
            },
            &stopped);
        return !stopped;
    }

    // Takes the entry out of its name, checks that what was taken is the entry copied (and, for
    // a leased file, that nobody opened it for writing meanwhile), and only then removes it.
    bool removeAside(int folder, const SourceEntry &entry, const fs::path &path,
                     const std::string &aside, Descriptor *leased,
                     const struct stat *leasedStat = nullptr)
    {
        const bool isFolder = S_ISDIR(entry.seen.st_mode);
        struct stat before;
        // For a folder, before stays unset and is not read; the recorded inode is used further
        // down. leasedStat must be given whenever leased is.
        if (leased) {
            before = *leasedStat;
        } else if (!isFolder) {
            if (::fstatat(folder, entry.name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
                return stop(refusalFor(errno), errno, "gone", path);
            if (!sameContents(entry.seen, before))
                return stop(Refusal::changedDuringCopy, ESTALE, "replaced", path);
        }
        // Replaces nothing, so an entry already under the spare name survives and the removal ends
        // with EEXIST.
        if (const int error = renameNoReplace(folder, entry.name.c_str(), folder, aside.c_str()))
            return stop(error == EEXIST ? Refusal::failed : Refusal::sourceNotRemovable, error,
                        "cannot be set aside", path);
        reached(MoveStep::setAside, path);

        struct stat taken;
        // The rename may itself move the ctime, so only the inode is compared now. The lease is
        // asked about after the rename, when opening the old name no longer reaches this file.
        const bool same = ::fstatat(folder, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0
            && sameInode(isFolder ? entry.seen : before, taken)
            && (!leased || leaseHeld(leased->get()));
        if (!same) {
            putBack(folder, entry, path, aside);
            return leased ? stop(Refusal::openForWriting, ETXTBSY, "opened for writing", path)
                          : stop(Refusal::changedDuringCopy, ESTALE, "replaced", path);
        }
        // Released before the unlink: a file system that keeps removed files that are still open
        // (FUSE's .fuse_hidden files) keeps nothing, and a writer that opened the file meanwhile
        // still has it under a name.
        if (leased)
            leased->close();
        reached(MoveStep::checked, path);
        if (::unlinkat(folder, aside.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) {
            const int error = errno;
            putBack(folder, entry, path, aside);
            return stop(error == ENOTEMPTY || error == EEXIST ? Refusal::changedDuringCopy
                                                              : Refusal::sourceNotRemovable,
                        error, "cannot be removed", path);
        }
        // A count above zero lets removeEntriesOf start sharing, and tells moveAcrossFileSystems
        // that the copy must no longer be withdrawn.
        ++removed;
        return true;
    }

    void putBack(int folder, const SourceEntry &entry, const fs::path &path,
                 const std::string &aside) const
    {
        // An entry created under the old name meanwhile is kept, and the one set aside then stays
        // under its spare name with a warning.
        if (const int error = renameNoReplace(folder, aside.c_str(), folder, entry.name.c_str()))
            qCWarning(lcFiles) << "kept under" << logged(aside)
                               << "since its name is taken:" << logged(path)
                               << std::strerror(error);
    }
};

} // namespace

std::optional<MoveFailure> changedSince(const EntryAt &item, const SourceRecord &record)
{
    return ChangeCheck(record).check(item.folder, 0, item.path);
}

// Looks only at the source, so the caller must have the copy in place and on disk first. It must
// read removed even on failure, as entries before the failing one are gone.
SourceRemoval removeSource(const EntryAt &item, const SourceRecord &record,
                           const MoveOptions &options)
{
    return SourceRemover(record, options).run(item);
}

} // namespace files
