#include "file_test_support.h"

#include "files/content_copy.h"
#include "files/file_services.h"
#include "files/source_lease.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace filetest;
using files::CopyMethod;

namespace files {
void PrintTo(CopyMethod method, std::ostream *out)
{
    constexpr const char *names[] = {"clone", "kernel copy", "buffer"};
    *out << names[static_cast<int>(method)];
}
} // namespace files

namespace {

// Where the source and the copy lie.
enum class Place {
    // Two subvolumes of one btrfs: a rename between them fails as between file systems.
    btrfsSubvolumes,
    // One file system reached through two mounts, a rename between which fails too.
    oneFileSystemTwoMounts,
    twoFileSystems,
};

// The source and destination folders of a place, and the mounts that make it.
class Folders
{
public:
    explicit Folders(Place place)
    {
        switch (place) {
        case Place::btrfsSubvolumes:
            btrfs = std::make_unique<ScratchBtrfs>(scratch / "btrfs");
            from = btrfs->one();
            to = btrfs->two();
            why = btrfs->why();
            break;
        case Place::oneFileSystemTwoMounts:
            memory = std::make_unique<ScratchMount>(scratch / "memory", "size=128m");
            fs::create_directories(scratch / "memory" / "from");
            fs::create_directories(scratch / "memory" / "to");
            bound = std::make_unique<BindMount>(scratch / "memory" / "to", scratch / "bound");
            from = scratch / "memory" / "from";
            to = scratch / "bound";
            why = memory->why() + bound->why();
            break;
        case Place::twoFileSystems:
            memory = std::make_unique<ScratchMount>(scratch / "memory", "size=128m");
            other = std::make_unique<ScratchMount>(scratch / "other", "size=128m");
            from = scratch / "memory";
            to = scratch / "other";
            why = memory->why() + other->why();
            break;
        }
    }

    Scratch scratch;
    std::unique_ptr<ScratchBtrfs> btrfs;
    std::unique_ptr<ScratchMount> memory, other;
    std::unique_ptr<BindMount> bound;
    fs::path from, to;
    std::string why;
};

constexpr off_t mebibyte = 1 << 20;

// A file of the given length with data in the given mebibytes and holes elsewhere, each data
// mebibyte's bytes its own.
void makeFile(const fs::path &path, off_t length, std::initializer_list<int> dataAt)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::string bytes(mebibyte, '\0');
    for (const int at : dataAt) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(at)) % 251);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at * mebibyte), mebibyte);
    }
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

// The two descriptors of a copy, the source under a read lease as a move holds it.
struct OpenCopy
{
    int in = -1, out = -1;

