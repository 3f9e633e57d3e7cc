/*
 * Runs sweeps and lifts on real folders in a temporary home and checks what ends up where. Items
 * go from the Desktop or elsewhere into the rug folder, .kvastro on the Desktop, and a lift brings
 * them back out; names already taken get a number. Most tests compare manifests taken before and
 * after, so changed content shows as well as a missing file. The last tests drop the Desktop, the
 * rug folder or something that holds them, and expect all of it to stay.
 */
#include "store_fixture.h"

#include "store/rug_batch.h"

using namespace filetest;

namespace {

} // namespace

TEST_F(TemporaryHome, SweepingNothingStillCreatesTheRugFolder)
{
    EXPECT_FALSE(files::entryExists(rug()));
    // The returned number is how many items moved. The folder is made even for an empty list,
    // unlike in a lift, which leaves a missing rug folder missing.
    EXPECT_EQ(sweep({}), 0);
    EXPECT_TRUE(fs::is_directory(rug()));
}

TEST_F(TemporaryHome, TheRugFolderItselfIsSkippedHoweverItIsWritten)
{
    fs::create_directory(rug());
    writeFile(rug() / "kept", "under the rug");
    // The folder "elsewhere" is never made, so the last spelling can't be followed on disk; it
    // matches the rug folder only once the ".." is folded away in the path itself.
    const std::vector<fs::path> spellings
        = {rug(), rug() / "", desktop() / "." / ".kvastro",
           desktop() / "elsewhere" / ".." / ".kvastro"};

    EXPECT_EQ(sweep(spellings), 0);
    EXPECT_EQ(namesIn(rug()), std::vector<std::string> {"kept"});
    EXPECT_EQ(namesIn(desktop()), std::vector<std::string> {".kvastro"});
}

TEST_F(TemporaryHome, SameNamesFromTwoFoldersArriveInListOrder)
{
    fs::create_directories(home / "a");
    fs::create_directories(home / "b");
    writeFile(home / "a" / "note.txt", "from a");
    writeFile(home / "b" / "note.txt", "from b");

    // The first in the list keeps its name and the second gets a number before the extension, so
    // "note.txt" becomes "note 2.txt". Moving them in another order would swap the contents.
    EXPECT_EQ(sweep({home / "a" / "note.txt", home / "b" / "note.txt"}), 2);
    EXPECT_EQ(manifestOf(rug() / "note.txt").at(".").content, "from a");
    EXPECT_EQ(manifestOf(rug() / "note 2.txt").at(".").content, "from b");
}

// Dropped again, however the path reaches it, an item under the rug stays as and where it is.
TEST_F(TemporaryHome, AnItemAlreadyUnderTheRugIsLeftAsItIs)
{
    fs::create_directory(rug());
    writeFile(rug() / "x.txt", "swept once");
    fs::create_directory_symlink(rug(), home / "linked rug");
    const fs::path spellings[]
        = {rug() / "x.txt", rug() / "." / "x.txt", home / "linked rug" / "x.txt"};
    for (const fs::path &item : spellings) {
        // Taken for a new arrival, the file would clash with its own name and come out as "x
        // 2.txt".
        EXPECT_EQ(sweep({item}), 0) << item;
        EXPECT_EQ(namesIn(rug()), std::vector<std::string> {"x.txt"}) << item;
    }
}

TEST_F(TemporaryHome, FoldersAndOddNamesKeepEverythingBothWays)
{
    // The bytes \xff\xfe are not valid UTF-8, so this name survives only if paths are carried as
    // raw bytes and never converted to text on the way.
    const std::vector<std::string> names = {"tree", "bad\xff\xfe.txt", "two\nlines", ".hidden"};
    makeRichTree(desktop() / "tree");
    writeFile(desktop() / "bad\xff\xfe.txt", "bytes");
    writeFile(desktop() / "two\nlines", "newline");
    writeFile(desktop() / ".hidden", "dot");
    std::vector<fs::path> items;
    // The manifests are taken before the sweep and used twice, once under the rug and once after
    // the lift, so a loss in either direction shows.
    std::map<std::string, Manifest> before;
    for (const std::string &name : names) {
        items.push_back(desktop() / name);
        before[name] = manifestOf(desktop() / name);
    }

    EXPECT_EQ(sweep(items), 4);
    EXPECT_EQ(namesIn(rug()).size(), 4u);
    for (const std::string &name : names)
        EXPECT_EQ(manifestOf(rug() / name), before[name]) << name;

    lift();
    EXPECT_TRUE(namesIn(rug()).empty());
    for (const std::string &name : names)
        EXPECT_EQ(manifestOf(desktop() / name), before[name]) << name;
}

TEST_F(TemporaryHome, RestoringBesideADesktopNamesakeNumbersAndLeavesItAlone)
{
    fs::create_directory(rug());
    writeFile(rug() / "a.txt", "from under the rug");
    writeFile(rug() / ".secret", "hidden entry");
    writeFile(desktop() / "a.txt", "already on the Desktop");
    EXPECT_EQ(namesIn(rug()).size(), 2u);

    lift();
    EXPECT_TRUE(namesIn(rug()).empty());
    EXPECT_EQ(manifestOf(desktop() / "a.txt").at(".").content, "already on the Desktop");
    EXPECT_EQ(manifestOf(desktop() / "a 2.txt").at(".").content, "from under the rug");
    EXPECT_EQ(manifestOf(desktop() / ".secret").at(".").content, "hidden entry");

    // The rug is empty by now, so a second lift must change nothing; the listing would show
    // another numbered copy.
    lift();
    EXPECT_EQ(namesIn(desktop()),
              (std::vector<std::string> {".kvastro", ".secret", "a 2.txt", "a.txt"}));
}

