/*
 * Checks moves between a disk folder and a tmpfs mounted beside it, where a plain rename fails.
 * The fixture makes both places afresh for each test and skips the test when the mount is refused.
 * A move that succeeds must carry the whole item over, as manifests taken before and after show,
 * and a refused one must leave the source in place and no partial copy on the other side. A
 * smaller fixture makes the tmpfs run out of bytes or inodes.
 */
#include "file_test_support.h"

#include "files/file_services.h"
#include "files/tree_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace filetest;

// A disk folder and a scratch tmpfs beside it: moves between them cross a file-system boundary.
class CrossDevice : public ::testing::Test
{
protected:
    explicit CrossDevice(const std::string &options = "size=64m")
        : mount(scratch / "other", options)
    {
        fs::create_directory(disk);
    }
    // The skip macro returns from the function it stands in, which GoogleTest does not allow in a
    // constructor, so the outcome of the mount is looked at here.
    void SetUp() override
    {
        if (!mount.mounted())
            GTEST_SKIP() << mount.why();
    }

    // Declaration order matters: the paths are built from scratch, and the mount, declared last,
    // is detached first, before scratch deletes the tree it stands in.
    Scratch scratch;
    const fs::path disk = scratch / "disk";
    const fs::path other = scratch / "other";
    ScratchMount mount;
};

TEST_F(CrossDevice, MovesFilesAndTreesWholeBothWays)
{
    const bool attributesTravel = takesUserAttributes(other);
    const std::pair<const char *, void (*)(const fs::path &)> items[] = {
        {"file.txt",
         [](const fs::path &p) {
             writeFile(p, "just a file", 0640);
         }},
        {"tree", makeRichTree},
        {"dangling",
         [](const fs::path &p) {
             fs::create_symlink("gone", p);
         }},
    };
    for (const auto &[name, make] : items) {
        for (const auto &[from, to] : {std::pair {disk, other}, std::pair {other, disk}}) {
            SCOPED_TRACE(std::string(name) + " from " + from.filename().native());
            make(from / name);
            Manifest before = manifestOf(from / name);

            ASSERT_TRUE(files::moveItem(from / name, to / name));
            Manifest after = manifestOf(to / name);
            // Without user attributes on the tmpfs they cannot arrive, so they are struck from the
            // expectation and the rest is still compared.
            if (!attributesTravel) {
                for (auto &entry : before)
                    entry.second.attributes.clear();
            }
            EXPECT_EQ(after, before);
            EXPECT_TRUE(namesIn(from).empty());
            EXPECT_EQ(namesIn(to), std::vector<std::string> {name});
            // Only the tree has this file. Size and content read the same for a hole and for
            // written zeros, so the allocated blocks are what shows that the holes survived.
            if (after.contains("sparse.bin")) {
                EXPECT_LT(allocatedBytes(to / name / "sparse.bin"), sparseSize / 4);
            }
            fs::remove_all(to / name);
        }
    }
}

// The name was free when checked but is taken when the copy is put in place.
TEST_F(CrossDevice, DestinationTakenMeanwhileKeepsBothAndLeavesNoCopy)
{
    makeRichTree(disk / "tree");
    const Manifest source = manifestOf(disk / "tree");

    files::MoveOptions options;
    options.reached = [&](files::MoveStep step, const fs::path &) {
        if (step == files::MoveStep::copied)
            writeFile(other / "tree", "someone else's");
    };
    const files::MoveResult result = files::moveItem(disk / "tree", other / "tree", options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure->reason, files::Refusal::nameTaken);
    EXPECT_EQ(manifestOf(disk / "tree"), source);
    EXPECT_EQ(manifestOf(other / "tree").at(".").content, "someone else's");
    // A temporary copy under another name, hidden or not, would show up here.
    EXPECT_EQ(namesIn(other), std::vector<std::string> {"tree"});
}

