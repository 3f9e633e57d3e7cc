/*
 * Checks the partial copies that a move between file systems leaves behind when its process dies:
 * which names count as one, that they are neither listed nor moved, and when cleaning deletes
 * them. The process id and origin in a name decide whether it goes, so the tests build names from
 * running and ended processes. One test forks a child that moves a real tree and kills it part
 * way. The last test covers mount points and whether two paths share a file system. Tests that
 * need a mount skip themselves where it cannot be made.
 */
#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filetest;

namespace {

// A process id that ran and no longer runs.
pid_t finishedProcess()
{
    // The child exits at once and is then reaped. Without the waitpid it would stay a zombie,
    // whose id still counts as an existing process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string partialName(pid_t pid, const char *random = "0123456789abcdef")
{
    return ".kvastro-partial-" + std::to_string(pid) + "-" + random + "-" + thisOrigin();
}

} // namespace

TEST(PartialCopy, NamesOfTheFormOnly)
{
    // A well-formed origin is a 16-digit machine id, a 16-digit boot id and a decimal number,
    // joined by dashes. The false rows each break one part: boot.substr(1), for instance, leaves
    // 15 digits.
    const std::string machine(16, 'c'), boot(16, 'b');
    const std::pair<std::string, bool> names[] = {
        {files::partialCopyName().native(), true},
        {partialName(12), true},
        {"/some/folder/" + partialName(12), true},
        {partialCopyNameOf(12, machine + "-" + boot + "-4026531836"), true},
        {".kvastro-partial-12-0123456789abcdef", true}, // the older form
        {partialName(12, "0123456789abcde"), false},
        {partialName(12, "0123456789abcdefa"), false},
        {partialName(12, "0123456789ABCDEF"), false},
        {partialCopyNameOf(12, machine + "-" + boot + "-"), false},
        {partialCopyNameOf(12, machine + "-" + boot + "-ns"), false},
        {partialCopyNameOf(12, machine + "-" + boot), false},
        {partialCopyNameOf(12, machine + "-" + boot.substr(1) + "-4026531836"), false},
        {partialCopyNameOf(12, machine + boot + "-4026531836"), false},
        {".kvastro-partial-12-0123456789abcdef-", false},
        {".kvastro-partial--1-0123456789abcdef", false},
        {".kvastro-partial-x-0123456789abcdef", false},
        {".kvastro-partial-", false},
        {"kvastro-partial-12-0123456789abcdef", false},
        {"report.pdf", false},
    };
    for (const auto &[name, partial] : names)
        EXPECT_EQ(files::isPartialCopy(name), partial) << name;
}

// A kill or a power cut leaves a partial copy; it is nobody's item, and it goes once its process
// is known to have ended: an earlier boot of this machine, or this boot, this pid namespace and
// no such process. Whatever cannot tell that stays.
TEST(PartialCopy, NeverListedNeverMovedRemovedOnceItsProcessIsGone)
{
    Scratch scratch;
    const pid_t ended = finishedProcess();
    const std::string origin = thisOrigin(); // "<machine>-<boot>-<pid namespace>"
    // The offsets follow from the fixed widths: the machine id fills 0 to 15, a dash is at 16, the
    // boot id fills 17 to 32, a dash is at 33, and the rest is the namespace.
    const std::string machine = origin.substr(0, 16), boot = origin.substr(17, 16),
                      space = origin.substr(34);
    // Gives an id of the right form that is sure to differ from the given one, since its first
    // character does.
    const auto other = [](const std::string &id) {
        return std::string(16, id[0] == 'a' ? 'b' : 'a');
    };
    // The flag tells whether the copy stays. The third row goes although its process id is running
    // now, because another boot of this machine wrote it. The last row names an ended process but
    // has no origin, so it stays.
    const std::pair<std::string, bool> copies[] = {
        {partialName(ended), false},
        {partialName(::getpid()), true},
        {partialCopyNameOf(::getpid(), machine + "-" + other(boot) + "-" + space), false},
        {partialCopyNameOf(ended, machine + "-" + other(boot) + "-1"), false},
        {partialCopyNameOf(ended, machine + "-" + boot + "-1"), true},
        {partialCopyNameOf(ended, other(machine) + "-" + boot + "-" + space), true},
        {partialCopyNameOf(ended, other(machine) + "-" + other(boot) + "-" + space), true},
        {partialCopyNameOf(ended, std::string(16, '0') + "-" + other(boot) + "-" + space), true},
        {".kvastro-partial-" + std::to_string(ended) + "-0123456789abcdef", true},
    };
    std::vector<std::string> staying {"elsewhere", "item.txt"};
    for (const auto &[name, stays] : copies) {
        // The chmod that follows takes write permission from a folder inside the copy. Without
        // root's rights, cleaning must give it back before it can delete what the folder holds.
        makeRichTree(scratch / name);
        ::chmod((scratch / name / "sub").c_str(), 0500);
        if (stays)
            staying.push_back(name);
    }
    // The vectors are compared position by position, so the expected names need a fixed order.
    std::sort(staying.begin(), staying.end());
    writeFile(scratch / "item.txt", "the user's");
    fs::create_directory(scratch / "elsewhere");

    // These names start with a dot, so skipping hidden entries would be enough to drop them. Only
    // the pass with false shows that they are left out for being partial copies.
    for (const bool skipHidden : {false, true}) {
        const auto listed = files::listFolder(scratch.path(), skipHidden).value();
        std::vector<std::string> names;
        for (const fs::path &path : listed)
            names.push_back(path.filename().native());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> {"elsewhere", "item.txt"}));
    }
    // Must run before the cleaning below, while the copies of ended processes still exist: those
    // are refused too.
    for (const auto &[name, stays] : copies) {
        const files::MoveResult moved
            = files::moveItem(scratch / name, scratch / "elsewhere" / "taken");
        ASSERT_FALSE(moved) << name;
        EXPECT_EQ(moved.failure->reason, files::Refusal::notMovable);
    }

    files::removeStalePartialCopies(scratch.path());
    EXPECT_EQ(namesIn(scratch.path()), staying);
}

