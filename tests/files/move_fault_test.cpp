#include "file_test_support.h"

#include "files/file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace filetest;

// Moves across file systems that something gets in the way of: a writer, a source that will not
// go, ACLs, a cancel. Each case makes its item at source/item, may act once while the copy runs
// (at the first report of bytes copied) and says what must have become of the item.
struct Faults;
enum class Outcome {
    refused, // the item as it was, nothing in the rug
    moved, // the item in the rug as it was (or as adjust says), nothing at the source
    bothKept, // the whole item in the rug, what could not be removed at the source
};
struct FaultCase
{
    const char *name;
    void (*make)(Faults &);
    void (*during)(Faults &);
    Outcome outcome;
    // Why, unless it moved.
    files::Refusal reason = files::Refusal::failed;
    void (*adjust)(Manifest &) = nullptr; // what the rug's file system makes of the item
    const char *rugType = "tmpfs";
    bool asNobody = false; // so that permissions apply
};

void PrintTo(const FaultCase &fault, std::ostream *out)
{
    *out << fault.name;
}

struct Faults
{
    Scratch scratch;
    const fs::path source = scratch / "source";
    const fs::path rug = scratch / "rug";
    const fs::path item = source / "item";
    std::vector<fs::path> rootKeeps; // stays root's when the rest is given away
    int writer = -1;
    int openError = 0;
    std::atomic<bool> cancel = false;

    ~Faults()
    {
        if (writer >= 0)
            ::close(writer);
    }
    // Makes the source the unprivileged user's, as the user's own files are.
    void giveAway() const
    {
        ::chmod(scratch.path().c_str(), 0755);
        for (const fs::path &folder : {source, rug})
            ::chown(folder.c_str(), nobody, nobody);
        for (const auto &entry : fs::recursive_directory_iterator(source)) {
            if (std::find(rootKeeps.begin(), rootKeeps.end(), entry.path()) == rootKeeps.end())
                ::lchown(entry.path().c_str(), nobody, nobody);
        }
    }
};

class MoveFault : public ::testing::TestWithParam<FaultCase>
{
};

// A named user who may write where the owning group may do nothing, and a named group denied
// what everyone else may do.
constexpr const char *deniedGroup = "u::rw-,u:65534:rw-,g::---,m::rw-,o::---";
constexpr const char *deniedNamedGroup = "u::rwx,g::r-x,g:65534:---,m::r-x,o::r-x";

void makeTree(Faults &f)
{
    fs::create_directories(f.item / "sub");
    writeFile(f.item / "a.txt", "first file");
    writeFile(f.item / "sub" / "b.txt", "second file");
}

void makeAclTree(Faults &f)
{
    makeTree(f);
    ASSERT_TRUE(setAcl(f.item / "a.txt", deniedGroup)) << std::strerror(errno);
    ASSERT_TRUE(setAcl(f.item / "sub", deniedNamedGroup));
    ASSERT_TRUE(setAcl(f.item / "sub", deniedGroup, true));
    // An entry that is not opened to be copied.
    ASSERT_EQ(::mkfifo((f.item / "pipe").c_str(), 0644), 0);
    ASSERT_TRUE(setAcl(f.item / "pipe", deniedGroup));
}