TEST_F(CrossDevice, SourceWrittenDuringTheCopyStays)
{
    writeFile(disk / "busy.log", std::string(32 << 20, 'x'));
    std::atomic<bool> writing = false;
    std::atomic<bool> done = false;
    const int fd = ::open((disk / "busy.log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::thread writer([&] {
        // Once a byte has gone through, the flag stays true even if a later write fails, so the
        // wait below cannot miss it.
        while (!done)
            writing = ::write(fd, "y", 1) == 1 || writing;
    });
    while (!writing)
        std::this_thread::yield();
    const files::MoveResult moved = files::moveItem(disk / "busy.log", other / "busy.log");
    // The writer is stopped and joined before the result is asserted on, since returning with a
    // joinable thread would end the process.
    done = true;
    writer.join();
    ::close(fd);

    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::openForWriting);
    EXPECT_TRUE(files::entryExists(disk / "busy.log"));
    EXPECT_TRUE(namesIn(other).empty());
}

TEST_F(CrossDevice, ImmutableEntryInsideIsRefusedBeforeCopying)
{
    makeRichTree(disk / "tree");
    if (!setImmutable(disk / "tree" / "plain.txt", true))
        GTEST_SKIP() << "cannot set the immutable flag here";
    const Manifest source = manifestOf(disk / "tree");

    const files::MoveResult moved = files::moveItem(disk / "tree", other / "tree");
    // Cleared before the assertions, because a failed one returns at once and an immutable file
    // cannot be deleted with the scratch folder.
    setImmutable(disk / "tree" / "plain.txt", false);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::permissionDenied);
    EXPECT_EQ(moved.failure->path, disk / "tree" / "plain.txt");
    EXPECT_EQ(manifestOf(disk / "tree"), source);
    EXPECT_TRUE(namesIn(other).empty());
}

class SmallDevice : public CrossDevice
{
protected:
    SmallDevice()
        : CrossDevice("size=1m,nr_inodes=16")
    {
    }
};

TEST_F(SmallDevice, NotEnoughRoomIsRefusedBeforeCopying)
{
    fs::create_directory(disk / "big");
    writeFile(disk / "big" / "data", std::string(2 << 20, 'd'));
    const Manifest source = manifestOf(disk / "big");

    const files::MoveResult moved = files::moveItem(disk / "big", other / "big");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::noSpace);
    EXPECT_EQ(manifestOf(disk / "big"), source);
    EXPECT_TRUE(namesIn(other).empty());
}

// Inodes are not counted beforehand, so the copy itself runs out of room half way.
TEST_F(SmallDevice, RunningOutOfRoomMidCopyRemovesThePartialCopy)
{
    // The folder and its 40 files need 41 inodes where 16 exist, while with 4 KiB pages the data
    // takes only 160 KiB of the 1 MiB.
    fs::create_directory(disk / "many");
    for (int i = 0; i < 40; ++i)
        writeFile(disk / "many" / std::to_string(i), "small file " + std::to_string(i));
    const Manifest source = manifestOf(disk / "many");

    const files::MoveResult moved = files::moveItem(disk / "many", other / "many");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.failure->reason, files::Refusal::noSpace);
    EXPECT_EQ(manifestOf(disk / "many"), source);
    EXPECT_TRUE(namesIn(other).empty());
}

// Writing data runs out of space: the copy must fail, never report a short file as done.
TEST_F(SmallDevice, CopyOfDataThatDoesNotFitFailsAndCleansUp)
{
    fs::create_directory(disk / "big");
    writeFile(disk / "big" / "data", std::string(2 << 20, 'd'));

    // Calling copyTree directly passes by moveItem, so the 2 MiB meet the 1 MiB limit while they
    // are being written.
    const files::HeldEntry from(disk / "big"), to(other / "big");
    files::SourceRecord record;
    const files::MoveResult copied = files::copyTree(from.entry(), to.entry(), record);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.failure->reason, files::Refusal::noSpace);
    EXPECT_TRUE(namesIn(other).empty());
}