// A child moves a tree to another file system and is killed at a point of the move. Whatever the
// point, every file is whole at the source or at the destination, and once the leftovers are
// cleaned no partial copy is left and still no file is lost.
TEST(PartialCopy, KilledMidMoveLosesNothingAndLeavesNothingOnceCleaned)
{
    Scratch scratch;
    ScratchMount other(scratch / "other", "size=64m");
    if (!other.mounted())
        GTEST_SKIP() << other.why();
    const fs::path from = scratch / "disk" / "tree";
    const fs::path to = scratch / "other" / "tree";

    enum class Point { firstReport, copyComplete, removalStarted };
    for (const Point point : {Point::firstReport, Point::copyComplete, Point::removalStarted}) {
        SCOPED_TRACE(static_cast<int>(point));
        // Holds the root as well as the four subfolders, because an inotify watch covers one
        // folder and not those below it.
        std::vector<fs::path> folders {from};
        for (int folder = 0; folder < 4; ++folder) {
            folders.push_back(from / ("folder " + std::to_string(folder)));
            fs::create_directories(folders.back());
            for (int file = 0; file < 50; ++file)
                writeFile(folders.back() / std::to_string(file),
                          std::string(64 << 10, char('a' + file % 26)));
        }
        const Manifest before = manifestOf(from);
        // Only file sizes count: 4 folders of 50 files of 64 KiB make 13,107,200 bytes. The child
        // compares its running sum with this to know that the last byte was copied.
        std::uint64_t total = 0;
        for (const auto &[path, entry] : before)
            total += entry.type == 'f' ? entry.size : 0;

        // Set up before the fork, so that no deletion by the child can come too early to be seen.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        for (const fs::path &folder : folders)
            ::inotify_add_watch(watch, folder.c_str(), IN_DELETE);
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Tells the parent and waits to be killed at the chosen point.
            std::uint64_t copied = 0;
            files::MoveOptions options;
            options.copied = [&](std::uint64_t bytes) {
                copied += bytes;
                // For removalStarted neither condition holds, so the child never pauses and the
                // kill lands wherever the removal has got to.
                if ((point == Point::firstReport)
                    || (point == Point::copyComplete && copied == total)) {
                    ::write(told[1], "!", 1);
                    ::pause();
                }
            };
            ::_exit(files::moveItem(from, to, options) ? 0 : 1);
        }
        ::close(told[1]);
        // A child that ends without reaching its point closes the pipe; the wait is only a guard
        // against hanging.
        struct pollfd reached = {point == Point::removalStarted ? watch : told[0], POLLIN, 0};
        // Poll also returns 1 when the pipe is merely closed, so the read below must get a byte to
        // prove that the point was reached.
        EXPECT_EQ(::poll(&reached, 1, 60'000), 1);
        char signal;
        if (point != Point::removalStarted) {
            EXPECT_EQ(::read(told[0], &signal, 1), 1);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(told[0]);
        ::close(watch);

        const auto everyFileSomewhere = [&] {
            const Manifest left = manifestOf(from), arrived = manifestOf(to);
            for (const auto &[path, entry] : before) {
                if (entry.type != 'f')
                    continue;
                const bool atSource = left.contains(path) && left.at(path) == entry;
                const bool atDestination = arrived.contains(path) && arrived.at(path) == entry;
                EXPECT_TRUE(atSource || atDestination) << path;
            }
        };
        everyFileSomewhere();
        // A copy keeps its partial name even after its last byte is reported, hence 1 for the
        // first two points. It has its final name before any source file is deleted, hence 0 for
        // the third.
        const std::vector<std::string> names = namesIn(to.parent_path());
        EXPECT_EQ(std::count_if(names.begin(), names.end(), files::isPartialCopy),
                  point == Point::removalStarted ? 0 : 1);
        // The child has been reaped by now, so its process id counts as ended and its copy may go.
        files::removeStalePartialCopies(to.parent_path());
        for (const std::string &name : namesIn(to.parent_path()))
            EXPECT_FALSE(files::isPartialCopy(name)) << name;
        everyFileSomewhere();
        fs::remove_all(from);
        fs::remove_all(to);
    }
}

TEST(MountTable, KnowsMountPointsAndTheFoldersAboveThem)
{
    Scratch scratch;
    // Linux mount tables write a space as \040, so the spaces here check that such paths are still
    // matched.
    ScratchMount stick(scratch / "my folder" / "usb stick", "size=4m");
    if (!stick.mounted())
        GTEST_SKIP() << stick.why();
    fs::create_directories(scratch / "beside");
    writeFile(scratch / "my folder" / "file", "");
    writeFile(scratch / "my folder" / "usb stick" / "on the stick", "");
    // Read only after the mount is made, so that the table can contain it.
    const files::MountTable mounts = files::MountTable::current();

    // The answer is true for the mount point and the folders above it, at any depth, but not for
    // what lies beside it or on the mounted file system.
    const std::pair<fs::path, bool> items[] = {
        {scratch / "my folder" / "usb stick", true},
        {scratch / "my folder", true},
        {scratch.path(), true},
        {scratch / "beside", false},
        {scratch / "my folder" / "file", false},
        {scratch / "my folder" / "usb stick" / "on the stick", false},
    };
    for (const auto &[item, mountish] : items)
        EXPECT_EQ(mounts.isOrHoldsMountPoint(item), mountish) << item;

    EXPECT_TRUE(files::sameFileSystem(scratch / "my folder" / "file", scratch / "beside"));
    // A mount point counts as part of the file system mounted on it, not of the one its parent
    // folder is on.
    EXPECT_FALSE(
        files::sameFileSystem(scratch / "my folder" / "file", scratch / "my folder" / "usb stick"));
    // A path that does not exist shares a file system with nothing: the answer is false.
    EXPECT_FALSE(files::sameFileSystem(scratch / "missing", scratch / "beside"));
}
