/*
 * Finds the folders that have a mount point below them by walking up from each mount point in
 * /proc/self/mountinfo and recording the device and inode of its ancestors. Later questions are
 * then set lookups by that pair. Whether an entry is itself the root of a mount is asked of statx,
 * not of the table.
 */
#include "mount_table.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

namespace files {

namespace fs = std::filesystem;

namespace {

// /proc/self/mountinfo writes space, tab, newline and backslash in mount points as \ooo.
std::string unescapeMountPoint(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits after a backslash make one byte: "a\040b" gives "a b", as octal 040
        // is 32, a space. Anything else is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

MountTable MountTable::current(const std::atomic<bool> *cancel)
{
    MountTable table;
    // Ends a walk at the first folder met before, whose ancestors were then walked too: after
    // /mnt/a/b, the walk for /mnt/a/c stops at /mnt/a.
    std::unordered_set<std::string> seen;
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountInfo, line)) {
        if (cancel && cancel->load()) {
            table.whole = false;
            break;
        }
        // Fields: id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string skipped, escaped;
        fields >> skipped >> skipped >> skipped >> skipped >> escaped;
        // Folders are compared by device and inode, not by path, so that the item's path need not
        // be made canonical for every move.
        for (fs::path folder = fs::path(unescapeMountPoint(escaped)).parent_path();
             seen.insert(folder.native()).second; folder = folder.parent_path()) {
            struct stat st;
            if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                table.holders.emplace(st.st_dev, st.st_ino);
            if (folder == folder.parent_path())
                break;
        }
    }
    return table;
}

bool MountTable::holdsMountPoint(dev_t device, ino_t inode) const
{
    return !whole || holders.contains({device, inode});
}

bool MountTable::isOrHoldsMountPoint(const fs::path &item) const
{
    struct stat st;
    // A link moves as a link, so a mount point it leads to does not matter.
    if (::lstat(item.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    return isMountRoot(item) || (S_ISDIR(st.st_mode) && holdsMountPoint(st.st_dev, st.st_ino));
}

bool isMountRoot(const fs::path &path)
{
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0)
        return false;
    // The mask says whether the attribute is reported at all; where it is not, the answer is
    // false.
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

} // namespace files
