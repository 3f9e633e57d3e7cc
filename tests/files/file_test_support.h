#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Real files for the file tests: trees with every kind of entry, manifests that say whether every
// byte and every piece of metadata survived, scratch file systems and an unprivileged user.
namespace filetest {

namespace fs = std::filesystem;

// A temporary folder, removed with its contents at the end of the test (by bytes: QDir cannot
// remove names that are not UTF-8).
class Scratch
{
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const fs::path &path() const { return root; }
    fs::path operator/(const fs::path &name) const { return root / name; }

private:
    QTemporaryDir dir;
    fs::path root;
};

struct Entry
{
    char type = '?'; // f file, d folder, l link, p FIFO, s socket, ? other
    unsigned mode = 0;
    std::int64_t size = 0; // 0 for folders, whose size depends on the file system
    std::int64_t mtimeNs = 0;
    std::string content; // a file's bytes or a link's target
    std::string sameInodeAs; // for a hard link: the first path (in order) with the same inode
    std::map<std::string, std::string> attributes; // user extended attributes
    std::string accessAcl, defaultAcl; // POSIX ACLs in their extended attribute form

    bool operator==(const Entry &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Entry &entry);

// Every entry of the item (a file, a link or a whole folder), by path relative to the item ("."
// for the item itself).
using Manifest = std::map<std::string, Entry>;
Manifest manifestOf(const fs::path &item);

void writeFile(const fs::path &path, const std::string &content, unsigned mode = 0644);

// Creates at root a folder holding a sample of everything a user keeps: text, an executable, a
// read-only file, nested folders, links (one dangling), a FIFO, two hard links to one file, a
// sparse file, a user attribute and names that are not UTF-8 or hold a newline. All times are set.
void makeRichTree(const fs::path &root);
constexpr std::int64_t sparseSize = 8 << 20;

// Bytes actually allocated for a file.
std::int64_t allocatedBytes(const fs::path &path);

// Whether the folder's file system takes user extended attributes.
bool takesUserAttributes(const fs::path &folder);

// Names in a folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const fs::path &folder);

// A tmpfs (or another memory file system) mounted for the test and unmounted at its end;
// mounted() false with why() when the test may not mount (then it skips).
class ScratchMount
{
public:
    ScratchMount(const fs::path &where, const std::string &options, const char *type = "tmpfs");
    ~ScratchMount();
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    bool mounted() const { return isMounted; }
    const std::string &why() const { return reason; }
    bool remountReadOnly();

private:
    fs::path point;
    bool isMounted = false;
    std::string reason;
};

// Another name for a folder, mounted for the test: one file system, two mounts.
class BindMount
{
public:
    BindMount(const fs::path &folder, const fs::path &where);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    bool mounted() const { return isMounted; }
    const std::string &why() const { return reason; }

private:
    fs::path point;
    bool isMounted = false;
    std::string reason;
};

// A btrfs of its own, in an image file beside the mount point and mounted through a loop device,
// holding the subvolumes "one" and "two", between which a rename fails as between file systems;
// mounted() false with why() where that cannot be had (then the test skips).
class ScratchBtrfs
{
public:
    explicit ScratchBtrfs(const fs::path &where);
    ~ScratchBtrfs();
    ScratchBtrfs(const ScratchBtrfs &) = delete;
    ScratchBtrfs &operator=(const ScratchBtrfs &) = delete;

    bool mounted() const { return isMounted; }
    const std::string &why() const { return reason; }
    fs::path one() const { return point / "one"; }
    fs::path two() const { return point / "two"; }

private:
    fs::path point;
    bool imageMounted = false;
    bool isMounted = false;
    std::string reason;
};

// Runs the work in a child process as uid and gid 65534 without supplementary groups, so that
// permissions apply (root ignores them). Returns the work's answer, or nothing when the user
// cannot be switched (then the test skips).
std::optional<bool> asNobody(const std::function<bool()> &work);
// The same for work that answers with a number from 0 to 250 (a move's result, say).
std::optional<int> numberAsNobody(const std::function<int()> &work);
bool canSwitchToNobody();
constexpr unsigned nobody = 65534;

// Sets a POSIX ACL given in its text form ("u::rw-,u:65534:rw-,g::---,m::rw-,o::---") on a path,
// as its access ACL or as a folder's default ACL.
bool setAcl(const fs::path &path, const char *text, bool folderDefault = false);

// A partial copy's name as the process pid would make it, here or (with origin, what the name says
// after its random digits: "<machine>-<boot>-<pid namespace>") elsewhere.
std::string partialCopyNameOf(long pid, const std::string &origin = {});
// What this machine, boot and pid namespace write there.
std::string thisOrigin();

// Sets or clears the immutable flag; false when the file system or privileges do not allow it.
bool setImmutable(const fs::path &path, bool immutable);

} // namespace filetest
