// Moves beside `mv` of the same items in the same run, as ratios ("x_mv"): a folder of 10,000
// files and one 2 GB file moved to another file system (disk to a tmpfs and back, so that the one
// sync of the destination is paid on the disk once; mv does not sync), between two subvolumes of
// a btrfs, where a rename fails as between file systems but blocks can be shared, and (the big
// file) between two mounts of the disk, which the kernel copies by itself; and 10,000
// files or folders moved one by one within one file system, with the mount facts read once for the
// batch and, for folders and for comparison, per item (a file needs none); and the removal alone
// of a source of 50,000 and 150,000 files once its copy is in place.
// Needs root for the tmpfs and the btrfs (run as root, in mounts of its own) and mkfs.btrfs; the
// disk is the folder the program runs in, which also holds the btrfs's image.

#include "files/file_services.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/btrfs.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 10'000;
constexpr std::size_t fileSize = 2048;

constexpr off_t bigFileSize = 2'000'000'000;

// Runs a program to its end; true when it succeeded.
bool run(const char *program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv {const_cast<char *>(program)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    int status = 0;
    return ::posix_spawnp(&child, program, nullptr, nullptr, argv.data(), environ) == 0
        && ::waitpid(child, &status, 0) == child && status == 0;
}

bool createSubvolume(const fs::path &parent, const char *name)
{
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    btrfs_ioctl_vol_args arguments {};
    std::strncpy(arguments.name, name, sizeof arguments.name - 1);
    const bool created = fd >= 0 && ::ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &arguments) == 0;
    if (fd >= 0)
        ::close(fd);
    return created;
}

struct Places
{
    fs::path disk;
    fs::path memory;
    fs::path btrfs;
    fs::path bound; // a second mount of the disk
    bool ready = false;
    bool btrfsReady = false;
    bool boundReady = false;
};

const Places &places()
{
    static const Places made = [] {
        Places p;
        p.disk = fs::current_path() / "files-bench-disk";
        p.memory = fs::current_path() / "files-bench-tmpfs";
        p.btrfs = fs::current_path() / "files-bench-btrfs";
        p.bound = fs::current_path() / "files-bench-bound";
        fs::remove_all(p.disk);
        fs::create_directories(p.disk);
        fs::create_directories(p.memory);
        fs::create_directories(p.btrfs);
        fs::create_directories(p.disk / "bound");
        fs::create_directories(p.bound);
        p.boundReady
            = ::mount((p.disk / "bound").c_str(), p.bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
        p.ready = ::mount("tmpfs", p.memory.c_str(), "tmpfs", 0, "size=5g,nr_inodes=400000") == 0;
        // Sparse, on the disk: room for two big files in each subvolume.
        const fs::path image = p.disk / "btrfs.img";
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        p.btrfsReady = fd >= 0 && ::ftruncate(fd, off_t(16) << 30) == 0;
        if (fd >= 0)
            ::close(fd);
        p.btrfsReady = p.btrfsReady && run("mkfs.btrfs", {"-q", image})
            && run("mount", {"-o", "loop", image, p.btrfs}) && createSubvolume(p.btrfs, "one")
            && createSubvolume(p.btrfs, "two");
        return p;
    }();
    return made;
}

void makeFiles(const fs::path &folder, int count, bool inFolders = false)
{
    fs::create_directories(folder);
    if (inFolders) {
        for (int i = 0; i < count; ++i)
            makeFiles(folder / ("folder " + std::to_string(i)), 1);
        return;
    }
    const std::string content(fileSize, 'k');
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / ("file " + std::to_string(i) + ".txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != ssize_t(content.size()))
            std::abort();
        ::close(fd);
    }
}

double secondsOf(const std::function<void()> &work)
{
    ::sync(); // what the setup left to write is not the move's to pay
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes that are not all zero, so that no file system keeps holes instead.
void makeBigFile(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::vector<char> block(16 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 % 251 + 1);
    for (off_t at = 0; fd >= 0 && at < bigFileSize; at += off_t(block.size())) {
        const auto size = static_cast<std::size_t>(std::min<off_t>(bigFileSize - at, block.size()));
        if (::pwrite(fd, block.data(), size, at) != ssize_t(size))
            std::abort();
    }
    if (fd < 0)
        std::abort();
    ::close(fd);
}

void runMv(const std::vector<std::string> &arguments)
{
    if (!run("mv", arguments))
        std::abort();
}

// Sums over the iterations, given as averages. Ours and mv take turns at going first, so that
// neither always finds the disk busier.
struct Totals
{
    double mv = 0;
    double ratio = 0;
    int runs = 0;

    void add(benchmark::State &state, const std::function<void()> &ours,
             const std::function<void()> &theirs)
    {
        double oursSeconds, mvSeconds;
        if (runs++ % 2 == 0) {
            oursSeconds = secondsOf(ours);
            mvSeconds = secondsOf(theirs);
        } else {
            mvSeconds = secondsOf(theirs);
            oursSeconds = secondsOf(ours);
        }
        state.SetIterationTime(oursSeconds);
        mv += mvSeconds;
        ratio += oursSeconds / mvSeconds;
    }
    void report(benchmark::State &state) const
    {
        state.counters["mv_ms"] = benchmark::Counter(mv * 1000, benchmark::Counter::kAvgIterations);
        state.counters["x_mv"] = benchmark::Counter(ratio, benchmark::Counter::kAvgIterations);
    }
};

enum class Where { disk, diskBound, memory, subvolumeOne, subvolumeTwo };

// Empty when the place could not be made.
fs::path folderOf(Where where)
{
    const Places &p = places();
    switch (where) {
    case Where::disk:
        return p.disk;
    case Where::diskBound:
        return p.boundReady ? p.bound : fs::path();
    case Where::memory:
        return p.ready ? p.memory : fs::path();
    case Where::subvolumeOne:
        return p.btrfsReady ? p.btrfs / "one" : fs::path();
    case Where::subvolumeTwo:
        return p.btrfsReady ? p.btrfs / "two" : fs::path();
    }
    return {};
}

// One item, a folder of small files or one big file, from one place to another.
void itemAcross(benchmark::State &state, Where fromPlace, Where toPlace, bool bigFile)
{
    const fs::path from = folderOf(fromPlace);
    const fs::path to = folderOf(toPlace);
    if (from.empty() || to.empty()) {
        state.SkipWithError("cannot mount a tmpfs or a btrfs: run as root, with mkfs.btrfs");
        return;
    }
    const auto make = [&](const fs::path &path) {
        if (bigFile)
            makeBigFile(path);
        else
            makeFiles(path, fileCount);
    };
    Totals totals;
    for (auto _ : state) {
        make(from / "ours");
        make(from / "mv");
        totals.add(
            state,
            [&] {
                if (!files::moveItem(from / "ours", to / "ours"))
                    std::abort();
            },
            [&] {
                runMv({from / "mv", to / "mv"});
            });
        fs::remove_all(to / "ours");
        fs::remove_all(to / "mv");
    }
    totals.report(state);
}

// The removal of a tree's source once its copy on the tmpfs is in place, what a quit waits for
// once it has begun: folders of 1,000 small files on the disk.
void removalAfterCopy(benchmark::State &state, int count)
{
    const Places &p = places();
    if (!p.ready) {
        state.SkipWithError("cannot mount a tmpfs: run as root");
        return;
    }
    for (auto _ : state) {
        for (int folder = 0; folder < count / 1000; ++folder)
            makeFiles(p.disk / "ours" / ("folder " + std::to_string(folder)), 1000);
        std::chrono::steady_clock::time_point inPlace;
        files::MoveOptions options;
        options.reached = [&](files::MoveStep step, const fs::path &) {
            if (step == files::MoveStep::inPlace)
                inPlace = std::chrono::steady_clock::now();
        };
        ::sync();
        if (!files::moveItem(p.disk / "ours", p.memory / "ours", options))
            std::abort();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inPlace).count());
        fs::remove_all(p.memory / "ours");
    }
}

