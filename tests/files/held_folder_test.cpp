#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <optional>

using namespace filetest;

namespace {

// A move across file systems follows the folders it began in, not their names: the Desktop (that
// holds the rug folder) or the item's folder renamed away, or replaced by a link to another
// folder, at any step. The item ends up whole in the rug folder it was begun in, which now has
// another path, and nothing is made, moved or removed where the names lead now.
TEST(HeldFolders, AMoveFollowsItsFoldersWhateverTheirNamesBecome)
{
    enum class Change { renamedAway, replacedByALink };
    enum class Where { desktop, source };
    struct Phase
    {
        const char *name;
        std::optional<files::MoveStep> step; // none: at the first progress of the copy
    };
    const Phase phases[] = {
        {"during the copy", std::nullopt},
        {"copy whole", files::MoveStep::copied},
        {"copy in place", files::MoveStep::inPlace},
        {"removal begun", files::MoveStep::removing},
    };
    for (const Where where : {Where::desktop, Where::source}) {
        for (const Change change : {Change::renamedAway, Change::replacedByALink}) {
            for (const Phase &phase : phases) {
                SCOPED_TRACE(std::string(where == Where::desktop ? "Desktop " : "source folder ")
                             + (change == Change::renamedAway ? "renamed away " : "replaced ")
                             + phase.name);
                Scratch scratch;
                ScratchMount home(scratch / "home", "size=64m");
                if (!home.mounted())
                    GTEST_SKIP() << home.why();
                const fs::path desktop = scratch / "home" / "Desktop";
                const fs::path source = scratch / "disk" / "Downloads";
                fs::create_directories(desktop / ".kvastro");
                fs::create_directories(source / "item" / "sub");
                writeFile(source / "item" / "sub" / "big.bin", std::string(3 << 20, 'b'));
                writeFile(source / "item" / "a.txt", "first");
                const Manifest before = manifestOf(source / "item");

                // What the names lead to afterwards: a new folder of the same shape, with an item
                // of its own where the source was.
                const fs::path changed = where == Where::desktop ? desktop : source;
                const fs::path gone
                    = changed.parent_path() / (changed.filename().native() + ".gone");
                const fs::path decoy = changed.parent_path() / "decoy";
                fs::create_directories(decoy / ".kvastro");
                writeFile(decoy / "item", "another item of that name");
                const auto act = [&] {
                    fs::rename(changed, gone);
                    if (change == Change::renamedAway) {
                        fs::create_directories(changed / ".kvastro");
                        writeFile(changed / "item", "another item of that name");
                    } else {
                        fs::create_directory_symlink(decoy, changed);
                    }
                };
                bool acted = false;
                files::MoveOptions options;
                options.copied = [&](std::uint64_t) {
                    if (!phase.step && !std::exchange(acted, true))
                        act();
                };
                options.reached = [&](files::MoveStep step, const fs::path &) {
                    if (phase.step == step && !std::exchange(acted, true))
                        act();
                };
                const files::MoveResult moved
                    = files::moveItem(source / "item", desktop / ".kvastro" / "item", options);

                EXPECT_TRUE(acted);
                ASSERT_TRUE(moved)
                    << static_cast<int>(moved.failure->reason) << ' ' << moved.failure->path;
                const fs::path rugNow = (where == Where::desktop ? gone : desktop) / ".kvastro";
                const fs::path sourceNow = where == Where::source ? gone : source;
                EXPECT_EQ(manifestOf(rugNow / "item"), before);
                EXPECT_EQ(namesIn(rugNow), std::vector<std::string> {"item"});
                EXPECT_TRUE(namesIn(sourceNow).empty());
                EXPECT_TRUE(namesIn(changed / ".kvastro").empty());
                EXPECT_EQ(manifestOf(changed / "item").at(".").content,
                          "another item of that name");
            }
        }
    }
}

// Dropped paths name what the kernel finds at them, not what their spelling looks like.
TEST(EntryPath, KeepsTheSpellingTheKernelReads)
{
    Scratch scratch;
    fs::create_directories(scratch / "a");
    fs::create_directories(scratch / "elsewhere" / "deep");
    fs::create_directory_symlink(scratch / "elsewhere" / "deep", scratch / "a" / "link");
    writeFile(scratch / "a" / "x", "a's x");
    writeFile(scratch / "elsewhere" / "x", "the x the kernel finds");
    const fs::path root = scratch.path();

    const std::pair<fs::path, fs::path> spellings[] = {
        {root / "a/link/../x", root / "a/link/../x"},
        {root / "a/", root / "a"},
        {root / "a/.", root / "a"},
        {root / "a//.//", root / "a"},
        {root / "a/link/..", root / "elsewhere"},
        {root / "a/link/../..", root},
        {"/", "/"},
    };
    for (const auto &[spelt, named] : spellings)
        EXPECT_EQ(files::entryPath(spelt), named) << spelt;

    fs::create_directory(scratch / "to");
    ASSERT_TRUE(files::moveItem(root / "a/link/../x", scratch / "to" / "x"));
    EXPECT_EQ(manifestOf(scratch / "to" / "x").at(".").content, "the x the kernel finds");
    EXPECT_EQ(manifestOf(scratch / "a" / "x").at(".").content, "a's x");
    ASSERT_TRUE(files::moveItem(root / "a/.", scratch / "to" / "a"));
    EXPECT_EQ(namesIn(scratch / "to"), (std::vector<std::string> {"a", "x"}));
}

} // namespace
