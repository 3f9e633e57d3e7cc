/*
 * Copies an entry to another file system and then removes the original. copyTree builds the copy
 * under a temporary name and notes each source entry in the record before copying it;
 * moveAcrossFileSystems then renames the copy, syncs its folder, compares the source with the
 * record and has it removed. Until the first source entry is gone a failure takes the copy out
 * again; after that both stay. Errors of system calls travel through errno into a MoveFailure that
 * keeps the first one, so work between a failed call and its stop must leave errno alone.
 */
#include "tree_copy.h"

#include "content_copy.h"
#include "file_log.h"
#include "no_replace_rename.h"
#include "partial_copy.h"
#include "posix_acl.h"
#include "shared_work.h"
#include "source_lease.h"
#include "source_removal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace files {

namespace fs = std::filesystem;

namespace {

bool fail(const char *what, const fs::path &path)
{
    // Taken before the log is touched: its work may change errno.
    const int error = errno;
    qCDebug(lcFiles) << "copy failed:" << what << logged(path) << std::strerror(error);
    // Callers pass this false on to stop, which picks the refusal from errno.
    errno = error;
    return false;
}

// The caller's cancel flag and progress report, with the bytes not yet reported.
class Progress
{
public:
    explicit Progress(const MoveOptions &options)
        : options(options)
    {
    }
    bool cancelled() const { return options.cancel && options.cancel->load(); }
    void add(std::uint64_t bytes)
    {
        // Reports go out in lumps of at least 1 MiB, 1048576 bytes: of three pieces of 400000 the
        // first two wait and the third reports 1200000 at once. What is left below that needs a
        // final flush.
        pending += bytes;
        if (pending >= reportEvery)
            flush();
    }
    void flush()
    {
        if (options.copied && pending > 0)
            options.copied(pending);
        pending = 0;
    }

private:
    static constexpr std::uint64_t reportEvery = 1 << 20;
    const MoveOptions &options;
    std::uint64_t pending = 0;
};

// Only the user namespace: the others need privileges or mean something only where they were set.
bool copyUserAttributes(int in, int out, const fs::path &to)
{
    ssize_t length = ::flistxattr(in, nullptr, 0);
    if (length <= 0)
        return length == 0 || errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(length), '\0');
    length = ::flistxattr(in, names.data(), names.size());
    if (length < 0)
        return fail("list attributes", to);
    names.resize(static_cast<std::size_t>(length));

    // The list holds names ended by a null byte each. For user.a and user.bc it is 15 bytes long,
    // and the steps go from 0 to 7 to 15, the end.
    for (const char *name = names.c_str(); name < names.c_str() + names.size();
         name += std::strlen(name) + 1) {
        if (std::strncmp(name, "user.", 5) != 0)
            continue;
        const ssize_t wanted = ::fgetxattr(in, name, nullptr, 0);
        std::string value(static_cast<std::size_t>(std::max<ssize_t>(wanted, 0)), '\0');
        const ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0)
            return fail("read attribute", to);
        if (::fsetxattr(out, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            // The move goes on without these attributes: the remaining ones are skipped and only
            // the log tells.
            if (errno == ENOTSUP) {
                qCDebug(lcFiles) << "destination keeps no user attributes:" << logged(to);
                return true;
            }
            return fail("write attribute", to);
        }
    }
    return true;
}

// Set-user and set-group bits stay only with the original owner, as with any copy.
mode_t modeAfterOwner(const struct stat &seen, bool ownerKept)
{
    // The mask drops the file type. Mode 04755 becomes 0755 when the owner could not be kept,
    // since the bit would otherwise lend the rights of whoever owns the copy.
    const mode_t mode = seen.st_mode & 07777;
    return ownerKept ? mode : mode & ~(S_ISUID | S_ISGID);
}

// Makes one copy per object, since the failure, the links met and the root's state are not reset.
// It goes depth first through open folders and names, with the source paths serving messages.
class TreeCopier
{
public:
    TreeCopier(const EntryAt &to, SourceRecord &record, const MoveOptions &options)
        : to(to)
        , record(record)
        , progress(options)
        , inheritsAcls(passesOnAcls(procPath({to.folder, ".", {}})))
    {
    }

