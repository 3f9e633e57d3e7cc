#include "tree_copy.h"

#include "content_copy.h"
#include "file_log.h"
#include "no_replace_rename.h"
#include "partial_copy.h"
#include "posix_acl.h"
#include "source_lease.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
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
    return false;
}

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : fd(fd)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Closes now; false when the file system reports a write it could not complete.
    bool close() { return ::close(std::exchange(fd, -1)) == 0; }

private:
    int fd;
};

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
    const mode_t mode = seen.st_mode & 07777;
    return ownerKept ? mode : mode & ~(S_ISUID | S_ISGID);
}

// Unchanged as far as its contents go; a hard link's ctime also moves when another of its names is
// removed, so it is compared only for a file with one name.
bool sameContents(const struct stat &seen, const struct stat &now)
{
    return seen.st_dev == now.st_dev && seen.st_ino == now.st_ino && seen.st_mode == now.st_mode
        && seen.st_size == now.st_size && seen.st_mtim.tv_sec == now.st_mtim.tv_sec
        && seen.st_mtim.tv_nsec == now.st_mtim.tv_nsec
        && (seen.st_nlink > 1
            || (seen.st_ctim.tv_sec == now.st_ctim.tv_sec
                && seen.st_ctim.tv_nsec == now.st_ctim.tv_nsec));
}

