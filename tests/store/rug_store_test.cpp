#include "store_fixture.h"

#include "store/rug_store.h"

using namespace filetest;

namespace {

std::vector<std::string> rugNames()
{
    return namesIn(rugFolder());
}

} // namespace

TEST_F(TemporaryHome, SweepingNothingStillCreatesTheRugFolder)
{
    EXPECT_FALSE(files::entryExists(rugFolder()));
    EXPECT_EQ(Rug::sweepUnder({}), 0);
    EXPECT_TRUE(fs::is_directory(rugFolder()));
}

TEST_F(TemporaryHome, TheRugFolderItselfIsSkippedHoweverItIsWritten)
{
    fs::create_directory(rugFolder());
    writeFile(rugFolder() / "kept", "under the rug");
    const fs::path desktop = desktopURL();
    const std::vector<fs::path> spellings
        = {rugFolder(), rugFolder() / "", desktop / "." / ".kvastro",
           desktop / "elsewhere" / ".." / ".kvastro"};

    EXPECT_EQ(Rug::sweepUnder(spellings), 0);
    EXPECT_EQ(rugNames(), std::vector<std::string> {"kept"});
    EXPECT_EQ(namesIn(desktop), std::vector<std::string> {".kvastro"});
}

TEST_F(TemporaryHome, SameNamesFromTwoFoldersArriveInListOrder)
{
    fs::create_directories(home / "a");
    fs::create_directories(home / "b");
    writeFile(home / "a" / "note.txt", "from a");
    writeFile(home / "b" / "note.txt", "from b");

    EXPECT_EQ(Rug::sweepUnder({home / "a" / "note.txt", home / "b" / "note.txt"}), 2);
    EXPECT_EQ(manifestOf(rugFolder() / "note.txt").at(".").content, "from a");
    EXPECT_EQ(manifestOf(rugFolder() / "note 2.txt").at(".").content, "from b");
}

TEST_F(TemporaryHome, AnItemAlreadyUnderTheRugMovesToANumberedName)
{
    fs::create_directory(rugFolder());
    writeFile(rugFolder() / "x.txt", "swept twice");

    EXPECT_EQ(Rug::sweepUnder({rugFolder() / "x.txt"}), 1);
    EXPECT_EQ(rugNames(), std::vector<std::string> {"x 2.txt"});
}

TEST_F(TemporaryHome, FoldersAndOddNamesKeepEverythingBothWays)
{
    const std::vector<std::string> names = {"tree", "bad\xff\xfe.txt", "two\nlines", ".hidden"};
    makeRichTree(desktopURL() / "tree");
    writeFile(desktopURL() / "bad\xff\xfe.txt", "bytes");
    writeFile(desktopURL() / "two\nlines", "newline");
    writeFile(desktopURL() / ".hidden", "dot");
    std::vector<fs::path> items;
    std::map<std::string, Manifest> before;
    for (const std::string &name : names) {
        items.push_back(desktopURL() / name);
        before[name] = manifestOf(desktopURL() / name);
    }

    EXPECT_EQ(Rug::sweepUnder(items), 4);
    EXPECT_EQ(Rug::items().size(), 4u);
    for (const std::string &name : names)
        EXPECT_EQ(manifestOf(rugFolder() / name), before[name]) << name;

    Rug::liftAndRestoreAll();
    EXPECT_TRUE(rugNames().empty());
    for (const std::string &name : names)
        EXPECT_EQ(manifestOf(desktopURL() / name), before[name]) << name;
}

TEST_F(TemporaryHome, RestoringBesideADesktopNamesakeNumbersAndLeavesItAlone)
{
    fs::create_directory(rugFolder());
    writeFile(rugFolder() / "a.txt", "from under the rug");
    writeFile(rugFolder() / ".secret", "hidden entry");
    writeFile(desktopURL() / "a.txt", "already on the Desktop");
    EXPECT_EQ(Rug::items().size(), 2u);

    Rug::liftAndRestoreAll();
    EXPECT_TRUE(rugNames().empty());
    EXPECT_EQ(manifestOf(desktopURL() / "a.txt").at(".").content, "already on the Desktop");
    EXPECT_EQ(manifestOf(desktopURL() / "a 2.txt").at(".").content, "from under the rug");
    EXPECT_EQ(manifestOf(desktopURL() / ".secret").at(".").content, "hidden entry");

    Rug::liftAndRestoreAll();
    EXPECT_EQ(namesIn(desktopURL()),
              (std::vector<std::string> {".kvastro", ".secret", "a 2.txt", "a.txt"}));
}

TEST_F(TemporaryHome, RestoringWithNothingUnderTheRugCreatesNothing)
{
    EXPECT_TRUE(Rug::items().empty());
    Rug::liftAndRestoreAll();
    EXPECT_FALSE(files::entryExists(rugFolder()));
    EXPECT_TRUE(namesIn(desktopURL()).empty());
}

TEST_F(TemporaryHome, AFailingItemDoesNotStopTheOthers)
{
    const std::string longest = std::string(251, 'n') + ".txt";
    fs::create_directory(rugFolder());
    writeFile(rugFolder() / longest, "under the rug");
    writeFile(desktopURL() / longest, "its numbered name is too long");
    writeFile(desktopURL() / "one", "1");
    writeFile(desktopURL() / "two", "2");

    EXPECT_EQ(Rug::sweepUnder({desktopURL() / "missing", desktopURL() / longest,
                               desktopURL() / "one", desktopURL() / "two"}),
              2);
    EXPECT_EQ(manifestOf(desktopURL() / longest).at(".").content, "its numbered name is too long");
    EXPECT_EQ(rugNames(), (std::vector<std::string> {longest, "one", "two"}));
}

TEST_F(TemporaryHome, DroppingTheDesktopOrHomeIsRefused)
{
    makeRichTree(desktopURL() / "tree");
    const Manifest before = manifestOf(home.path());

    EXPECT_EQ(Rug::sweepUnder({desktopURL(), home.path(), desktopURL() / ""}), 0);
    EXPECT_TRUE(rugNames().empty());
    Manifest after = manifestOf(home.path());
    after.erase("Desktop/.kvastro");
    after["Desktop"].mtimeNs = before.at("Desktop").mtimeNs; // the rug folder was created in it
    EXPECT_EQ(after, before);
}

TEST_F(TemporaryHome, DroppingTheDesktopIsRefusedWithTheRugOnAnotherFileSystem)
{
    makeRichTree(desktopURL() / "tree");
    ScratchMount rug(rugFolder(), "size=64m");
    if (!rug.mounted())
        GTEST_SKIP() << rug.why();
    const Manifest before = manifestOf(desktopURL() / "tree");

    EXPECT_EQ(Rug::sweepUnder({desktopURL(), home.path()}), 0);
    EXPECT_TRUE(rugNames().empty());
    EXPECT_EQ(manifestOf(desktopURL() / "tree"), before);
}
