/*
 * Checks which name an item gets in a folder where its own is taken. The earlier tests ask the
 * naming functions directly, with the taken names laid out as real files in a temporary home. The
 * later ones sweep items under the rug and read back names and contents, since there the name is
 * chosen and then used by a move that can still find it taken.
 */
#include "store_fixture.h"

#include "store/free_names.h"
#include "store/rug_store.h"

using namespace filetest;

struct UniqueNameCase
{
    std::string source;
    std::vector<std::string> taken;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UniqueNameCase; without it a failing case would be printed as raw bytes.
void PrintTo(const UniqueNameCase &c, std::ostream *out)
{
    *out << '"' << c.source << "\" -> \"" << c.expected << '"';
}

class UniqueName : public TemporaryHome, public ::testing::WithParamInterface<UniqueNameCase>
{
};

TEST_P(UniqueName, FirstFreeCandidate)
{
    const fs::path target = home / "target";
    fs::create_directory(target);
    for (const std::string &name : GetParam().taken)
        writeFile(target / name, "already here");

    // The folder "from" is never made, so the answer can rest only on the source's path and on
    // what is in target. A source of "Photos/" gives a path with an empty last part, yet has to be
    // named as "Photos".
    EXPECT_EQ(Rug::uniqueDestination(home / "from" / GetParam().source, target),
              target / GetParam().expected);
}

// Numbers start at 2 and the first gap is used: with "report.pdf" and "report 3.pdf" taken the
// answer is "report 2.pdf". A number already in the name is part of the stem, hence "report 2
// 2.pdf". The tests are named by index because GoogleTest takes only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Names, UniqueName,
    ::testing::Values(UniqueNameCase {"report.pdf", {}, "report.pdf"},
                      UniqueNameCase {"report.pdf", {"report.pdf"}, "report 2.pdf"},
                      UniqueNameCase {"report.pdf", {"report.pdf", "report 2.pdf"}, "report 3.pdf"},
                      UniqueNameCase {"report.pdf", {"report.pdf", "report 3.pdf"}, "report 2.pdf"},
                      UniqueNameCase {"Photos", {"Photos"}, "Photos 2"},
                      UniqueNameCase {"backup.tar.gz", {"backup.tar.gz"}, "backup.tar 2.gz"},
                      UniqueNameCase {"report 2.pdf", {"report 2.pdf"}, "report 2 2.pdf"},
                      UniqueNameCase {"README", {"README", "README 2"}, "README 3"},
                      // The extension rule at its edges.
                      UniqueNameCase {".bashrc", {".bashrc"}, ".bashrc 2"},
                      UniqueNameCase {".config.json", {".config.json"}, ".config 2.json"},
                      UniqueNameCase {"name.", {"name."}, "name. 2"},
                      UniqueNameCase {"a..b", {"a..b"}, "a. 2.b"},
                      UniqueNameCase {"Photos/", {"Photos"}, "Photos 2"},
                      // Names are bytes.
                      UniqueNameCase {"bad\xff.txt", {"bad\xff.txt"}, "bad\xff 2.txt"},
                      UniqueNameCase {"two\nlines.txt", {"two\nlines.txt"}, "two\nlines 2.txt"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(NameParts, SplitsAtTheLastDotUnlessItIsFirstOrLast)
{
    // Extensions are listed without their dot. In "a.b." the last dot ends the name, so nothing is
    // split off, although an earlier dot would qualify.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"report.pdf", "report", "pdf"},
        {"backup.tar.gz", "backup.tar", "gz"},
        {"README", "README", ""},
        {".bashrc", ".bashrc", ""},
        {"name.", "name.", ""},
        {".", ".", ""},
        {"..", "..", ""},
        {"a.b.", "a.b.", ""},
    };
    for (const auto &[name, stem, extension] : cases) {
        const Rug::NameParts parts = Rug::nameParts(name);
        EXPECT_EQ(parts.stem, stem) << name;
        EXPECT_EQ(parts.extension, extension) << name;
    }
}

TEST_F(TemporaryHome, UniqueDestinationSeesDanglingLinksAndCreatesNothing)
{
    const fs::path target = home / "target";
    fs::create_directory(target);
    // The link's target does not exist, so a check that follows links would call "x.txt" free.
    fs::create_symlink("gone", target / "x.txt");

    EXPECT_EQ(Rug::uniqueDestination(home / "x.txt", target), target / "x 2.txt");
    // Choosing a name reserves nothing: the folder still holds just the link.
    EXPECT_EQ(namesIn(target), std::vector<std::string> {"x.txt"});
}

// A taken name too long for its number gets a shorter stem, cut on a character boundary when the
// name is UTF-8, its extension kept; the numbered name then fits the longest name there is.
TEST_F(TemporaryHome, ATakenLongestNameIsShortenedToFitItsNumber)
{
    const std::string ø = "\xc3\xb8";
    std::string twoByteStem;
    // 125 characters of two bytes are 250 bytes; with "a.txt" the name has exactly 255.
    for (int i = 0; i < 125; ++i)
        twoByteStem += ø;
    // With a stem of 14 bytes and the dot this also makes 255, so " 2" has to come out of the
    // stem, leaving 12.
    const std::string longExtension(240, 'e');
    struct Case
    {
        const char *what;
        std::string name;
        std::vector<std::string> alsoTaken;
        std::string expected;
    };
    // Each name is 255 bytes long, so the number's bytes are taken from the stem: " 2" cuts 251 to
    // 249, " 10" cuts it to 248. Bytes that are not UTF-8 have no character boundary to keep and
    // are cut at 249 exactly.
    const Case cases[] = {
        {"ASCII", std::string(251, 'n') + ".txt", {}, std::string(249, 'n') + " 2.txt"},
        {"ASCII, number 10",
         std::string(251, 'n') + ".txt",
         [] {
             std::vector<std::string> taken;
             // Takes the numbers 2 to 9, so that the first free one has two digits and needs a
             // stem one byte shorter.
             for (int k = 2; k < 10; ++k)
                 taken.push_back(std::string(249, 'n') + " " + std::to_string(k) + ".txt");
             return taken;
         }(),
         std::string(248, 'n') + " 10.txt"},
        // 249 bytes would end inside the 125th two-byte character.
        {"two-byte UTF-8", twoByteStem + "a.txt", {}, twoByteStem.substr(0, 248) + " 2.txt"},
        {"bytes that are not UTF-8", "\xff" + twoByteStem.substr(1) + "a.txt", {},
         "\xff" + twoByteStem.substr(1, 248) + " 2.txt"},
        {"a long extension", std::string(14, 's') + "." + longExtension, {},
         std::string(12, 's') + " 2." + longExtension},
    };
    for (const Case &c : cases) {
        ASSERT_LE(c.name.size(), 255u) << c.what;
        ASSERT_LE(c.expected.size(), 255u) << c.what;
        const fs::path target = home / "target";
        // The cases share one folder, and names left by the case before would count as taken.
        fs::remove_all(target);
        fs::create_directory(target);
        writeFile(target / c.name, "taken");
        for (const std::string &name : c.alsoTaken)
            writeFile(target / name, "taken");
        EXPECT_EQ(Rug::uniqueDestination(home / c.name, target), target / c.expected) << c.what;
    }
    // The extension, its dot and " 2" fill all 255 bytes; no byte is left for the stem, so there
    // is no name to give.
    EXPECT_EQ(Rug::numberedName({std::string(10, 's'), std::string(252, 'e')}, 2, 255),
              std::nullopt);
}

// The sweep moves the long-named item to its shortened name, where it failed before.
TEST_F(TemporaryHome, ALongestNameTakenUnderTheRugStillMoves)
{
    const std::string longest = std::string(251, 'n') + ".txt";
    fs::create_directory(rug());
    writeFile(rug() / longest, "under the rug");
    writeFile(desktop() / longest, "dropped");

    EXPECT_EQ(sweep({desktop() / longest}), 1);
    EXPECT_EQ(manifestOf(rug() / (std::string(249, 'n') + " 2.txt")).at(".").content, "dropped");
}

// One batch remembers the names it gave: many items of one name get exactly the names the rule
// gives when each looks afresh, and an item that fails takes none.
TEST_F(TemporaryHome, SameNamedItemsInOneBatchGetTheNamesOfTheRule)
{
    fs::create_directory(rug());
    writeFile(rug() / "x.txt", "there");
    writeFile(rug() / "x 3.txt", "there");
    std::vector<fs::path> items;
    // "x 3.txt" is there already, so b skips from 2 to 4. Nothing exists at the path in "missing";
    // had it used up a number, c would arrive as "x 6.txt" instead of "x 5.txt".
    for (const char *folder : {"a", "b", "missing", "c", "d"}) {
        if (std::string(folder) != "missing") {
            fs::create_directory(home / folder);
            writeFile(home / folder / "x.txt", folder);
        }
        items.push_back(home / folder / "x.txt");
    }
    EXPECT_EQ(sweep(items), 4);
    const std::pair<const char *, const char *> expected[]
        = {{"x 2.txt", "a"}, {"x 4.txt", "b"}, {"x 5.txt", "c"}, {"x 6.txt", "d"}};
    for (const auto &[name, content] : expected)
        EXPECT_EQ(manifestOf(rug() / name).at(".").content, content) << name;
    // The two files that were there and the four moved ones.
    EXPECT_EQ(namesIn(rug()).size(), 6u);
}

// A name another program takes after the batch has listed the folder: the rename refuses to
// replace it, and the next free name is taken.
TEST_F(TemporaryHome, ANameTakenMeanwhileGoesToTheNextFreeName)
{
    fs::create_directory(rug());
    writeFile(desktop() / "x.txt", "dropped");
    Rug::BatchControl control;
    control.progressed = [this](const Rug::BatchProgress &progress) {
        // Relies on a report made before the first item is done; the names must be taken before
        // its rename, or the item would land as "x.txt".
        if (progress.itemsDone == 0) {
            writeFile(rug() / "x.txt", "taken meanwhile");
            writeFile(rug() / "x 2.txt", "taken meanwhile");
        }
    };
    EXPECT_EQ(sweep({desktop() / "x.txt"}, control), 1);
    EXPECT_EQ(manifestOf(rug() / "x.txt").at(".").content, "taken meanwhile");
    EXPECT_EQ(manifestOf(rug() / "x 2.txt").at(".").content, "taken meanwhile");
    EXPECT_EQ(manifestOf(rug() / "x 3.txt").at(".").content, "dropped");
}
