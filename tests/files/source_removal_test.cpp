#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace filetest;

// The removal of a source after its copy is in place, while another program changes the source.
namespace {

// A source and a rug on two scratch file systems, and a move between them that can act at the
// steps it reaches.
class Removal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!sourceMount.mounted() || !rugMount.mounted())
            GTEST_SKIP() << sourceMount.why() << rugMount.why();
    }

    // Moves source/name to the rug, calling act at every step reached.
    files::MoveResult move(const std::string &name,
                           const std::function<void(files::MoveStep, const fs::path &)> &act)
    {
        files::MoveOptions options;
        options.reached = act;
        return files::moveItem(source / name, rug / name, options);
    }

    // Every file of the item as it was is whole in the rug or still at the source, but for those
    // another program removed (below `removed`).
    void expectEveryFileSomewhere(const std::string &name, const Manifest &before,
                                  const std::string &removed = {})
    {
        const Manifest left = manifestOf(source / name), arrived = manifestOf(rug / name);
        for (const auto &[path, entry] : before) {
            if (entry.type != 'f' || (!removed.empty() && path.starts_with(removed + "/")))
                continue;
            const bool atSource = left.contains(path) && left.at(path) == entry;
            const bool inRug = arrived.contains(path) && arrived.at(path) == entry;
            EXPECT_TRUE(atSource || inRug) << path;
        }
        for (const std::string &entry : namesIn(rug))
            EXPECT_FALSE(files::isPartialCopy(entry)) << entry;
        for (const auto &[path, entry] : left)
            EXPECT_FALSE(fs::path(path).filename().native().starts_with(".kvastro-")) << path;
    }

    Scratch scratch;
    const fs::path source = scratch / "source";
    const fs::path rug = scratch / "rug";
    ScratchMount sourceMount {source, "size=64m"};
    ScratchMount rugMount {rug, "size=64m"};
};

struct Kind
{
    const char *name;
    void (*make)(const fs::path &);
};

const Kind kinds[] = {
    {"file",
     [](const fs::path &p) {
         writeFile(p, "copied words");
     }},
    {"link",
     [](const fs::path &p) {
         fs::create_symlink("somewhere", p);
     }},
    {"fifo",
     [](const fs::path &p) {
         ::mkfifo(p.c_str(), 0644);
     }},
    {"socket",
     [](const fs::path &p) {
         ::mknod(p.c_str(), S_IFSOCK | 0644, 0);
     }},
    {"device",
     [](const fs::path &p) {
         ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3));
     }},
    {"folder",
     [](const fs::path &p) {
         fs::create_directory(p);
         writeFile(p / "inside", "in the folder");
     }},
    {"empty folder",
     [](const fs::path &p) {
         fs::create_directory(p);
     }},
};

// Another program's file where the entry was: `rm tree/entry; echo precious > tree/entry`, or a
// folder holding such a file in place of a folder.
void putPrecious(const fs::path &at, bool folder)
{
    if (folder) {
        fs::create_directory(at);
        writeFile(at / "precious", "precious");
    } else {
        writeFile(at, "precious");
    }
}

std::string preciousAt(const fs::path &at, bool folder)
{
    const Manifest found = manifestOf(folder ? at / "precious" : at);
    return found.contains(".") ? found.at(".").content : "(none)";
}

// Whatever kind the entry is, another entry put in its place during the removal, just before it
// goes or once its name is free again, stays whole where it was put.
TEST_F(Removal, AnEntryPutInThePlaceOfOneCopiedStays)
{
    for (const Kind &kind : kinds) {
        for (const files::MoveStep step : {files::MoveStep::removing, files::MoveStep::setAside}) {
            SCOPED_TRACE(std::string(kind.name)
                         + (step == files::MoveStep::removing ? " replaced before its removal"
                                                              : " made again once set aside"));
            fs::create_directories(source / "tree");
            writeFile(source / "tree" / "a.txt", "first");
            kind.make(source / "tree" / "entry");
            writeFile(source / "tree" / "z.txt", "last");
            const Manifest before = manifestOf(source / "tree");
            const bool folder = std::string(kind.name).ends_with("folder");

            bool done = false;
            const files::MoveResult moved = move(
                "tree", [&](files::MoveStep reached, const fs::path &path) {
                    if (reached != step || path.filename() != "entry" || std::exchange(done, true))
                        return;
                    if (step == files::MoveStep::removing)
                        fs::remove_all(path);
                    putPrecious(path, folder);
                });

            EXPECT_TRUE(done);
            ASSERT_FALSE(moved);
            EXPECT_EQ(preciousAt(source / "tree" / "entry", folder), "precious");
            expectEveryFileSomewhere("tree", before,
                                     step == files::MoveStep::removing ? "entry" : "");
            fs::remove_all(source / "tree");
            fs::remove_all(rug / "tree");
        }
    }
}