// Items one by one, from and to the disk or from the tmpfs to the disk.
void itemsOneByOne(benchmark::State &state, bool mountsOnce, bool folders, bool fromMemory,
                   int count)
{
    if (fromMemory && !places().ready) {
        state.SkipWithError("cannot mount a tmpfs: run as root");
        return;
    }
    const fs::path from = fromMemory ? places().memory : places().disk;
    const fs::path to = places().disk;
    Totals totals;
    for (auto _ : state) {
        makeFiles(from / "ours", count, folders);
        makeFiles(from / "mv", count, folders);
        fs::create_directories(to / "ours moved");
        fs::create_directories(to / "mv moved");
        std::vector<fs::path> items;
        for (const auto &entry : fs::directory_iterator(from / "ours"))
            items.push_back(entry.path());
        std::vector<std::string> mvArguments {"-t", to / "mv moved"};
        for (const auto &entry : fs::directory_iterator(from / "mv"))
            mvArguments.push_back(entry.path());

        totals.add(
            state,
            [&] {
                const files::MountTable mounts = files::MountTable::current();
                files::MoveOptions options;
                options.mounts = mountsOnce ? &mounts : nullptr;
                for (const fs::path &item : items) {
                    if (!files::moveItem(item, to / "ours moved" / item.filename(), options))
                        std::abort();
                }
            },
            [&] { runMv(mvArguments); });
        for (const fs::path &folder :
             {from / "ours", from / "mv", to / "ours moved", to / "mv moved"})
            fs::remove_all(folder);
    }
    totals.report(state);
}

void itemsWithin(benchmark::State &state, bool mountsOnce, bool folders)
{
    itemsOneByOne(state, mountsOnce, folders, false, fileCount);
}

} // namespace

BENCHMARK_CAPTURE(itemAcross, tree_of_10000_disk_to_tmpfs, Where::disk, Where::memory, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(itemAcross, tree_of_10000_tmpfs_to_disk, Where::memory, Where::disk, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(itemAcross, tree_of_10000_btrfs_subvolumes, Where::subvolumeOne,
                  Where::subvolumeTwo, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(itemAcross, file_of_2GB_disk_to_tmpfs, Where::disk, Where::memory, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(itemAcross, file_of_2GB_tmpfs_to_disk, Where::memory, Where::disk, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(itemAcross, file_of_2GB_disk_two_mounts, Where::disk, Where::diskBound, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(itemAcross, file_of_2GB_btrfs_subvolumes, Where::subvolumeOne,
                  Where::subvolumeTwo, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(itemsWithin, files_10000_mounts_read_once, true, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(itemsWithin, folders_10000_mounts_read_once, true, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK_CAPTURE(itemsWithin, folders_10000_mounts_read_per_item, false, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

BENCHMARK_CAPTURE(removalAfterCopy, removal_of_50000, 50'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(removalAfterCopy, removal_of_150000, 150'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Each file its own move, so each is synced before its source goes: 1,000 are enough to see it.
BENCHMARK_CAPTURE(itemsOneByOne, files_1000_tmpfs_to_disk_each_an_item, true, false, true, 1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

int main(int argc, char **argv)
{
    // The tmpfs goes with the process.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (places().btrfsReady)
        ::umount2(places().btrfs.c_str(), MNT_DETACH);
    if (places().boundReady)
        ::umount2(places().bound.c_str(), MNT_DETACH);
    fs::remove_all(places().disk);
    return 0;
}
