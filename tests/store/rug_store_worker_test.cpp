#include "store_fixture.h"

#include "store/rug_store.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <map>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filetest;

namespace {

// The store reports on the thread that made it, through its event loop.
class StoreWorker : public TemporaryHome
{
protected:
    // Runs the event loop until the condition holds (a generous bound: a failing test ends). True
    // once it was seen to hold, as some conditions (a partial copy in the folder) pass again.
    bool processUntil(const std::function<bool()> &condition)
    {
        for (int i = 0; i < 60000; ++i) {
            if (condition())
                return true;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return false;
    }

    int argc = 1;
    char name[12] = "store_tests";
    char *argv[1] = {name};
    QCoreApplication app {argc, argv};
};

TEST_F(StoreWorker, BatchesAskedForDuringABatchRunAfterItInOrder)
{
    std::vector<fs::path> items;
    for (int i = 0; i < 2000; ++i) {
        items.push_back(desktop() / ("f" + std::to_string(i)));
        writeFile(items.back(), std::to_string(i));
    }
    RugStore store(desktop());
    std::vector<std::pair<RugStore::BatchId, std::int64_t>> ended;
    QObject::connect(&store, &RugStore::finished,
                     [&](RugStore::BatchId batch, std::int64_t moved) {
                         ended.emplace_back(batch, moved);
                     });
    const RugStore::BatchId sweep = store.sweepUnder(items);
    const RugStore::BatchId lift = store.liftAndRestoreAll();
    const RugStore::BatchId again = store.sweepUnder({desktop() / "f0"});

    ASSERT_TRUE(processUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ(ended, (std::vector<std::pair<RugStore::BatchId, std::int64_t>> {
                         {sweep, 2000}, {lift, 2000}, {again, 1}}));
    EXPECT_EQ(namesIn(rug()), std::vector<std::string> {"f0"});
    EXPECT_EQ(namesIn(desktop()).size(), 2000u); // 1999 items and the rug folder
}

// Stopped in the middle of a batch that copies to another file system, as quitting does, while
// the first copy is under way or after the first item is in: every item is whole in exactly one
// place, and no partial copy is left anywhere.
TEST_F(StoreWorker, StoppingInTheMiddleLeavesEveryItemWholeInOnePlace)
{
    const auto partial = [](const std::string &name) {
        return name.starts_with(".kvastro-partial");
    };
    const std::pair<const char *, std::function<bool(const std::vector<std::string> &)>> stops[] = {
        {"during the first copy",
         [&](const std::vector<std::string> &names) {
             return std::any_of(names.begin(), names.end(), partial);
         }},
        {"after the first item",
         [&](const std::vector<std::string> &names) {
             return !std::all_of(names.begin(), names.end(), partial);
         }},
    };
    constexpr int count = 60;
    for (const auto &[when, stopNow] : stops) {
        ScratchMount mount(rug(), "size=256m");
        if (!mount.mounted())
            GTEST_SKIP() << mount.why();
        std::vector<fs::path> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(desktop() / ("f" + std::to_string(i)));
            writeFile(items.back(), std::string(2 << 20, char('a' + i % 26)));
        }
        RugStore store(desktop());
        store.sweepUnder(items);
        ASSERT_TRUE(processUntil([&] { return stopNow(namesIn(rug())); })) << when;
        store.stop();

        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i);
            const bool here = files::entryExists(desktop() / name);
            const bool there = files::entryExists(rug() / name);
            ASSERT_NE(here, there) << when << ' ' << name;
            EXPECT_EQ(manifestOf((there ? rug() : desktop()) / name).at(".").content,
                      std::string(2 << 20, char('a' + i % 26)))
                << when << ' ' << name;
        }
        for (const fs::path &folder : {desktop(), rug()})
            for (const std::string &entry : namesIn(folder))
                EXPECT_FALSE(partial(entry)) << when << ' ' << entry;
    }
}

} // namespace

