// The rug store against mv, on the same files in the same run. Each case times the store with
// manual timing and mv on a fresh copy of the same items, and reports mv's time and the ratio.
// Run by hand, as root for the case across file systems: build-*/bench/store_bench

#include "store/rug_batch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times Rug::sweepInto and Rug::liftOnto on scratch desktops and, in all but the same-name case, a
// real mv process doing the equivalent move. The files are made outside the timed calls, so
// creating them counts for neither side. Each case hands the store's seconds to the benchmark
// library as the iteration's time, while mv's seconds only reach the counters through Comparison.
// main has to set up the mount namespace before the cases run, because one of them mounts a tmpfs.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// A scratch home under the system's temporary folder, removed at the end.
class ScratchHome
{
public:
    ScratchHome()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string of its
        // own.
        std::string pattern = (fs::temp_directory_path() / "kvastro-bench-XXXXXX").native();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(desktop());
    }
    ~ScratchHome()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path desktop() const { return root / "Desktop"; }
    // The lift case fills this folder and then lifts through Rug::foldersOnDesktop, so both must
    // name the same place or the lift would find nothing to move.
    fs::path rug() const { return desktop() / ".kvastro"; }
    const fs::path &path() const { return root; }

private:
    fs::path root;
};

void writeSmallFile(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // 11 is the ten characters of text plus the newline, without the terminating zero.
        [[maybe_unused]] const ssize_t written = ::write(fd, "small file\n", 11);
        ::close(fd);
    }
}

// Also creates missing parents of the folder, and returns the paths in creation order, "file
// 0.txt" first.
std::vector<fs::path> smallFiles(const fs::path &folder, int count)
{
    fs::create_directories(folder);
    std::vector<fs::path> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("file " + std::to_string(i) + ".txt"));
        writeSmallFile(files.back());
    }
    return files;
}

// Wall time, not CPU time: the work of a child process such as mv would not show in this process's
// own CPU time.
double seconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the arguments by value because argv needs mutable pointers, which stay valid only while
// these strings live unchanged. Waiting for the child makes a surrounding seconds() cover the
// whole run, process start included.
void run(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        ::waitpid(child, nullptr, 0);
}

// With -t the target comes first and all items follow in one command, so the cost of starting mv
// is paid once per batch. "--" ends the options.
std::vector<std::string> mvInto(const fs::path &folder, const std::vector<fs::path> &items)
{
    std::vector<std::string> arguments {"mv", "-t", folder.native(), "--"};
    for (const fs::path &item : items)
        arguments.push_back(item.native());
    return arguments;
}

// Reports the store's time as the iteration's and mv's beside it, with their ratio.
struct Comparison
{
    // Both fields are sums of seconds over all iterations; kAvgIterations divides them when they
    // are reported.
    double store = 0;
    double mv = 0;

    void report(benchmark::State &state) const
    {
        state.counters["mv_s"] = benchmark::Counter(mv, benchmark::Counter::kAvgIterations);
        state.counters["store_s"] = benchmark::Counter(store, benchmark::Counter::kAvgIterations);
        // Below 1 the store is faster: 1 s against mv's 2 s gives 0.5. With no mv time the ratio
        // is reported as 0 instead of dividing by zero.
        state.counters["ratio"] = mv > 0 ? store / mv : 0;
    }
};

constexpr int manyItems = 10000;