TEST_F(TemporaryHome, RestoringWithNothingUnderTheRugCreatesNothing)
{
    EXPECT_TRUE(!files::entryExists(rug()));
    lift();
    EXPECT_FALSE(files::entryExists(rug()));
    EXPECT_TRUE(namesIn(desktop()).empty());
}

TEST_F(TemporaryHome, AFailingItemDoesNotStopTheOthers)
{
    writeFile(desktop() / "one", "1");
    writeFile(desktop() / "two", "2");
    makeRichTree(desktop() / "tree");

    // "tree/.." is the Desktop by another spelling, so it stays, and so does the missing item.
    // Both files listed after a failing item still move, which gives 2, and "tree" itself was
    // never asked for.
    EXPECT_EQ(sweep({desktop() / "missing", desktop() / "one", desktop() / "tree" / "..",
                     desktop() / "two"}),
              2);
    EXPECT_EQ(namesIn(rug()), (std::vector<std::string> {"one", "two"}));
}

// Whatever is, or leads to, the Desktop or the rug folder, or holds either, stays where it is
// when dropped: moving it would take the rug from under itself.
TEST(SweepSkips, TheDesktopAndTheRugHoweverTheyAreReached)
{
    // The link members default to null, which means that the case needs no extra link.
    struct Case
    {
        const char *what;
        bool desktopIsALink;
        fs::path dropped; // relative to the home
        const char *linkAt = nullptr; // a link at the home to this target, relative to it
        const char *linkTarget = nullptr;
    };
    const Case cases[] = {
        {"the Desktop", false, "Desktop"},
        {"the home", false, "."},
        {"a link to the Desktop", false, "to desk", "to desk", "Desktop"},
        {"a link to the rug folder", false, "to rug", "to rug", "Desktop/.kvastro"},
        {"a link to the home", false, "to home", "to home", "."},
        {"a linked Desktop", true, "Desktop"},
        {"the folder a linked Desktop leads to", true, "data/desk"},
        {"the folder that holds it", true, "data"},
    };
    for (const Case &c : cases) {
        Scratch home;
        fs::path desktop = home / "Desktop";
        // A linked Desktop keeps its files in data/desk, so dropping "data" or "data/desk" would
        // carry off the rug although neither path mentions the Desktop.
        if (c.desktopIsALink) {
            fs::create_directories(home / "data" / "desk");
            fs::create_directory_symlink(home / "data" / "desk", desktop);
        } else {
            fs::create_directory(desktop);
        }
        // The link to the rug folder leads nowhere when it is made, since the rug folder doesn't
        // exist yet. Links are made before the manifest is taken, so they belong to the expected
        // state.
        if (c.linkAt)
            fs::create_directory_symlink(home / c.linkTarget, home / c.linkAt);
        writeFile(desktop / "kept.txt", "on the Desktop");
        const Rug::Folders folders = Rug::foldersOnDesktop(desktop);
        const Manifest before = manifestOf(home.path());

        EXPECT_EQ(Rug::sweepInto(folders, {home / c.dropped}).moved, 0) << c.what;
        EXPECT_TRUE(namesIn(folders.rug).empty()) << c.what;
        Manifest after = manifestOf(home.path());
        // Making the rug folder also changes the modification time of the folder it lies in. Its
        // own entries are therefore dropped, and folders known from before get their old times
        // back. File times are still compared, and an extra folder still fails the comparison.
        for (auto it = after.begin(); it != after.end();) // the rug folder was created
            it = it->first.find(".kvastro") != std::string::npos ? after.erase(it) : std::next(it);
        for (auto &[path, entry] : after)
            if (entry.type == 'd')
                entry.mtimeNs = before.count(path) ? before.at(path).mtimeNs : entry.mtimeNs;
        EXPECT_EQ(after, before) << c.what;
    }
}

TEST_F(TemporaryHome, DroppingTheDesktopIsRefusedWithTheRugOnAnotherFileSystem)
{
    makeRichTree(desktop() / "tree");
    // With the rug on a file system of its own a plain rename can't bring items there, so the move
    // takes another route, which has to refuse the Desktop and the home just the same. Where
    // mounting isn't possible the test is skipped.
    ScratchMount mount(rug(), "size=64m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    const Manifest before = manifestOf(desktop() / "tree");

    const Rug::BatchOutcome outcome = Rug::sweepInto(folders, {desktop(), home.path()});
    EXPECT_EQ(outcome.moved, 0);
    EXPECT_EQ(outcome.asked, 2);
    // Both are asked for and both stay, since the home holds the Desktop and the Desktop holds the
    // rug. The empty rug and the unchanged tree show that no part was copied before the refusal.
    ASSERT_EQ(outcome.stayed.size(), 2u);
    for (const Rug::StayedItem &stayed : outcome.stayed)
        EXPECT_EQ(stayed.failure.reason, files::Refusal::notMovable) << stayed.item;
    EXPECT_TRUE(namesIn(rug()).empty());
    EXPECT_EQ(manifestOf(desktop() / "tree"), before);
}
