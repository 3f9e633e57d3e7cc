/*
 * Exercises existence checks, folder listing, folder creation and moves inside a scratch folder on
 * one file system. Small functions kept in tables make the sources and the occupants, so that one
 * test body runs over several kinds of entry. Moves are judged by manifests taken before and after
 * and by the names left in the folder, which brings out a changed item as well as a stray one. The
 * no-replace tests put the same cases through moveItem and through the two lower-level renames.
 */
#include "file_test_support.h"

#include "files/file_services.h"
#include "files/no_replace_rename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

using namespace filetest;

TEST(EntryExists, AnyDirectoryEntryCountsDanglingLinksToo)
{
    Scratch scratch;
    writeFile(scratch / "file", "x");
    fs::create_directory(scratch / "folder");
    fs::create_symlink("file", scratch / "link");
    fs::create_symlink("missing", scratch / "dangling");

    for (const char *name : {"file", "folder", "link", "dangling"})
        EXPECT_TRUE(files::entryExists(scratch / name)) << name;
    EXPECT_FALSE(files::entryExists(scratch / "missing"));
    // Here the lookup fails with ENOTDIR instead of ENOENT, and the answer must still be a plain
    // no.
    EXPECT_FALSE(files::entryExists(scratch / "file" / "below-a-file"));
}

TEST(ListFolder, ShallowWithOrWithoutHiddenEntries)
{
    Scratch scratch;
    writeFile(scratch / "shown", "");
    writeFile(scratch / ".hidden", "");
    fs::create_directories(scratch / "folder" / "inner");

    // Sorted, because directory order is up to the file system and the checks are about which
    // names are listed.
    auto names = [](const std::vector<fs::path> &paths) {
        std::vector<std::string> result;
        for (const fs::path &path : paths)
            result.push_back(path.filename().native());
        std::sort(result.begin(), result.end());
        return result;
    };
    // That inner is absent shows that the listing does not descend.
    EXPECT_EQ(names(files::listFolder(scratch.path(), false).value()),
              (std::vector<std::string> {".hidden", "folder", "shown"}));
    EXPECT_EQ(names(files::listFolder(scratch.path(), true).value()),
              (std::vector<std::string> {"folder", "shown"}));
    // A folder that cannot be listed gives no value, which keeps it apart from an empty folder.
    EXPECT_FALSE(files::listFolder(scratch / "missing", false).has_value());
    EXPECT_FALSE(files::listFolder(scratch / "shown", false).has_value());
}

