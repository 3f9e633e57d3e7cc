/*
 * Gives the file tests scratch folders and mounts that undo themselves, a sample tree with awkward
 * entries, and manifests that reduce an item to comparable data. A test makes an item, takes its
 * manifest, runs the code under test and takes another; the stream operator prints the entries for
 * a failure message. The mount classes keep a reason when they cannot mount, from which a test
 * decides to skip. Work that must run as another user goes to a forked child, which answers
 * through its exit status.
 */
#include "file_test_support.h"

#include "files/partial_copy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sstream>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char **environ;

namespace filetest {

Scratch::Scratch()
    : root(QFile::encodeName(dir.path()).toStdString())
{
    // The destructor below deletes the tree itself, since folders without permissions have to be
    // opened up first.
    dir.setAutoRemove(false);
}

Scratch::~Scratch()
{
    std::error_code error;
    // A folder is visited before the iterator steps into it, so the chmod comes in time for one
    // with mode 0 to be read and emptied. Links are left out because chmod would follow them and
    // change the target. Errors go into a code, as a destructor must not throw.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(root, error);
}

std::ostream &operator<<(std::ostream &out, const Entry &entry)
{
    // The content appears as a hash, for it may be binary or very long. The octal setting sticks
    // to the stream and has to be taken back before the size is printed.
    out << entry.type << " mode " << std::oct << entry.mode << std::dec << " size " << entry.size
        << " mtime " << entry.mtimeNs << " content " << std::hash<std::string> {}(entry.content);
    if (entry.type == 'l')
        out << " -> " << entry.content;
    if (!entry.sameInodeAs.empty())
        out << " same inode as " << entry.sameInodeAs;
    for (const auto &[name, value] : entry.attributes)
        out << ' ' << name << '=' << value;
    if (!entry.accessAcl.empty() || !entry.defaultAcl.empty())
        out << " ACL " << entry.accessAcl.size() << '/' << entry.defaultAcl.size() << " bytes";
    return out;
}

namespace {

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The names come back to back, each ended by a null byte, so the step is the length plus one: 13
// bytes for user.comment. A failed listing gives a negative length and thus an empty map. Names
// outside the user namespace are dropped, so a security label set by the system does not make two
// manifests differ.
std::map<std::string, std::string> userAttributes(const fs::path &path)
{
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
    for (const char *name = names; length > 0 && name < names + length;
         name += std::strlen(name) + 1) {
        char value[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
        if (std::strncmp(name, "user.", 5) == 0 && size >= 0)
            attributes[name] = std::string(value, static_cast<std::size_t>(size));
    }
    return attributes;
}

// A missing attribute, an unsupported one and an empty one all read as an empty string, so a
// manifest does not tell them apart.
std::string attribute(const fs::path &path, const char *name)
{
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

char typeOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return 'f';
    case S_IFDIR:
        return 'd';
    case S_IFLNK:
        return 'l';
    case S_IFIFO:
        return 'p';
    case S_IFSOCK:
        return 's';
    default:
        return '?';
    }
}

} // namespace

// An item that does not exist gives an empty manifest. The item is looked at without following
// links, so a link to a folder is one entry and its target is not walked.
Manifest manifestOf(const fs::path &item)
{
    std::vector<fs::path> paths {item};
    struct stat top;
    if (::lstat(item.c_str(), &top) != 0)
        return {};
    if (S_ISDIR(top.st_mode)) {
        for (const auto &entry : fs::recursive_directory_iterator(item))
            paths.push_back(entry.path());
    }
    // The order decides which name of a hard-linked file counts as the first. In the rich tree
    // hard-b sorts before sub/hard-a, so the latter refers to the former, whatever order the
    // directory gives them in.
    std::sort(paths.begin(), paths.end());

    Manifest manifest;
    std::map<std::pair<dev_t, ino_t>, std::string> firstPathOfInode;
    for (const fs::path &path : paths) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        const std::string relative = path == item ? "." : path.lexically_relative(item).native();
        Entry entry;
        entry.type = typeOf(st.st_mode);
        entry.mode = st.st_mode & 07777;
        // A folder's own size depends on the file system and would differ after a faithful copy.
        entry.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        entry.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode))
            entry.content = readAll(path);
        if (S_ISLNK(st.st_mode))
            entry.content = fs::read_symlink(path).native();
        // Folders are left out because their link count can exceed one without hard links. The
        // device is part of the key, as inode numbers are unique only within one file system.
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
            const auto [first, isFirst]
                = firstPathOfInode.try_emplace({st.st_dev, st.st_ino}, relative);
            if (!isFirst)
                entry.sameInodeAs = first->second;
        }
        entry.attributes = userAttributes(path);
        entry.accessAcl = attribute(path, "system.posix_acl_access");
        entry.defaultAcl = attribute(path, "system.posix_acl_default");
        manifest[relative] = entry;
    }
    return manifest;
}