    MoveResult copy(const EntryAt &from)
    {
        struct stat seen;
        if (::fstatat(from.folder, from.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return stop("examine", from.path), MoveResult {failure};
        device = seen.st_dev;
        // A lone file is synced by itself; a tree is written out by one syncfs at the end instead
        // of a flush per file. The folder is opened first so that syncfs reports any write error
        // of the file system from now on.
        syncEachFile = S_ISREG(seen.st_mode);
        // Also used for a lone link or special file, which is not opened and so cannot be synced
        // by itself.
        const Descriptor destination(::openat(to.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!destination.valid())
            return stop("open destination", to.path.parent_path()), MoveResult {failure};
        // A cancel comes before the sync, which nothing interrupts.
        if (copyEntry(from.folder, from.name, from.path, to.folder, to.name, {},
                      SourceEntry::noFolder)) {
            if (progress.cancelled())
                stop(Refusal::cancelled, ECANCELED, "cancelled", from.path);
            else if (!syncEachFile && ::syncfs(destination.get()) != 0)
                stop("sync", to.path);
            else {
                progress.flush();
                return {};
            }
        }
        if (!failure)
            failure = MoveFailure {};
        // Only a copy whose root was made here is removed: when creating it fails because the name
        // is taken, the entry there belongs to someone else.
        if (rootCreated && !removeCopy(to)) {
            qCWarning(lcFiles) << "cannot take out the copy:" << logged(to.path);
            failure->reason = Refusal::copyNotRemoved;
            failure->path = to.path;
        }
        return {failure};
    }

private:
    const EntryAt &to;
    SourceRecord &record;
    Progress progress;
    const bool inheritsAcls;
    bool syncEachFile = false;
    dev_t device = 0;
    bool rootCreated = false;
    // Belongs to the copyFolder call for the item and is good only while that runs. It stays -1
    // for a lone file, which has no second name to link.
    int copyRoot = -1; // the copy's folder, which hard links inside it are named from
    std::optional<MoveFailure> failure;
    std::map<std::pair<dev_t, ino_t>, fs::path> firstLinks; // relative to the copy

    // Records the first failure, by its errno unless a reason is given.
    bool stop(Refusal reason, int error, const char *what, const fs::path &path)
    {
        qCDebug(lcFiles) << "copy failed:" << what << logged(path) << std::strerror(error);
        if (!failure)
            failure = MoveFailure {reason, path, error};
        return false;
    }
    bool stop(const char *what, const fs::path &path)
    {
        const int error = errno;
        return stop(refusalFor(error), error, what, path);
    }
    bool stop(int error, const char *what, const fs::path &path)
    {
        return stop(refusalFor(error), error, what, path);
    }

    // An empty relative path is the root of the copy. Called right after the entry was made, so
    // that a later failure knows there is something to take out.
    void created(const fs::path &relative) { rootCreated = rootCreated || relative.empty(); }

    // The entry `name` of the source folder `in` (its path `from`, for the log) to the entry
    // `outName` of the copy's folder `out`, `relative` to the copy.
    bool copyEntry(int in, const std::string &name, const fs::path &from, int out,
                   const std::string &outName, const fs::path &relative, std::size_t folder)
    {
        if (progress.cancelled())
            return stop(Refusal::cancelled, ECANCELED, "cancelled", from);
        struct stat seen;
        if (::fstatat(in, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return stop("examine", from);
        // A mount inside the tree ends the copy, since its entries have another device than the
        // item.
        if (seen.st_dev != device)
            return stop(Refusal::notMovable, EXDEV, "another file system inside", from);
        // Pushed before any child, which makes the item entry 0 and gives each folder a lower
        // index than its contents. Further names of a hard link are recorded too, so that removal
        // takes them all.
        record.push_back({folder, name, seen});
        const Place place {in, name.c_str(), from, out, outName.c_str(), relative};

        if (!S_ISDIR(seen.st_mode) && seen.st_nlink > 1) {
            // The first name met is copied in full and the others are linked to it. If a and sub/b
            // share an inode and a comes first, sub/b becomes a link to a. Names outside the tree
            // play no part.
            const auto [first, isFirst]
                = firstLinks.try_emplace({seen.st_dev, seen.st_ino}, relative);
            if (!isFirst) {
                // With no flags a symbolic link is linked itself, not its target. The metadata
                // came with the first name, so none is copied here.
                if (::linkat(copyRoot, first->second.c_str(), out, place.outName, 0) != 0)
                    return stop("hard link", from);
                created(relative);
                return true;
            }
        }
        switch (seen.st_mode & S_IFMT) {
        case S_IFDIR:
            return copyFolder(place, seen);
        case S_IFREG:
            return copyFile(place, seen);
        case S_IFLNK:
            return copyLink(place, seen);
        default:
            return copySpecial(place, seen);
        }
    }

    // Borrows everything from the copyEntry call that made it, so it must not be kept beyond that
    // call.
    struct Place
    {
        int in;
        const char *name;
        const fs::path &from;
        int out;
        const char *outName;
        const fs::path &relative;
    };

    // Owner, mode, ACLs and times, in that order: a change of owner clears set-id bits, an ACL
    // sets the group bits, and setting either would not touch the times.
    bool copyMetadata(int in, int out, const struct stat &seen, const fs::path &from)
    {
        // A refused change of owner is not a failure, as ordinary users may not give files away;
        // it only costs the set-id bits.
        const bool ownerKept = ::fchown(out, seen.st_uid, seen.st_gid) == 0;
        const mode_t mode = modeAfterOwner(seen, ownerKept);
        if (::fchmod(out, mode) != 0)
            return stop("set mode", from);
        if (!copyAccessControl({in}, {out}, S_ISDIR(seen.st_mode), mode, inheritsAcls, from))
            return stop("copy ACLs", from);
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        if (::futimens(out, times) != 0)
            return stop("set times", from);
        return true;
    }

    // For entries that cannot be opened: links, FIFOs, sockets, devices.
    bool copyMetadataAt(const Place &place, const struct stat &seen)
    {
        const bool ownerKept
            = ::fchownat(place.out, place.outName, seen.st_uid, seen.st_gid, AT_SYMLINK_NOFOLLOW)
            == 0;
        // fchmodat with these flags would follow a link and change the mode of its target.
        if (!S_ISLNK(seen.st_mode)) {
            const mode_t mode = modeAfterOwner(seen, ownerKept);
            if (::fchmodat(place.out, place.outName, mode, 0) != 0)
                return stop("set mode", place.from);
            const fs::path source = procPath({place.in, place.name, {}});
            const fs::path copy = procPath({place.out, place.outName, {}});
            if (!copyAccessControl({-1, &source}, {-1, &copy}, false, mode, inheritsAcls,
                                   place.from))
                return stop("copy ACLs", place.from);
        }
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        if (::utimensat(place.out, place.outName, times, AT_SYMLINK_NOFOLLOW) != 0)
            return stop("set times", place.from);
        return true;
    }

    bool copyFolder(const Place &place, const struct stat &seen)
    {
        // Opened before the copy is made, and checked to be the folder examined.
        const Descriptor in(
            ::openat(place.in, place.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!in.valid() || ::fstat(in.get(), &opened) != 0)
            return stop("open folder", place.from);
        if (opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)
            return stop(ESTALE, "replaced while copying", place.from);
        // Private and writable until copyMetadata runs, whatever the source's mode: an ordinary
        // user could not fill a folder of mode 0500. An entry already there makes this fail
        // instead of being merged into.
        if (::mkdirat(place.out, place.outName, 0700) != 0)
            return stop("create folder", place.from);
        created(place.relative);
        const Descriptor out(
            ::openat(place.out, place.outName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid())
            return stop("open the copy's folder", place.from);
        if (place.relative.empty())
            copyRoot = out.get();

        // The names are read first so that one listing is open at a time.
        std::vector<std::string> names;
        // closedir closes the descriptor it was given, so it gets a duplicate; the original is
        // still needed to reach the children.
        DIR *listing = ::fdopendir(::dup(in.get()));
        if (!listing)
            return stop("open folder", place.from);
        // readdir returns null at the end and on error alike, and only an error sets errno.
        errno = 0;
        while (const dirent *entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        const int listError = errno;
        ::closedir(listing);
        if (listError != 0)
            return stop(listError, "list folder", place.from);
        // Read before the loop, while this folder is still the last one recorded. If it is entry
        // 2, its children carry 2 however far the record grows.
        const std::size_t index = record.size() - 1;
        for (const std::string &name : names) {
            if (!copyEntry(in.get(), name, place.from / name, out.get(), name,
                           place.relative / name, index))
                return false;
        }
        // After the children, because creating them moves the folder's mtime, and before the mode,
        // because user attributes need write permission.
        if (!copyUserAttributes(in.get(), out.get(), place.from))
            return stop("copy attributes", place.from);
        return copyMetadata(in.get(), out.get(), seen, place.from);
    }

    bool copyFile(const Place &place, const struct stat &seen)
    {
        const Descriptor in(
            ::openat(place.in, place.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!in.valid() || ::fstat(in.get(), &opened) != 0)
            return stop("open", place.from);
        if (opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)
            return stop(ESTALE, "replaced while copying", place.from);
        // Held until the copy is done; the source is leased again, one file at a time, when it
        // is removed.
        switch (takeReadLease(in.get())) {
        case Lease::held:
            break;
        case Lease::openForWriting:
            return stop(ETXTBSY, "open for writing elsewhere", place.from);
        case Lease::unavailable:
            return stop(Refusal::notLeasable, errno, "no lease, so a writer could not be noticed",
                        place.from);
        }

        // O_EXCL refuses a name already taken, and mode 0600 keeps other users from reading the
        // contents until the final mode is set.
        Descriptor out(::openat(place.out, place.outName,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            return stop("create", place.from);
        created(place.relative);
        ContentCopyControl control;
        control.cancelled = [this] {
            return progress.cancelled();
        };
        control.copied = [this](std::uint64_t bytes) {
            progress.add(bytes);
        };
        if (!copyContents(in.get(), out.get(), seen.st_size, control)) {
            if (errno == ETXTBSY)
                return stop(ETXTBSY, "opened for writing during the copy", place.from);
            return stop("copy contents", place.from);
        }
        // Asked after the last byte: a lease still held means that no process opened the file for
        // writing while it was read.
        if (!leaseHeld(in.get()))
            return stop(ETXTBSY, "opened for writing during the copy", place.from);
        if (!copyUserAttributes(in.get(), out.get(), place.from))
            return stop("copy attributes", place.from);
        if (!copyMetadata(in.get(), out.get(), seen, place.from))
            return false;
        // close is checked as well, since some file systems report a failed write only then. The
        // metadata is already set, so a lone file's fsync covers it.
        if ((syncEachFile && ::fsync(out.get()) != 0) || !out.close())
            return stop("write out", place.from);
        return true;
    }

    bool copyLink(const Place &place, const struct stat &seen)
    {
        // readlinkat cuts a long target without an error, so only a result shorter than the buffer
        // is known to be whole. A target of 10 characters gets 11 bytes and fits; a link that
        // reports size 0 starts with 1 byte and doubles until it fits.
        std::string target(static_cast<std::size_t>(seen.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlinkat(place.in, place.name, target.data(), target.size());
            if (length < 0)
                return stop("read link", place.from);
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.c_str(), place.out, place.outName) != 0)
            return stop("create link", place.from);
        created(place.relative);
        return copyMetadataAt(place, seen);
    }

    bool copySpecial(const Place &place, const struct stat &seen)
    {
        if (::mknodat(place.out, place.outName, (seen.st_mode & S_IFMT) | 0600, seen.st_rdev) != 0)
            return stop("create special file", place.from);
        created(place.relative);
        return copyMetadataAt(place, seen);
    }
};

bool syncFolder(int folder)
{
    if (::fsync(folder) == 0)
        return true;
    // A folder held only to name entries in it is opened again to be synced.
    const Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.valid() && ::fsync(readable.get()) == 0;
}

} // namespace

// Unchanged as far as its contents go; a hard link's ctime also moves when another of its names is
// removed, so it is compared only for a file with one name.
bool sameContents(const struct stat &seen, const struct stat &now)
{
    // The access time is left out, as reading for the copy may move it. The link count is taken
    // from the record: once one of two names is gone, now has 1 but seen still 2, and the ctime
    // stays out.
    return seen.st_dev == now.st_dev && seen.st_ino == now.st_ino && seen.st_mode == now.st_mode
        && seen.st_size == now.st_size && seen.st_mtim.tv_sec == now.st_mtim.tv_sec
        && seen.st_mtim.tv_nsec == now.st_mtim.tv_nsec
        && (seen.st_nlink > 1
            || (seen.st_ctim.tv_sec == now.st_ctim.tv_sec
                && seen.st_ctim.tv_nsec == now.st_ctim.tv_nsec));
}

bool sameAsSeen(const struct stat &seen, const struct stat &now)
{
    // Fit only until the removal starts: the ctime also shows a change of owner or an mtime set
    // back, but removing one hard link moves it for the others.
    return sameContents(seen, now) && seen.st_ctim.tv_sec == now.st_ctim.tv_sec
        && seen.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// The record must come in empty, as later steps take entry 0 for the item.
MoveResult copyTree(const EntryAt &from, const EntryAt &to, SourceRecord &record,
                    const MoveOptions &options)
{
    return TreeCopier(to, record, options).copy(from);
}

// Goes on after a failure to clear as much as it can, and counts what is already gone as removed.
// Each folder gets mode 0700 first, since a copied mode such as 0500 would keep its entries from
// being unlinked.
bool removeCopy(const EntryAt &copy)
{
    struct stat st;
    if (::fstatat(copy.folder, copy.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(copy.folder, copy.name.c_str(), 0) == 0 || errno == ENOENT;
    ::fchmodat(copy.folder, copy.name.c_str(), 0700, 0);
    bool emptied = true;
    {
        const Descriptor folder(::openat(copy.folder, copy.name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        DIR *listing = folder.valid() ? ::fdopendir(::dup(folder.get())) : nullptr;
        if (!listing)
            return false;
        std::vector<std::string> folders, others;
        while (const dirent *entry = ::readdir(listing)) {
            // An unknown type goes with the folders, as removeCopy examines each name and unlinks
            // what is not a folder.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN ? folders : others)
                    .emplace_back(entry->d_name);
        }
        ::closedir(listing);
        for (const std::string &name : folders)
            emptied = removeCopy({folder.get(), name, copy.path / name}) && emptied;
        // As with a source, unlinks at once overlap their waits for the disk.
        std::atomic<bool> failed = false;
        shareOut(others.size(), others.size() >= 64 ? 4 : 1, [&](std::size_t i, unsigned) {
            if (::unlinkat(folder.get(), others[i].c_str(), 0) != 0 && errno != ENOENT)
                failed = true;
        });
        emptied = emptied && !failed;
    }
    return emptied && ::unlinkat(copy.folder, copy.name.c_str(), AT_REMOVEDIR) == 0;
}

MoveResult moveAcrossFileSystems(const EntryAt &from, const EntryAt &to, const MoveOptions &options)
{
    // The temporary copy lies in the destination folder itself, so that putting it in place is a
    // rename within one file system.
    const std::string partialName = partialCopyName().native();
    const EntryAt temporary {to.folder, partialName, to.path.parent_path() / partialName};
    SourceRecord record;
    if (MoveResult copied = copyTree(from, temporary, record, options); !copied)
        return copied;
    const auto reached = [&](MoveStep step, const fs::path &path) {
        if (options.reached)
            options.reached(step, path);
    };
    reached(MoveStep::copied, temporary.path);
    // The copy is taken out again; when that fails, the failure says where it stays.
    const auto withdraw = [&](const EntryAt &copy, MoveFailure failure) {
        if (!removeCopy(copy)) {
            qCWarning(lcFiles) << "cannot take out the copy:" << logged(copy.path);
            failure = {Refusal::copyNotRemoved, copy.path, errno};
        }
        return MoveResult {failure};
    };
    const auto cancelled = [&] {
        return options.cancel && options.cancel->load();
    };
    if (cancelled()) {
        qCDebug(lcFiles) << "cancelled, keeping the source:" << logged(from.path);
        return withdraw(temporary, {Refusal::cancelled, from.path, ECANCELED});
    }

    // Replaces nothing: if the name was taken during the copy, that entry stays and the copy is
    // withdrawn.
    if (const int error
        = renameNoReplace(to.folder, temporary.name.c_str(), to.folder, to.name.c_str())) {
        qCDebug(lcFiles) << "cannot put the copy in place:" << logged(to.path)
                         << std::strerror(error);
        return withdraw(temporary, {refusalFor(error), to.path, error});
    }
    // From here on the copy goes by its final name, and that is the one to withdraw.
    reached(MoveStep::inPlace, to.path);
    // The source goes only once the copy is on disk under its final name and the source is
    // known to be what was copied.
    if (!syncFolder(to.folder)) {
        qCDebug(lcFiles) << "copy not on disk, keeping the source:" << logged(from.path);
        return withdraw(to, {Refusal::failed, to.path, errno});
    }
    // The last look at the cancel flag; once the removal starts it runs on to its end or its first
    // failure.
    if (cancelled())
        return withdraw(to, {Refusal::cancelled, from.path, ECANCELED});
    // The whole source is compared before anything of it goes, while withdrawing the copy still
    // loses nothing.
    if (std::optional<MoveFailure> changed = changedSince(from, record)) {
        qCDebug(lcFiles) << "source changed, keeping it:" << logged(changed->path);
        return withdraw(to, *changed);
    }
    const SourceRemoval removal = removeSource(from, record, options);
    // With nothing removed the source is whole and the copy can go. After even one removal the
    // copy may be the only place that entry exists, so it must stay.
    if (removal.removed == 0)
        return withdraw(to, removal.failure.value_or(MoveFailure {}));
    // Otherwise the removals would come back after a power cut.
    if (!syncFolder(from.folder))
        qCDebug(lcFiles) << "cannot sync the source folder:" << logged(from.path.parent_path());
    if (removal.failure) {
        qCDebug(lcFiles) << "partly removed at its source, so both stay:" << logged(from.path)
                         << "->" << logged(to.path);
        return {MoveFailure {Refusal::partlyMoved, removal.failure->path, removal.failure->error}};
    }
    return {};
}

} // namespace files
