#include "store_fixture.h"

#include "store/rug_store.h"

using namespace filetest;

struct UniqueNameCase
{
    std::string source;
    std::vector<std::string> taken;
    std::string expected;
};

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

    EXPECT_EQ(Rug::uniqueDestination(home / "from" / GetParam().source, target),
              target / GetParam().expected);
}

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
    fs::create_symlink("gone", target / "x.txt");

    EXPECT_EQ(Rug::uniqueDestination(home / "x.txt", target), target / "x 2.txt");
    EXPECT_EQ(namesIn(target), std::vector<std::string> {"x.txt"});
}

// Numbering ends at the first name the file system cannot hold: that move then fails.
TEST_F(TemporaryHome, UniqueDestinationEndsWhenNumberedNamesGetTooLong)
{
    const std::string longest = std::string(251, 'n') + ".txt";
    const fs::path target = home / "target";
    fs::create_directory(target);
    writeFile(target / longest, "");

    const fs::path chosen = Rug::uniqueDestination(home / longest, target);
    EXPECT_EQ(chosen.filename().native(), std::string(251, 'n') + " 2.txt");
    EXPECT_FALSE(files::entryExists(chosen));
}