void writeFile(const fs::path &path, const std::string &content, unsigned mode)
{
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the mode is set. A mode such as 0444 therefore does not get in the way, and chmod is
    // not narrowed by the umask.
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

void makeRichTree(const fs::path &root)
{
    fs::create_directories(root / "sub" / "deeper");
    writeFile(root / "plain.txt", "plain words\n");
    writeFile(root / "run.sh", "#!/bin/sh\necho hi\n", 0755);
    writeFile(root / "read-only.txt", "keep me\n", 0444);
    writeFile(root / "sub" / "deeper" / "note.md", "# deep\n");
    writeFile(root / "sub" / "hard-a", "one inode, two names\n");
    ::link((root / "sub" / "hard-a").c_str(), (root / "hard-b").c_str());
    fs::create_symlink("plain.txt", root / "link-to-plain");
    fs::create_symlink("nowhere/at/all", root / "dangling");
    ::mkfifo((root / "pipe").c_str(), 0640);
    writeFile(root / "bad-\xff\xfe-name.txt", "not UTF-8\n");
    writeFile(root / "line\nbreak.txt", "newline in the name\n");
    ::lsetxattr((root / "plain.txt").c_str(), "user.comment", "sacred", 6, 0);

    // Only the first and last four bytes are written. The tail ends exactly at sparseSize, which
    // fixes the length, and the range between stays a hole where the file system supports them.
    const int sparse = ::open((root / "sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::pwrite(sparse, "head", 4, 0);
    ::pwrite(sparse, "tail", 4, sparseSize - 4);
    ::close(sparse);

    // Distinct times with a nanosecond part on everything, folders last.
    std::vector<fs::path> paths {root};
    for (const auto &entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path());
    // A path is longer than that of the folder holding it, so this order puts each folder after
    // its contents and the root last.
    std::sort(paths.begin(), paths.end(), [](const fs::path &a, const fs::path &b) {
        return a.native().size() > b.native().size();
    });
    // Each path is 1000 seconds later than the one before: index 2 gets 1'500'002'000 seconds. The
    // two hard-linked names share one inode, so the later of them, the shorter hard-b, decides its
    // time.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const struct timespec when
        {
            1'500'000'000 + static_cast<time_t>(i) * 1000, 123'456'789
        };
        const struct timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, paths[i].c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

std::int64_t allocatedBytes(const fs::path &path)
{
    struct stat st;
    // Blocks are counted in units of 512 bytes whatever the file system's own block size, so 16
    // blocks are 8192 bytes.
    return ::lstat(path.c_str(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

bool takesUserAttributes(const fs::path &folder)
{
    const fs::path probe = folder / ".attribute-probe";
    writeFile(probe, "");
    const bool takes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return takes;
}

// Hidden names are included, so a leftover partial copy, whose name begins with a dot, is seen. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

ScratchMount::ScratchMount(const fs::path &where, const std::string &options, const char *type)
    : point(where)
{
    std::error_code error;
    fs::create_directories(where, error);
    if (::geteuid() != 0) {
        reason = "mounting a scratch tmpfs needs root";
        return;
    }
    if (::mount(type, where.c_str(), type, 0, options.c_str()) != 0) {
        reason = std::string("cannot mount ") + type + ": " + std::strerror(errno);
        return;
    }
    isMounted = true;
}

ScratchMount::~ScratchMount()
{
    // Detaching succeeds even while something on the mount is still open.
    if (isMounted)
        ::umount2(point.c_str(), MNT_DETACH);
}

bool ScratchMount::remountReadOnly()
{
    return ::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

BindMount::BindMount(const fs::path &folder, const fs::path &where)
    : point(where)
{
    std::error_code error;
    fs::create_directories(where, error);
    if (::geteuid() != 0)
        reason = "a bind mount needs root";
    else if (::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0)
        reason = std::string("cannot bind mount: ") + std::strerror(errno);
    else
        isMounted = true;
}

BindMount::~BindMount()
{
    if (isMounted)
        ::umount2(point.c_str(), MNT_DETACH);
}

namespace {

// Runs a program to its end, its output thrown away; true when it succeeded.
bool run(std::vector<std::string> arguments)
{
    // The pointers refer into the strings of the by-value parameter, which outlive the call, and
    // the array must end with a null pointer.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    int status = 0;
    const bool ran = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0
        && ::waitpid(child, &status, 0) == child;
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool createSubvolume(const fs::path &parent, const char *name)
{
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Zeroed, so that copying at most one byte less than the field holds always leaves a
    // terminating null.
    btrfs_ioctl_vol_args arguments {};
    arguments.fd = 0;
    std::strncpy(arguments.name, name, sizeof arguments.name - 1);
    const bool created = fd >= 0 && ::ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &arguments) == 0;
    if (fd >= 0)
        ::close(fd);
    return created;
}

} // namespace

ScratchBtrfs::ScratchBtrfs(const fs::path &where)
    : point(where)
{
    std::error_code error;
    fs::create_directories(where, error);
    const fs::path image = where.native() + ".img";
    if (::geteuid() != 0) {
        reason = "a btrfs on a loop device needs root";
        return;
    }
    // Sparse: it takes only what is written to it.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t(512) << 20) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized) {
        reason = std::string("cannot make the image: ") + std::strerror(errno);
        return;
    }
    if (!run({"mkfs.btrfs", "-q", image})) {
        reason = "mkfs.btrfs failed or is missing (btrfs-progs)";
        return;
    }
    if (!run({"mount", "-t", "btrfs", "-o", "loop", image, where})) {
        reason = "cannot mount a btrfs through a loop device here";
        return;
    }
    // Kept apart from isMounted: if a subvolume cannot be created, the object reports failure, yet
    // the destructor still has a mount to detach.
    imageMounted = true;
    if (!createSubvolume(where, "one") || !createSubvolume(where, "two"))
        reason = std::string("cannot create subvolumes: ") + std::strerror(errno);
    isMounted = reason.empty();
}

ScratchBtrfs::~ScratchBtrfs()
{
    // The loop device goes with the last reference to the mount.
    if (imageMounted)
        ::umount2(point.c_str(), MNT_DETACH);
    ::unlink((point.native() + ".img").c_str());
}

bool canSwitchToNobody()
{
    return ::geteuid() == 0;
}

// Runs the work in a forked child, so this process keeps its own user. The work should answer 0 to
// 254: an exit status holds eight bits, so 256 would arrive as 0, and 255 is taken. What it
// changes in memory stays in the child. The child leaves by _exit, which runs no exit handlers and
// flushes no inherited output a second time.
std::optional<int> numberAsNobody(const std::function<int()> &work)
{
    if (!canSwitchToNobody())
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    // Exit status 255 says the user could not be switched.
    if (child == 0) {
        // The groups go first and the user last, since a process that has given up root may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return std::nullopt;
    return WEXITSTATUS(status);
}

// No value means that the work could not be run as nobody, which a caller can tell from an answer
// of false.
std::optional<bool> asNobody(const std::function<bool()> &work)
{
    const std::optional<int> answer = numberAsNobody([&] { return work() ? 1 : 0; });
    return answer ? std::optional<bool>(*answer == 1) : std::nullopt;
}

bool setAcl(const fs::path &path, const char *text, bool folderDefault)
{
    const acl_t acl = acl_from_text(text);
    if (!acl)
        return false;
    const bool set
        = acl_set_file(path.c_str(), folderDefault ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    return set;
}

bool setImmutable(const fs::path &path, bool immutable)
{
    // Opening without blocking keeps a fifo that has no writer from hanging the test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The flags are read first and written back whole, so the file's other flags survive.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace filetest

namespace filetest {

std::string thisOrigin()
{
    // ".kvastro-partial-<pid>-<16 hex digits>-<origin>"
    const std::string made = files::partialCopyName().native();
    // The search starts behind the prefix because that has dashes of its own. With pid 4321 the
    // prefix takes 17 characters, the dash after the pid is at 21, and skipping it, the 16 digits
    // and one more dash puts the origin at 39. It is taken to the end, so it may contain dashes
    // itself.
    const std::size_t pidEnd = made.find('-', std::string(".kvastro-partial-").size());
    return made.substr(pidEnd + 1 + 16 + 1);
}

// Builds the name that a process with the given pid would leave, with fixed digits so that a test
// can predict it. An empty origin stands for this process's own.
std::string partialCopyNameOf(long pid, const std::string &origin)
{
    return ".kvastro-partial-" + std::to_string(pid) + "-0123456789abcdef-"
        + (origin.empty() ? thisOrigin() : origin);
}

} // namespace filetest