// The entries of a large folder are removed by several removers at once; one of them replaced
// meanwhile stops them all, and it stays.
TEST_F(Removal, AnEntryReplacedAmongManyStays)
{
    fs::create_directories(source / "tree" / "sub");
    for (int i = 0; i < 600; ++i)
        writeFile(source / "tree" / ("f" + std::to_string(i)), std::to_string(i));
    writeFile(source / "tree" / "sub" / "a.txt", "first");
    const Manifest before = manifestOf(source / "tree");

    int seen = 0;
    fs::path replaced;
    const files::MoveResult moved = move("tree", [&](files::MoveStep step, const fs::path &path) {
        if (step != files::MoveStep::removing || path.parent_path() != source / "tree"
            || !path.filename().native().starts_with('f') || ++seen != 300)
            return;
        fs::remove(path);
        writeFile(path, "precious");
        replaced = path;
    });
    ASSERT_FALSE(replaced.empty());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::partlyMoved);
    EXPECT_EQ(manifestOf(replaced).at(".").content, "precious");
    expectEveryFileSomewhere("tree", before, replaced.filename().native());
}

// A folder put in the place of the item's folder (or of a folder inside it) before it is emptied
// is never emptied, and nor is the folder it holds.
TEST_F(Removal, AFolderPutInThePlaceOfOneCopiedIsNeverEmptied)
{
    for (const char *replaced : {"tree", "tree/sub"}) {
        SCOPED_TRACE(replaced);
        fs::create_directories(source / "tree" / "sub");
        writeFile(source / "tree" / "sub" / "b.txt", "second");
        writeFile(source / "tree" / "a.txt", "first");
        const Manifest before = manifestOf(source / "tree");

        bool done = false;
        const files::MoveResult moved
            = move("tree", [&](files::MoveStep reached, const fs::path &path) {
                  if (reached != files::MoveStep::removing || path != source / replaced
                      || std::exchange(done, true))
                      return;
                  fs::rename(path, source / "moved away");
                  fs::create_directory(path);
                  writeFile(path / "b.txt", "another program's");
                  writeFile(path / "a.txt", "another program's");
              });

        EXPECT_TRUE(done);
        ASSERT_FALSE(moved);
        EXPECT_EQ(manifestOf(source / replaced / "a.txt").at(".").content, "another program's");
        EXPECT_EQ(manifestOf(source / replaced / "b.txt").at(".").content, "another program's");
        fs::remove_all(source / replaced);
        fs::rename(source / "moved away", source / replaced); // what was copied, back in place
        expectEveryFileSomewhere("tree", before);
        fs::remove_all(source / "tree");
        fs::remove_all(rug / "tree");
    }
}