void BM_SweepSameFileSystem(benchmark::State &state)
{
    Comparison total;
    for (auto _ : state) {
        ScratchHome home;
        const Rug::Folders folders = Rug::foldersOnDesktop(home.desktop());
        const auto items = smallFiles(home.desktop(), manyItems);
        const double store = seconds([&] { Rug::sweepInto(folders, items); });
        state.SetIterationTime(store);
        total.store += store;

        ScratchHome other;
        const auto same = smallFiles(other.desktop(), manyItems);
        // mv -t needs its target folder to exist already.
        fs::create_directories(other.rug());
        total.mv += seconds([&] { run(mvInto(other.rug(), same)); });
    }
    total.report(state);
}
// The fixed count keeps the library from choosing its own number of iterations, each of which
// creates 20,000 files.
BENCHMARK(BM_SweepSameFileSystem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LiftSameFileSystem(benchmark::State &state)
{
    Comparison total;
    for (auto _ : state) {
        ScratchHome home;
        const Rug::Folders folders = Rug::foldersOnDesktop(home.desktop());
        smallFiles(home.rug(), manyItems);
        const double store = seconds([&] { Rug::liftOnto(folders); });
        state.SetIterationTime(store);
        total.store += store;

        ScratchHome other;
        const auto same = smallFiles(other.rug(), manyItems);
        total.mv += seconds([&] { run(mvInto(other.desktop(), same)); });
    }
    total.report(state);
}
BENCHMARK(BM_LiftSameFileSystem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 items of one name in one drop, each from a folder of its own (goal: 2 s).
void BM_SweepSameNamedItems(benchmark::State &state)
{
    for (auto _ : state) {
        ScratchHome home;
        const Rug::Folders folders = Rug::foldersOnDesktop(home.desktop());
        std::vector<fs::path> items;
        for (int i = 0; i < manyItems; ++i) {
            const fs::path folder = home.path() / ("from " + std::to_string(i));
            fs::create_directory(folder);
            // Every item is called "x.txt", so all but one need another name in the rug.
            items.push_back(folder / "x.txt");
            writeSmallFile(items.back());
        }
        state.SetIterationTime(seconds([&] { Rug::sweepInto(folders, items); }));
    }
}
BENCHMARK(BM_SweepSameNamedItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One item into a rug that holds "x.txt", "x 2.txt" ... "x 10000.txt" (goal: 5 ms).
void BM_OneItemIntoNumberedNames(benchmark::State &state)
{
    // The numbered files are made once, outside the loop, so each iteration has to leave the rug
    // as it found it.
    ScratchHome home;
    const Rug::Folders folders = Rug::foldersOnDesktop(home.desktop());
    fs::create_directories(folders.rug);
    writeSmallFile(folders.rug / "x.txt");
    // Numbering starts at 2 because the first file carries no number, which makes 10,000 files in
    // all, the last being "x 10000.txt".
    for (int k = 2; k <= manyItems; ++k)
        writeSmallFile(folders.rug / ("x " + std::to_string(k) + ".txt"));
    Comparison total;
    for (auto _ : state) {
        const fs::path item = home.desktop() / "x.txt";
        writeSmallFile(item);
        const double store = seconds([&] { Rug::sweepInto(folders, {item}); });
        state.SetIterationTime(store);
        total.store += store;
        // The next free name is "x 10001.txt". Removing it restores the same 10,000 names for the
        // mv run and the next iteration.
        fs::remove(folders.rug / ("x " + std::to_string(manyItems + 1) + ".txt"));

        writeSmallFile(item);
        // mv is given the free name outright, so its time holds no search for one.
        total.mv += seconds([&] {
            run({"mv", "-n", "--", item.native(),
                 (folders.rug / ("x " + std::to_string(manyItems + 1) + ".txt")).native()});
        });
        fs::remove(folders.rug / ("x " + std::to_string(manyItems + 1) + ".txt"));
    }
    total.report(state);
}
BENCHMARK(BM_OneItemIntoNumberedNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A folder of 10,000 small files from another file system (a tmpfs in this process's own mounts)
// onto the Desktop's disk.
void BM_SweepFolderFromAnotherFileSystem(benchmark::State &state)
{
    // The tmpfs is mounted over this folder, so it must be unmounted before the destructor removes
    // the folder.
    ScratchHome source;
    if (::mount("tmpfs", source.path().c_str(), "tmpfs", 0, "size=512m") != 0) {
        state.SkipWithError("cannot mount a tmpfs (needs root)");
        return;
    }
    Comparison total;
    for (auto _ : state) {
        ScratchHome home;
        const Rug::Folders folders = Rug::foldersOnDesktop(home.desktop());
        smallFiles(source.path() / "folder", manyItems);
        const double store = seconds([&] { Rug::sweepInto(folders, {source.path() / "folder"}); });
        state.SetIterationTime(store);
        total.store += store;

        ScratchHome other;
        // The sweep has taken the folder away, so it is built again at the same path for mv.
        smallFiles(source.path() / "folder", manyItems);
        fs::create_directories(other.rug());
        total.mv += seconds([&] {
            run({"mv", "-t", other.rug().native(), "--", (source.path() / "folder").native()});
        });
    }
    ::umount2(source.path().c_str(), MNT_DETACH);
    total.report(state);
}
BENCHMARK(BM_SweepFolderFromAnotherFileSystem)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

// Making the mounts private, recursively, stops the tmpfs from propagating to the rest of the
// system. Without the privilege unshare fails, and the other cases still run.
int main(int argc, char **argv)
{
    // Mounts of its own, where it may: the scratch tmpfs goes with the process.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