namespace {

// The pid of a process that has ended.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string partialName(pid_t pid)
{
    return partialCopyNameOf(pid);
}

// Leftovers of interrupted moves are never the user's items: never counted, listed, lifted or
// swept, and those of an ended process go at start-up and before a batch works in their folder.
TEST_F(StoreWorker, PartialCopiesAreNeverItemsAndStaleOnesGo)
{
    const std::string stale = partialName(endedProcess());
    const std::string live = partialName(::getpid());
    fs::create_directory(rug());
    for (const fs::path &folder : {desktop(), rug()}) {
        makeRichTree(folder / stale);
        writeFile(folder / live, "being copied by this process");
    }
    writeFile(rug() / "kept.txt", "under the rug");

    RugStore store(desktop());
    ASSERT_TRUE(processUntil([&] {
        return !files::entryExists(desktop() / stale) && !files::entryExists(rug() / stale);
    }));
    EXPECT_EQ(store.items(), std::vector<fs::path> {rug() / "kept.txt"});

    makeRichTree(rug() / stale); // an interrupted move after start-up
    EXPECT_EQ(lift(), 1);
    EXPECT_EQ(namesIn(rug()), std::vector<std::string> {live});
    EXPECT_EQ(namesIn(desktop()), (std::vector<std::string> {".kvastro", live, "kept.txt"}));

    EXPECT_EQ(sweep({desktop() / live}), 0);
    EXPECT_TRUE(files::entryExists(desktop() / live));
}

// A name another program takes while an item is copied to another file system: the copy is not
// put over it, and the item arrives under the next free name.
TEST_F(StoreWorker, ANameTakenDuringACopyGoesToTheNextFreeName)
{
    ScratchMount mount(rug(), "size=64m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    writeFile(desktop() / "x.txt", std::string(8 << 20, 'x'));
    Rug::BatchControl control;
    control.progressed = [this](const Rug::BatchProgress &progress) {
        if (progress.bytesDone > 0 && !files::entryExists(rug() / "x.txt"))
            writeFile(rug() / "x.txt", "taken during the copy");
    };
    EXPECT_EQ(sweep({desktop() / "x.txt"}, control), 1);
    EXPECT_EQ(manifestOf(rug() / "x.txt").at(".").content, "taken during the copy");
    EXPECT_EQ(manifestOf(rug() / "x 2.txt").at(".").content, std::string(8 << 20, 'x'));
    EXPECT_FALSE(files::entryExists(desktop() / "x.txt"));
    for (const std::string &entry : namesIn(rug()))
        EXPECT_FALSE(entry.starts_with(".kvastro-partial")) << entry;
}

// The same, but the copy cannot be taken out again (a file is mounted on it): no other name is
// tried, since each try could leave one more copy, and the item stays.
TEST_F(StoreWorker, ACopyThatCannotBeTakenOutAgainEndsTheItemsMove)
{
    ScratchMount mount(rug(), "size=64m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    writeFile(desktop() / "x.txt", std::string(8 << 20, 'x'));
    writeFile(home / "in the way", "mounted on the copy");
    fs::path mountedOn;
    Rug::BatchControl control;
    control.progressed = [&](const Rug::BatchProgress &progress) {
        if (progress.bytesDone == 0 || !mountedOn.empty())
            return;
        writeFile(rug() / "x.txt", "taken during the copy");
        for (const std::string &entry : namesIn(rug())) {
            if (files::isPartialCopy(entry)
                && ::mount((home / "in the way").c_str(), (rug() / entry).c_str(), nullptr, MS_BIND,
                           nullptr)
                    == 0)
                mountedOn = rug() / entry;
        }
    };
    const std::int64_t moved = sweep({desktop() / "x.txt"}, control);
    ASSERT_FALSE(mountedOn.empty());
    ::umount2(mountedOn.c_str(), MNT_DETACH);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(manifestOf(desktop() / "x.txt").at(".").content, std::string(8 << 20, 'x'));
    EXPECT_EQ(namesIn(rug()), (std::vector<std::string> {mountedOn.filename().native(), "x.txt"}));
}

} // namespace

namespace {

// A caller that waits for its batch always hears of it: batches dropped by a stop, and those
// asked for after it, finish at once having moved nothing.
TEST_F(StoreWorker, BatchesAfterAStopFinishAtOnce)
{
    writeFile(desktop() / "a.txt", "a");
    RugStore store(desktop());
    std::vector<std::pair<RugStore::BatchId, std::int64_t>> ended;
    QObject::connect(&store, &RugStore::finished, [&](RugStore::BatchId batch, std::int64_t moved) {
        ended.emplace_back(batch, moved);
    });
    store.stop();
    const RugStore::BatchId sweep = store.sweepUnder({desktop() / "a.txt"});
    const RugStore::BatchId lift = store.liftAndRestoreAll();
    const RugStore::BatchId whole = store.sweepWholeDesktop({desktop() / "a.txt"});

    ASSERT_TRUE(processUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ(ended,
              (std::vector<std::pair<RugStore::BatchId, std::int64_t>> {
                  {sweep, 0}, {lift, 0}, {whole, 0}}));
    EXPECT_TRUE(files::entryExists(desktop() / "a.txt"));
}

// Sets HOME for the life of the guard, as the store reads it when made.
class HomeGuard
{
public:
    explicit HomeGuard(const fs::path &home)
        : previous(std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME"))
                                       : std::nullopt)
    {
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeGuard() { previous ? ::setenv("HOME", previous->c_str(), 1) : ::unsetenv("HOME"); }

private:
    std::optional<std::string> previous;
};

// The store tells what each batch did beside its count: the whole-Desktop sweep of a Desktop
// that is home is refused, and a drop onto the same rug still moves.
TEST_F(StoreWorker, TheWholeDesktopSweepOfHomeIsRefusedAndSaysSo)
{
    const HomeGuard guard(home.path());
    writeFile(home / "notes.txt", "n");
    fs::create_directory(home / "Documents");
    RugStore store(home.path());
    EXPECT_EQ(store.wholeDesktopRefusal(), Rug::DesktopSweepRefusal::desktopIsHome);
    std::map<RugStore::BatchId, Rug::BatchOutcome> outcomes;
    std::vector<RugStore::BatchId> ended;
    QObject::connect(&store, &RugStore::concluded,
                     [&](RugStore::BatchId batch, const Rug::BatchOutcome &outcome) {
                         outcomes[batch] = outcome;
                     });
    QObject::connect(&store, &RugStore::finished, [&](RugStore::BatchId batch, std::int64_t) {
        EXPECT_TRUE(outcomes.contains(batch)) << "concluded comes first";
        ended.push_back(batch);
    });
    const RugStore::BatchId whole
        = store.sweepWholeDesktop({home / "notes.txt", home / "Documents"});
    const RugStore::BatchId drop = store.sweepUnder({home / "notes.txt"});
    ASSERT_TRUE(processUntil([&] { return ended.size() == 2; }));

    EXPECT_EQ(outcomes[whole].refused, Rug::DesktopSweepRefusal::desktopIsHome);
    EXPECT_EQ(outcomes[whole].moved, 0);
    EXPECT_TRUE(fs::is_directory(home / "Documents"));
    EXPECT_EQ(outcomes[drop].moved, 1);
    EXPECT_TRUE(outcomes[drop].stayed.empty());
    EXPECT_EQ(namesIn(home / ".kvastro"), std::vector<std::string> {"notes.txt"});
}

} // namespace
