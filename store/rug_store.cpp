/*
 * Queues sweeps and lifts and runs them on one worker thread. enqueue puts a numbered batch in
 * waiting and wakes work(), which takes batches from the front, hands each to run() and posts
 * finished back to the store's thread. run() keeps its progress in running, where the reporter
 * timer picks it up. The lock guards waiting, running and stopping; cancel is atomic because a
 * batch reads it without the lock.
 */
#include "rug_store.h"

#include "free_names.h"

#include "files/file_services.h"

#include <chrono>

namespace fs = std::filesystem;

namespace Rug {

std::optional<fs::path> uniqueDestination(const fs::path &source, const fs::path &folder)
{
    // A trailing slash leaves no file name, so "/a/b/" takes that of its parent path, "b".
    const fs::path normal = source.lexically_normal();
    const fs::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
    return FreeNames(folder).destinationFor(name.native());
}

} // namespace Rug

// The thread starts in the initializer list. worker is the last member declared, so the lock,
// queue and flags exist before work() uses them.
RugStore::RugStore(const fs::path &desktop, QObject *parent)
    : QObject(parent)
    , where(Rug::foldersOnDesktop(desktop))
    , worker([this] {
        files::removeStalePartialCopies(where.rug);
        files::removeStalePartialCopies(where.desktop);
        work();
    })
{
    // Runs only while batches wait or run: an idle store costs nothing.
    reporter.setInterval(100);
    connect(&reporter, &QTimer::timeout, this, &RugStore::reportProgress);
}

RugStore::~RugStore()
{
    stop();
}

std::vector<fs::path> RugStore::items() const
{
    return files::listFolder(where.rug, false).value_or(std::vector<fs::path> {});
}

std::vector<fs::path> RugStore::desktopItems() const
{
    return files::listFolder(where.desktop, true).value_or(std::vector<fs::path> {});
}

bool RugStore::makeRugFolder() const
{
    return files::createFolder(where.rug);
}

RugStore::BatchId RugStore::sweepUnder(std::vector<fs::path> items)
{
    return enqueue(Rug::BatchKind::sweep, std::move(items));
}

RugStore::BatchId RugStore::liftAndRestoreAll()
{
    return enqueue(Rug::BatchKind::lift, {});
}

RugStore::BatchId RugStore::enqueue(Rug::BatchKind kind, std::vector<fs::path> items)
{
    const std::lock_guard guard(lock);
    // The number is used up even after stop(), when nothing is queued and no finished follows.
    const BatchId id = ++lastId;
    if (!stopping) {
        waiting.push_back({id, kind, std::move(items)});
        // A QTimer can only be started from its own thread, which binds callers to the store's
        // thread.
        reporter.start();
    }
    wake.notify_one();
    return id;
}

void RugStore::stop()
{
    {
        const std::lock_guard guard(lock);
        // Set under the lock, so the worker cannot test the flag, miss the change and sleep
        // through the notify.
        stopping = true;
        waiting.clear();
    }
    cancel = true;
    wake.notify_one();
    if (worker.joinable())
        worker.join();
    reporter.stop();
}

void RugStore::work()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] {
                return stopping || !waiting.empty();
            });
            if (stopping)
                return;
            batch = std::move(waiting.front());
            waiting.pop_front();
        }
        const std::int64_t moved = run(batch);
        // Queued to this object's thread; Qt drops it should the store be gone by then.
        QMetaObject::invokeMethod(
            this, [this, id = batch.id, moved] { emit finished(id, moved); },
            Qt::QueuedConnection);
    }
}

std::int64_t RugStore::run(const Batch &batch)
{
    {
        // Released before the batch starts: progressed takes the same lock on this thread, and
        // std::mutex is not recursive.
        const std::lock_guard guard(lock);
        running = Running {batch.id, std::chrono::steady_clock::now(), {batch.kind}};
    }
    Rug::BatchControl control;
    control.cancel = &cancel;
    control.progressed = [this](const Rug::BatchProgress &progress) {
        const std::lock_guard guard(lock);
        running->progress = progress;
    };
    const std::int64_t moved = batch.kind == Rug::BatchKind::sweep
        ? Rug::sweepInto(where, batch.items, control)
        : Rug::liftOnto(where, control);
    const std::lock_guard guard(lock);
    running.reset();
    return moved;
}

void RugStore::reportProgress()
{
    // Copied under the lock and emitted after it, since a slot that asks for another batch takes
    // the lock in enqueue.
    std::optional<Running> report;
    {
        const std::lock_guard guard(lock);
        if (!running && waiting.empty())
            reporter.stop();
        else if (running
                 && std::chrono::steady_clock::now() - running->started
                     >= std::chrono::duration<double>(quietSeconds))
            report = running;
    }
    if (report)
        emit progressed(report->id, report->progress);
}