TEST(CreateFolder, CreatesParentsAcceptsExistingRefusesAFileInTheWay)
{
    Scratch scratch;
    EXPECT_TRUE(files::createFolder(scratch / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(scratch / "a" / "b" / "c"));
    EXPECT_TRUE(files::createFolder(scratch / "a" / "b"));

    writeFile(scratch / "file", "keep");
    EXPECT_FALSE(files::createFolder(scratch / "file"));
    EXPECT_FALSE(files::createFolder(scratch / "file" / "below"));
    EXPECT_EQ(manifestOf(scratch / "file").at(".").content, "keep");
}

// Items of every kind, moved within one file system.
struct SameFileSystemCase
{
    // Serves as the entry's file name on both sides. It may hold a newline or bytes that are not
    // UTF-8, which GoogleTest does not accept in a test name, so the generator below names the
    // cases by index, Case0 to Case5.
    const char *name;
    void (*make)(const fs::path &);
};

class SameFileSystemMove : public ::testing::TestWithParam<SameFileSystemCase>
{
};

TEST_P(SameFileSystemMove, ArrivesWholeAndLeavesNothingBehind)
{
    Scratch scratch;
    fs::create_directory(scratch / "to");
    const fs::path from = scratch / GetParam().name;
    GetParam().make(from);
    const Manifest before = manifestOf(from);

    ASSERT_TRUE(files::moveItem(from, scratch / "to" / GetParam().name));
    EXPECT_FALSE(files::entryExists(from));
    // Manifest keys are relative to the item, with the item itself as a dot, so the two compare
    // equal although the paths differ.
    EXPECT_EQ(manifestOf(scratch / "to" / GetParam().name), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SameFileSystemMove,
                         ::testing::Values(SameFileSystemCase {"file.txt",
                                                               [](const fs::path &p) {
                                                                   writeFile(p, "data", 0600);
                                                               }},
                                           SameFileSystemCase {"tree", makeRichTree},
                                           SameFileSystemCase {"link",
                                                               [](const fs::path &p) {
                                                                   fs::create_symlink("target", p);
                                                               }},
                                           SameFileSystemCase {"fifo",
                                                               [](const fs::path &p) {
                                                                   ::mkfifo(p.c_str(), 0600);
                                                               }},
                                           SameFileSystemCase {"bad-\xc3\x28-utf8",
                                                               [](const fs::path &p) {
                                                                   // In UTF-8 the byte 0xC3 must be followed by a
                                                                   // continuation byte, and 0x28 is none. The move has
                                                                   // to carry such a name as raw bytes, without a round
                                                                   // trip through text.
                                                                   writeFile(p, "bytes");
                                                               }},
                                           SameFileSystemCase {"new\nline",
                                                               [](const fs::path &p) {
                                                                   writeFile(p, "newline");
                                                               }}),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

// Whatever sits at the destination, nothing is replaced and the source stays; this holds for the
// normal rename and for the fallback used where the file system rejects RENAME_NOREPLACE.
TEST(NoReplace, NeverReplacesWhatIsAtTheDestination)
{
    struct Occupant
    {
        const char *what;
        void (*make)(const fs::path &);
    };
    // A plain rename would silently replace some of these: a file or a dangling link gives way to
    // a file, and an empty folder gives way to a folder. The full folder and the mixed kinds are
    // refused by rename itself, but the source and the occupant must come out unchanged there too.
    const Occupant occupants[] = {
        {"file",
         [](const fs::path &p) {
             writeFile(p, "already here");
         }},
        {"empty folder",
         [](const fs::path &p) {
             fs::create_directory(p);
         }},
        {"folder",
         [](const fs::path &p) {
             makeRichTree(p);
         }},
        {"dangling link",
         [](const fs::path &p) {
             fs::create_symlink("nothing", p);
         }},
    };
    const std::pair<const char *, void (*)(const fs::path &)> sources[] = {
        {"file",
         [](const fs::path &p) {
             writeFile(p, "mine");
         }},
        {"folder",
         [](const fs::path &p) {
             makeRichTree(p);
         }},
    };
    using Mover = std::function<bool(const fs::path &, const fs::path &)>;
    // Brings the three to one signature: the renames answer 0 for success, moveItem gives a result
    // that converts to bool.
    const std::pair<const char *, Mover> movers[] = {
        {"moveItem",
         [](const fs::path &a, const fs::path &b) {
             return bool(files::moveItem(a, b));
         }},
        {"renameNoReplace",
         [](const fs::path &a, const fs::path &b) {
             return files::renameNoReplace(a, b) == 0;
         }},
        {"renameByClaiming",
         [](const fs::path &a, const fs::path &b) {
             return files::renameByClaiming(a, b) == 0;
         }},
    };

    // Three movers, two sources and four occupants make 24 rounds, each in a scratch folder of its
    // own, so that nothing carries over.
    for (const auto &[moverName, move] : movers) {
        for (const auto &[sourceKind, makeSource] : sources) {
            for (const Occupant &occupant : occupants) {
                SCOPED_TRACE(std::string(moverName) + ": " + sourceKind + " onto " + occupant.what);
                Scratch scratch;
                makeSource(scratch / "source");
                occupant.make(scratch / "taken");
                const Manifest source = manifestOf(scratch / "source");
                const Manifest taken = manifestOf(scratch / "taken");

                EXPECT_FALSE(move(scratch / "source", scratch / "taken"));
                EXPECT_EQ(manifestOf(scratch / "source"), source);
                EXPECT_EQ(manifestOf(scratch / "taken"), taken);
                // Also catches a placeholder or temporary entry left behind by a refused move.
                EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string> {"source", "taken"}));
            }
        }
    }
}

TEST(NoReplace, FallbackMovesEveryKindAndLeavesNoPlaceholder)
{
    const std::pair<const char *, void (*)(const fs::path &)> kinds[] = {
        {"file",
         [](const fs::path &p) {
             writeFile(p, "mine", 0640);
         }},
        {"folder", makeRichTree},
        {"link",
         [](const fs::path &p) {
             fs::create_symlink("nowhere", p);
         }},
    };
    for (const auto &[kind, make] : kinds) {
        SCOPED_TRACE(kind);
        Scratch scratch;
        make(scratch / "source");
        const Manifest before = manifestOf(scratch / "source");
        EXPECT_EQ(files::renameByClaiming(scratch / "source", scratch / "moved"), 0);
        EXPECT_EQ(manifestOf(scratch / "moved"), before);
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string> {"moved"});
    }
}

TEST(MoveItem, MissingSourceOrUnusableDestinationFails)
{
    Scratch scratch;
    writeFile(scratch / "file", "stays");
    // The moves run in the order listed, on one scratch folder. A missing source and a missing
    // destination folder both count as not found; a name of 256 bytes is one over the usual Linux
    // limit of 255 and ends as the general failure.
    const std::pair<files::MoveResult, files::Refusal> moves[] = {
        {files::moveItem(scratch / "missing", scratch / "anywhere"), files::Refusal::notFound},
        {files::moveItem(scratch / "missing" / "file", scratch / "anywhere"),
         files::Refusal::notFound},
        {files::moveItem(scratch / "file", scratch / "no-such-folder" / "file"),
         files::Refusal::notFound},
        {files::moveItem(scratch / "file", scratch / std::string(256, 'n')),
         files::Refusal::failed},
    };
    for (const auto &[moved, reason] : moves) {
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.failure->reason, reason);
    }
    // All four moves have run by now, so this one look shows that none of them took the file away
    // or left something new.
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string> {"file"});
}