    OpenCopy(const fs::path &from, const fs::path &to)
        : in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
    {
    }
    ~OpenCopy()
    {
        for (const int fd : {in, out}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool ready() const
    {
        return in >= 0 && out >= 0 && files::takeReadLease(in) == files::Lease::held;
    }
};

struct PathCase
{
    const char *name;
    Place place;
    CopyMethod quickest;
    CopyMethod taken;
};

void PrintTo(const PathCase &c, std::ostream *out)
{
    *out << c.name;
}

class ContentCopyPath : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(ContentCopyPath, CopiesEveryByteAndKeepsTheHoles)
{
    const PathCase &c = GetParam();
    Folders folders(c.place);
    if (!folders.why.empty())
        GTEST_SKIP() << folders.why;
    // Data at the start and in the middle, a hole between and one at the end.
    constexpr off_t length = 64 * mebibyte;
    makeFile(folders.from / "sparse.bin", length, {0, 1, 40});
    if (HasFatalFailure())
        return;
    OpenCopy copy(folders.from / "sparse.bin", folders.to / "sparse.bin");
    ASSERT_TRUE(copy.ready()) << std::strerror(errno);

    std::uint64_t reported = 0;
    files::ContentCopyControl control;
    control.copied = [&](std::uint64_t bytes) {
        reported += bytes;
    };
    control.quickest = c.quickest;
    const std::optional<CopyMethod> taken = files::copyContents(copy.in, copy.out, length, control);

    ASSERT_TRUE(taken.has_value()) << std::strerror(errno);
    EXPECT_EQ(*taken, c.taken);
    EXPECT_EQ(reported, std::uint64_t(length));
    EXPECT_TRUE(files::leaseHeld(copy.in));
    const Manifest source = manifestOf(folders.from / "sparse.bin");
    Manifest copied = manifestOf(folders.to / "sparse.bin");
    copied.at(".").mode = source.at(".").mode;
    copied.at(".").mtimeNs = source.at(".").mtimeNs;
    EXPECT_EQ(copied, source);
    EXPECT_LT(allocatedBytes(folders.to / "sparse.bin"), 8 * mebibyte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCopyPath,
    ::testing::Values(
        PathCase {"SubvolumesShareBlocks", Place::btrfsSubvolumes, CopyMethod::clone,
                  CopyMethod::clone},
        PathCase {"SubvolumesCopiedByTheKernel", Place::btrfsSubvolumes, CopyMethod::kernelCopy,
                  CopyMethod::kernelCopy},
        PathCase {"SubvolumesThroughTheBuffer", Place::btrfsSubvolumes, CopyMethod::buffer,
                  CopyMethod::buffer},
        // No clone on tmpfs, and none across mounts.
        PathCase {"OneFileSystemTwoMounts", Place::oneFileSystemTwoMounts, CopyMethod::clone,
                  CopyMethod::kernelCopy},
        // The kernel copies within one file system only (or on a network file system's server).
        PathCase {"TwoFileSystems", Place::twoFileSystems, CopyMethod::clone, CopyMethod::buffer}),
    [](const auto &info) { return std::string(info.param.name); });

struct StopCase
{
    const char *name;
    Place place;
    CopyMethod quickest;
    bool byWriter; // else by a cancel
    int error;
};

void PrintTo(const StopCase &c, std::ostream *out)
{
    *out << c.name;
}

class ContentCopyStop : public ::testing::TestWithParam<StopCase>
{
};

// A cancel or a writer in the middle of a file stops the copy at the next chunk.
TEST_P(ContentCopyStop, StopsMidFile)
{
    const StopCase &c = GetParam();
    Folders folders(c.place);
    if (!folders.why.empty())
        GTEST_SKIP() << folders.why;
    constexpr off_t length = 48 * mebibyte;
    makeFile(folders.from / "big.bin", length, {0, 1, 2, 20, 21, 22, 23, 24, 40, 41, 42, 47});
    if (HasFatalFailure())
        return;
    OpenCopy copy(folders.from / "big.bin", folders.to / "big.bin");
    ASSERT_TRUE(copy.ready()) << std::strerror(errno);

    std::uint64_t reported = 0;
    int writerError = 0;
    bool cancel = false;
    files::ContentCopyControl control;
    control.cancelled = [&] {
        return cancel;
    };
    control.copied = [&](std::uint64_t bytes) {
        if (reported == 0 && c.byWriter) {
            const int writer
                = ::open((folders.from / "big.bin").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            writerError = writer < 0 ? errno : 0;
            if (writer >= 0)
                ::close(writer);
        }
        cancel = !c.byWriter;
        reported += bytes;
    };
    control.quickest = c.quickest;

    EXPECT_FALSE(files::copyContents(copy.in, copy.out, length, control).has_value());
    EXPECT_EQ(errno, c.error);
    if (c.byWriter) {
        // The writer waits for the lease to go; opened without waiting, it is told so.
        EXPECT_EQ(writerError, EWOULDBLOCK);
    }
    EXPECT_GT(reported, 0u);
    EXPECT_LT(reported, std::uint64_t(length) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCopyStop,
    ::testing::Values(StopCase {"CancelledInTheKernelCopy", Place::oneFileSystemTwoMounts,
                                CopyMethod::kernelCopy, false, ECANCELED},
                      StopCase {"WriterDuringTheKernelCopy", Place::oneFileSystemTwoMounts,
                                CopyMethod::kernelCopy, true, ETXTBSY},
                      StopCase {"CancelledInTheBuffer", Place::twoFileSystems, CopyMethod::buffer,
                                false, ECANCELED},
                      StopCase {"WriterDuringTheBuffer", Place::twoFileSystems, CopyMethod::buffer,
                                true, ETXTBSY}),
    [](const auto &info) { return std::string(info.param.name); });

// A whole tree between two subvolumes, where a rename cannot go: every byte and every piece of
// metadata arrives, and the source is gone.
TEST(BtrfsSubvolumes, MoveATreeWhole)
{
    Folders folders(Place::btrfsSubvolumes);
    if (!folders.why.empty())
        GTEST_SKIP() << folders.why;
    makeRichTree(folders.from / "tree");
    const Manifest before = manifestOf(folders.from / "tree");

    ASSERT_TRUE(files::moveItem(folders.from / "tree", folders.to / "tree"));
    EXPECT_EQ(manifestOf(folders.to / "tree"), before);
    EXPECT_FALSE(files::entryExists(folders.from / "tree"));
    EXPECT_LT(allocatedBytes(folders.to / "tree" / "sparse.bin"), sparseSize / 4);
}

} // namespace