// A writer opening the file at each point of its removal: before the lease it keeps the file and
// the move is refused; while the lease is held the file gets its name back and stays; once the
// file is set aside, an open by name makes a new file, and the copied one goes.
TEST_F(Removal, AWriterOpeningDuringTheRemovalKeepsANamedFile)
{
    struct Point
    {
        files::MoveStep step;
        bool moved;
    };
    const Point points[] = {
        {files::MoveStep::removing, false},
        {files::MoveStep::leased, false},
        {files::MoveStep::setAside, true},
        {files::MoveStep::checked, true},
    };
    for (const Point &point : points) {
        SCOPED_TRACE(static_cast<int>(point.step));
        writeFile(source / "report.txt", "copied words");
        int writer = -1;
        int openError = 0;
        const files::MoveResult moved
            = move("report.txt", [&](files::MoveStep reached, const fs::path &path) {
                  if (reached != point.step || writer >= 0 || openError)
                      return;
                  writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
                  openError = writer < 0 ? errno : 0;
              });
        // An open while the lease is held waits for it (here: would block) and breaks it.
        EXPECT_EQ(openError, point.step == files::MoveStep::leased ? EWOULDBLOCK : 0);
        if (writer < 0)
            writer = ::open((source / "report.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, " and late ones", 14), 14);
        ::close(writer);

        EXPECT_EQ(bool(moved), point.moved);
        if (point.moved) {
            EXPECT_EQ(manifestOf(rug / "report.txt").at(".").content, "copied words");
            EXPECT_EQ(manifestOf(source / "report.txt").at(".").content, " and late ones");
        } else {
            EXPECT_EQ(moved.failure->reason, files::Refusal::openForWriting);
            EXPECT_EQ(manifestOf(source / "report.txt").at(".").content,
                      "copied words and late ones");
            EXPECT_TRUE(namesIn(rug).empty());
        }
        EXPECT_EQ(namesIn(source), std::vector<std::string> {"report.txt"});
        fs::remove(source / "report.txt");
        fs::remove(rug / "report.txt");
    }
}

// A FUSE file system (bindfs here) takes no RENAME_NOREPLACE, so every entry is set aside by a
// hard link, and keeps a file removed while it is open as a ".fuse_hidden" file: a source there is
// removed with nothing left behind, and a writer that opens a file meanwhile keeps it.
TEST(FuseSource, RemovedWithNothingLeftBehind)
{
    Scratch scratch;
    ScratchMount rug(scratch / "rug", "size=64m");
    const fs::path real = scratch / "real", fuse = scratch / "fuse";
    fs::create_directories(real);
    fs::create_directories(fuse);
    if (!rug.mounted())
        GTEST_SKIP() << rug.why();
    if (std::system(("bindfs '" + real.native() + "' '" + fuse.native() + "'").c_str()) != 0)
        GTEST_SKIP() << "cannot mount bindfs";
    struct Unmount
    {
        const fs::path &point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount {fuse};

    fs::create_directories(fuse / "tree" / "sub");
    writeFile(fuse / "tree" / "sub" / "b.txt", "second");
    writeFile(fuse / "tree" / "a.txt", "first");
    writeFile(fuse / "file.txt", "alone");
    writeFile(fuse / "busy.txt", "written to");
    for (const char *name : {"tree", "file.txt"}) {
        SCOPED_TRACE(name);
        const Manifest before = manifestOf(fuse / name);
        ASSERT_TRUE(files::moveItem(fuse / name, scratch / "rug" / name));
        EXPECT_EQ(manifestOf(scratch / "rug" / name), before);
    }
    int writer = -1;
    files::MoveOptions options;
    options.reached = [&](files::MoveStep step, const fs::path &path) {
        if (step == files::MoveStep::leased)
            writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
    };
    const files::MoveResult busy
        = files::moveItem(fuse / "busy.txt", scratch / "rug" / "busy.txt", options);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.failure->reason, files::Refusal::openForWriting);
    if (writer >= 0)
        ::close(writer);
    EXPECT_EQ(manifestOf(fuse / "busy.txt").at(".").content, "written to");
    EXPECT_EQ(namesIn(fuse), std::vector<std::string> {"busy.txt"});
    EXPECT_EQ(namesIn(real), std::vector<std::string> {"busy.txt"});
    EXPECT_EQ(namesIn(scratch / "rug"), (std::vector<std::string> {"file.txt", "tree"}));
}

// A move whose copy cannot be taken out again (here a mount on a folder inside it) says so and
// where the copy lies, so that nobody makes another.
TEST_F(Removal, ACopyThatCannotBeTakenOutAgainIsReported)
{
    fs::create_directories(source / "tree" / "sub");
    writeFile(source / "tree" / "sub" / "b.txt", "second");
    const Manifest before = manifestOf(source / "tree");
    std::optional<ScratchMount> inTheWay;
    fs::path copy;
    const files::MoveResult moved = move("tree", [&](files::MoveStep step, const fs::path &path) {
        if (step != files::MoveStep::copied)
            return;
        copy = path;
        writeFile(rug / "tree", "another program took the name");
        inTheWay.emplace(path / "sub", "size=1m");
    });
    ASSERT_TRUE(inTheWay && inTheWay->mounted()) << (inTheWay ? inTheWay->why() : "");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::copyNotRemoved);
    EXPECT_EQ(moved.failure->path, copy);
    EXPECT_EQ(manifestOf(source / "tree"), before);
    EXPECT_EQ(manifestOf(rug / "tree").at(".").content, "another program took the name");
}

// A cancel at each point of a move: before the removal it leaves the item where it was, without
// even looking inside it when it came first; once the removal began, the move finishes.
TEST_F(Removal, CancelAtEachPoint)
{
    struct Point
    {
        const char *name;
        std::optional<files::MoveStep> step; // none: before the move, or at the first progress
        bool beforeTheMove;
        bool moved;
    };
    const Point points[] = {
        {"before the move", std::nullopt, true, false},
        {"during the copy", std::nullopt, false, false},
        {"copy whole", files::MoveStep::copied, false, false},
        {"copy in place", files::MoveStep::inPlace, false, false},
        {"removal begun", files::MoveStep::removing, false, true},
    };
    for (const Point &point : points) {
        SCOPED_TRACE(point.name);
        fs::create_directories(source / "tree" / "sub");
        writeFile(source / "tree" / "sub" / "big.bin", std::string(3 << 20, 'b'));
        writeFile(source / "tree" / "a.txt", "first");
        const Manifest before = manifestOf(source / "tree");
        // A walk of the item opens its folders.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(watch, (source / "tree" / "sub").c_str(), IN_OPEN);

        std::atomic<bool> cancel = point.beforeTheMove;
        files::MoveOptions options;
        options.cancel = &cancel;
        options.copied = [&](std::uint64_t) {
            if (!point.step)
                cancel = true;
        };
        options.reached = [&](files::MoveStep step, const fs::path &) {
            if (point.step == step)
                cancel = true;
        };
        const files::MoveResult moved = files::moveItem(source / "tree", rug / "tree", options);
        char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events) > 0, !point.beforeTheMove);
        ::close(watch);

        EXPECT_EQ(bool(moved), point.moved);
        if (point.moved) {
            EXPECT_EQ(manifestOf(rug / "tree"), before);
            EXPECT_FALSE(files::entryExists(source / "tree"));
        } else {
            EXPECT_EQ(moved.failure->reason, files::Refusal::cancelled);
            EXPECT_EQ(manifestOf(source / "tree"), before);
            EXPECT_TRUE(namesIn(rug).empty());
        }
        fs::remove_all(source / "tree");
        fs::remove_all(rug / "tree");
    }
}

} // namespace