bool sameAsSeen(const struct stat &seen, const struct stat &now)
{
    return sameContents(seen, now) && seen.st_ctim.tv_sec == now.st_ctim.tv_sec
        && seen.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

class TreeCopier
{
public:
    TreeCopier(const fs::path &root, const MoveOptions &options)
        : root(root)
        , progress(options)
        , inheritsAcls(passesOnAcls(root.parent_path()))
    {
    }

    std::optional<SourceRecord> copy(const fs::path &from)
    {
        struct stat seen;
        if (::lstat(from.c_str(), &seen) != 0) {
            fail("examine", from);
            return std::nullopt;
        }
        device = seen.st_dev;
        // A lone file is synced by itself; a tree is written out by one syncfs at the end instead
        // of a flush per file. The folder is opened first so that syncfs reports any write error
        // of the file system from now on.
        syncEachFile = S_ISREG(seen.st_mode);
        Descriptor destination(
            ::open(root.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!destination.valid()) {
            fail("open destination", root.parent_path());
            return std::nullopt;
        }
        // A cancel comes before the sync, which nothing interrupts.
        if (copyEntry(from, root) && !progress.cancelled()) {
            if (syncEachFile || ::syncfs(destination.get()) == 0) {
                progress.flush();
                return std::move(record);
            }
            fail("sync", root);
        }
        if (rootCreated)
            removeCopy(root);
        return std::nullopt;
    }

private:
    const fs::path root;
    Progress progress;
    const bool inheritsAcls;
    bool syncEachFile = false;
    dev_t device = 0;
    bool rootCreated = false;
    SourceRecord record;
    std::map<std::pair<dev_t, ino_t>, fs::path> firstLinks;

    void created(const fs::path &to) { rootCreated = rootCreated || to == root; }

    bool copyEntry(const fs::path &from, const fs::path &to)
    {
        if (progress.cancelled())
            return errno = ECANCELED, fail("cancelled", from);
        struct stat seen;
        if (::lstat(from.c_str(), &seen) != 0)
            return fail("examine", from);
        if (seen.st_dev != device)
            return fail("another file system inside", from);
        record.push_back({from, seen});

        if (!S_ISDIR(seen.st_mode) && seen.st_nlink > 1) {
            const auto [first, isFirst] = firstLinks.try_emplace({seen.st_dev, seen.st_ino}, to);
            if (!isFirst) {
                if (::link(first->second.c_str(), to.c_str()) != 0)
                    return fail("hard link", to);
                created(to);
                return true;
            }
        }
        switch (seen.st_mode & S_IFMT) {
        case S_IFDIR:
            return copyFolder(from, to, seen);
        case S_IFREG:
            return copyFile(from, to, seen);
        case S_IFLNK:
            return copyLink(from, to, seen);
        default:
            return copySpecial(from, to, seen);
        }
    }

    // Owner, mode, ACLs and times, in that order: a change of owner clears set-id bits, an ACL
    // sets the group bits, and setting either would not touch the times.
    bool copyMetadata(int in, int out, const struct stat &seen, const fs::path &to)
    {
        const bool ownerKept = ::fchown(out, seen.st_uid, seen.st_gid) == 0;
        const mode_t mode = modeAfterOwner(seen, ownerKept);
        if (::fchmod(out, mode) != 0)
            return fail("set mode", to);
        if (!copyAccessControl({in}, {out}, S_ISDIR(seen.st_mode), mode, inheritsAcls, to))
            return false;
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        if (::futimens(out, times) != 0)
            return fail("set times", to);
        return true;
    }

    // For entries that cannot be opened: links, FIFOs, sockets, devices.
    bool copyMetadataAt(const fs::path &from, const fs::path &to, const struct stat &seen)
    {
        const bool ownerKept = ::lchown(to.c_str(), seen.st_uid, seen.st_gid) == 0;
        if (!S_ISLNK(seen.st_mode)) {
            const mode_t mode = modeAfterOwner(seen, ownerKept);
            if (::chmod(to.c_str(), mode) != 0)
                return fail("set mode", to);
            if (!copyAccessControl({-1, &from}, {-1, &to}, false, mode, inheritsAcls, to))
                return false;
        }
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail("set times", to);
        return true;
    }

    bool copyFolder(const fs::path &from, const fs::path &to, const struct stat &seen)
    {
        if (::mkdir(to.c_str(), 0700) != 0)
            return fail("create folder", to);
        created(to);

        // The names are read first so that no descriptor stays open down the tree.
        std::vector<std::string> names;
        DIR *folder = ::opendir(from.c_str());
        if (!folder)
            return fail("open folder", from);
        errno = 0;
        while (const dirent *entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        const int listError = errno;
        ::closedir(folder);
        if (listError != 0)
            return errno = listError, fail("list folder", from);
        for (const std::string &name : names) {
            if (!copyEntry(from / name, to / name))
                return false;
        }

        Descriptor in(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Descriptor out(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid() || !out.valid())
            return fail("open folder", to);
        return copyUserAttributes(in.get(), out.get(), to)
            && copyMetadata(in.get(), out.get(), seen, to);
    }

    bool copyFile(const fs::path &from, const fs::path &to, const struct stat &seen)
    {
        Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!in.valid() || ::fstat(in.get(), &opened) != 0)
            return fail("open", from);
        if (opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)
            return errno = ESTALE, fail("replaced while copying", from);
        // Held until the copy is done; the source is leased again, one file at a time, when it
        // is removed.
        switch (takeReadLease(in.get())) {
        case Lease::held:
            break;
        case Lease::openForWriting:
            return errno = ETXTBSY, fail("open for writing elsewhere", from);
        case Lease::unavailable:
            return fail("no lease, so a writer could not be noticed", from);
        }

        Descriptor out(
            ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            return fail("create", to);
        created(to);
        ContentCopyControl control;
        control.cancelled = [this] {
            return progress.cancelled();
        };
        control.copied = [this](std::uint64_t bytes) {
            progress.add(bytes);
        };
        if (!copyContents(in.get(), out.get(), seen.st_size, control))
            return fail("copy contents", to);
        if (!leaseHeld(in.get()))
            return errno = ETXTBSY, fail("opened for writing during the copy", from);
        if (!copyUserAttributes(in.get(), out.get(), to)
            || !copyMetadata(in.get(), out.get(), seen, to))
            return false;
        if ((syncEachFile && ::fsync(out.get()) != 0) || !out.close())
            return fail("write out", to);
        return true;
    }

    bool copyLink(const fs::path &from, const fs::path &to, const struct stat &seen)
    {
        std::string target(static_cast<std::size_t>(seen.st_size) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
            if (length < 0)
                return fail("read link", from);
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlink(target.c_str(), to.c_str()) != 0)
            return fail("create link", to);
        created(to);
        return copyMetadataAt(from, to, seen);
    }

    bool copySpecial(const fs::path &from, const fs::path &to, const struct stat &seen)
    {
        if (::mknod(to.c_str(), (seen.st_mode & S_IFMT) | 0600, seen.st_rdev) != 0)
            return fail("create special file", to);
        created(to);
        return copyMetadataAt(from, to, seen);
    }
};

// Removes one source entry. A file goes only under a fresh lease and unchanged since it was
// copied, so that nobody is writing to it or has written to it since.
bool removeEntry(const SourceEntry &entry)
{
    if (S_ISDIR(entry.seen.st_mode))
        return ::rmdir(entry.path.c_str()) == 0;
    if (!S_ISREG(entry.seen.st_mode))
        return ::unlink(entry.path.c_str()) == 0;

    Descriptor file(::open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return false;
    if (takeReadLease(file.get()) != Lease::held)
        return errno = ETXTBSY, false;
    struct stat now;
    if (::fstat(file.get(), &now) != 0)
        return false;
    if (!sameContents(entry.seen, now))
        return errno = ESTALE, false;
    if (::unlink(entry.path.c_str()) != 0)
        return false;
    // FIXME: a writer whose open began just as the name went gets the removed file; that cannot
    // be undone, only told.
    if (!leaseHeld(file.get()))
        qCWarning(lcFiles) << "opened for writing while it was removed:" << logged(entry.path);
    return true;
}

enum class Removal { whole, none, part };

// Children before their folders, so each folder is empty when its turn comes; stops at the first
// entry that cannot go.
Removal removeSource(const SourceRecord &record)
{
    std::size_t removed = 0;
    for (auto entry = record.rbegin(); entry != record.rend(); ++entry, ++removed) {
        if (!removeEntry(*entry)) {
            const int error = errno;
            qCDebug(lcFiles) << "copied, but the original stays:" << logged(entry->path)
                             << std::strerror(error) << "-" << removed << "of" << record.size()
                             << "source entries removed";
            return removed == 0 ? Removal::none : Removal::part;
        }
    }
    return Removal::whole;
}

bool syncFolder(const fs::path &folder)
{
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return descriptor.valid() && ::fsync(descriptor.get()) == 0;
}

} // namespace

std::optional<SourceRecord> copyTree(const fs::path &from, const fs::path &to,
                                     const MoveOptions &options)
{
    return TreeCopier(to, options).copy(from);
}

bool unchangedSince(const SourceRecord &record)
{
    return std::all_of(record.begin(), record.end(), [](const SourceEntry &entry) {
        struct stat now;
        return ::lstat(entry.path.c_str(), &now) == 0 && sameAsSeen(entry.seen, now);
    });
}

void removeCopy(const fs::path &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    ::chmod(path.c_str(), 0700);
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const fs::path &entry : entries)
        removeCopy(entry);
    ::rmdir(path.c_str());
}

bool moveAcrossFileSystems(const fs::path &from, const fs::path &to, const MoveOptions &options)
{
    const fs::path folder = to.parent_path();
    const fs::path temporary = folder / partialCopyName();
    std::optional<SourceRecord> record = copyTree(from, temporary, options);
    if (!record)
        return false;
    const auto cancelled = [&] {
        return options.cancel && options.cancel->load();
    };
    if (cancelled()) {
        qCDebug(lcFiles) << "cancelled, keeping the source:" << logged(from);
        removeCopy(temporary);
        return false;
    }

    if (const int error = renameNoReplace(temporary, to)) {
        qCDebug(lcFiles) << "cannot put the copy in place:" << logged(to) << std::strerror(error);
        removeCopy(temporary);
        return false;
    }
    // The source goes only once the copy is on disk under its final name and the source is
    // known to be what was copied.
    if (!syncFolder(folder) || cancelled() || !unchangedSince(*record)) {
        qCDebug(lcFiles) << "source changed, copy not on disk or cancelled, keeping the source:"
                         << logged(from);
        removeCopy(to);
        return false;
    }
    const Removal removal = removeSource(*record);
    if (removal == Removal::none) {
        removeCopy(to);
        return false;
    }
    // Otherwise the removals would come back after a power cut.
    if (!syncFolder(from.parent_path()))
        qCDebug(lcFiles) << "cannot sync the source folder:" << logged(from.parent_path());
    if (removal == Removal::part)
        qCDebug(lcFiles) << "partly removed at its source, so both stay:" << logged(from) << "->"
                         << logged(to);
    return removal == Removal::whole;
}

} // namespace files