TEST_P(MoveFault, LeavesEveryFileWholeInOnePlace)
{
    const FaultCase &fault = GetParam();
    Faults f;
    ScratchMount source(f.source, "size=64m");
    ScratchMount rug(f.rug, fault.rugType == std::string("tmpfs") ? "size=64m" : "", fault.rugType);
    if (!source.mounted() || !rug.mounted())
        GTEST_SKIP() << source.why() << rug.why();
    if (fault.asNobody && !canSwitchToNobody())
        GTEST_SKIP() << "needs root to run the move as an unprivileged user";
    fault.make(f);
    if (::testing::Test::HasFatalFailure())
        return;
    if (fault.asNobody)
        f.giveAway();
    const Manifest before = manifestOf(f.item);

    bool acted = false;
    files::MoveOptions options;
    options.cancel = &f.cancel;
    options.copied = [&](std::uint64_t) {
        if (fault.during && !std::exchange(acted, true))
            fault.during(f);
    };
    // The reason's number, or movedWhole.
    constexpr int movedWhole = 250;
    const auto move = [&] {
        const files::MoveResult result = files::moveItem(f.item, f.rug / "item", options);
        return result ? movedWhole : static_cast<int>(result.failure->reason);
    };
    const std::optional<int> why = fault.asNobody ? numberAsNobody(move) : move();
    ASSERT_TRUE(why.has_value());

    if (fault.outcome == Outcome::moved)
        EXPECT_EQ(*why, movedWhole);
    else
        EXPECT_EQ(*why, static_cast<int>(fault.reason));
    switch (fault.outcome) {
    case Outcome::refused:
        EXPECT_EQ(manifestOf(f.item), before);
        EXPECT_TRUE(namesIn(f.rug).empty());
        break;
    case Outcome::moved: {
        Manifest expected = before;
        if (fault.adjust)
            fault.adjust(expected);
        EXPECT_EQ(manifestOf(f.rug / "item"), expected);
        EXPECT_FALSE(files::entryExists(f.item));
        break;
    }
    case Outcome::bothKept:
        EXPECT_EQ(manifestOf(f.rug / "item"), before);
        EXPECT_TRUE(files::entryExists(f.item));
        break;
    }
    EXPECT_EQ(namesIn(f.source), std::vector<std::string>(fault.outcome != Outcome::moved, "item"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFault,
    ::testing::Values(
        FaultCase {"WriterHoldsAFileOpen",
                   [](Faults &f) {
                       makeTree(f);
                       f.writer = ::open((f.item / "sub" / "b.txt").c_str(), O_WRONLY | O_APPEND);
                   },
                   nullptr, Outcome::refused, files::Refusal::openForWriting},
        // The writer waits for the lease to go, and then writes to the file that stayed.
        FaultCase {"WriterOpensAFileDuringTheCopy",
                   [](Faults &f) {
                       makeTree(f);
                       writeFile(f.item / "download.iso", std::string(3 << 20, 'd'));
                   },
                   [](Faults &f) {
                       const int fd = ::open((f.item / "download.iso").c_str(),
                                             O_WRONLY | O_APPEND | O_NONBLOCK);
                       f.openError = fd < 0 ? errno : 0;
                       EXPECT_EQ(f.openError, EWOULDBLOCK);
                       if (fd >= 0)
                           ::close(fd);
                   },
                   Outcome::refused, files::Refusal::openForWriting},
        // A file of another user cannot be leased, so a writer could not be noticed.
        FaultCase {"FileTheMoverMayNotLease",
                   [](Faults &f) {
                       makeTree(f);
                       writeFile(f.item / "root's.txt", "readable, not leasable", 0644);
                       f.rootKeeps.push_back(f.item / "root's.txt");
                   },
                   nullptr, Outcome::refused, files::Refusal::notLeasable, nullptr, "tmpfs", true},
        FaultCase {"SourceCannotBeRemovedAtAll",
                   [](Faults &f) { writeFile(f.item, "stays where it is"); },
                   [](Faults &f) { ::chmod(f.source.c_str(), 0555); }, Outcome::refused,
                   files::Refusal::sourceNotRemovable, nullptr, "tmpfs", true},
        FaultCase {"SourceRemovedInPartOnly", makeTree,
                   [](Faults &f) { ::chmod(f.source.c_str(), 0555); }, Outcome::bothKept,
                   files::Refusal::partlyMoved, nullptr, "tmpfs", true},
        FaultCase {"AclsWithADeniedGroupTravel", makeAclTree, nullptr, Outcome::moved},
        // No ACLs on ramfs: the bits grant nobody more than the ACL did.
        FaultCase {"AclsOntoAFileSystemWithout", makeAclTree, nullptr, Outcome::moved,
                   files::Refusal::failed,
                   [](Manifest &m) {
                       for (auto &[path, entry] : m)
                           entry.accessAcl = entry.defaultAcl = {};
                       m.at("a.txt").mode = 0600;
                       m.at("pipe").mode = 0600;
                       m.at("sub").mode = 0750;
                   },
                   "ramfs"},
        // What the rug folder would pass on is not given to a copy that had no ACL.
        FaultCase {"RugFolderWithADefaultAcl",
                   [](Faults &f) {
                       makeTree(f);
                       ASSERT_EQ(::mkfifo((f.item / "pipe").c_str(), 0644), 0);
                       ASSERT_TRUE(setAcl(f.rug, deniedGroup));
                       ASSERT_TRUE(setAcl(f.rug, "u::rwx,u:65534:rwx,g::rwx,m::rwx,o::rwx", true));
                   },
                   nullptr, Outcome::moved},
        FaultCase {"CancelledDuringTheCopy",
                   [](Faults &f) {
                       makeTree(f);
                       writeFile(f.item / "big.bin", std::string(3 << 20, 'b'));
                   },
                   [](Faults &f) { f.cancel = true; }, Outcome::refused,
                   files::Refusal::cancelled}),
    [](const auto &info) { return std::string(info.param.name); });
