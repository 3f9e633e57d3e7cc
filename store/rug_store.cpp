#include "rug_store.h"

#include "free_names.h"

#include "files/file_log.h"
#include "files/file_services.h"

#include <QLoggingCategory>

#include <chrono>

Q_LOGGING_CATEGORY(lcStore, "kvastro.store", QtWarningMsg)

namespace fs = std::filesystem;

namespace Rug {

std::optional<fs::path> uniqueDestination(const fs::path &source, const fs::path &folder)
{
    return FreeNames(folder).destinationFor(files::entryPath(source).filename().native());
}

} // namespace Rug

RugStore::RugStore(const fs::path &desktop, QObject *parent)
    : QObject(parent)
    , where(Rug::foldersOnDesktop(desktop))
    , home(files::homeFolder())
    , worker([this] {
        for (const fs::path &folder : {where.rug, where.desktop})
            if (!cancel)
                files::removeStalePartialCopies(folder, &cancel);
        work();
    })
{
    // Made now rather than at the worker's first message, so that they outlive what is registered
    // with atexit once the store is made (a handler there may stop the worker).
    lcStore();
    lcFiles();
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
    return enqueue(Job::sweep, std::move(items));
}

RugStore::BatchId RugStore::sweepWholeDesktop(std::vector<fs::path> desktopItems)
{
    return enqueue(Job::sweepDesktop, std::move(desktopItems));
}

RugStore::BatchId RugStore::liftAndRestoreAll()
{
    return enqueue(Job::lift, {});
}

std::optional<Rug::DesktopSweepRefusal> RugStore::wholeDesktopRefusal() const
{
    return Rug::wholeDesktopRefusal(where.desktop, home);
}

RugStore::BatchId RugStore::enqueue(Job job, std::vector<fs::path> items)
{
    BatchId id = 0;
    bool refused = false;
    {
        const std::lock_guard guard(lock);
        id = ++lastId;
        refused = stopping;
        if (!refused) {
            waiting.push_back({id, job, std::move(items)});
            reporter.start();
        }
    }
    wake.notify_one();
    // A caller waiting for its batch hears of it all the same.
    if (refused)
        finishUnrun(id);
    return id;
}

void RugStore::finishUnrun(BatchId id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { emit finished(id, 0); }, Qt::QueuedConnection);
}

void RugStore::stop()
{
    std::deque<Batch> dropped;
    {
        const std::lock_guard guard(lock);
        stopping = true;
        dropped.swap(waiting);
    }
    cancel = true;
    wake.notify_one();
    if (worker.joinable())
        worker.join();
    reporter.stop();
    for (const Batch &batch : dropped)
        finishUnrun(batch.id);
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
            // Marked running in the same hold of the lock: a progress tick in between would find
            // nothing to report and stop the reporter for good.
            const Rug::BatchKind kind
                = batch.job == Job::lift ? Rug::BatchKind::lift : Rug::BatchKind::sweep;
            running = Running {batch.id, std::chrono::steady_clock::now(), {kind}};
        }
        Rug::BatchOutcome outcome = run(batch);
        if (outcome.refused)
            qCWarning(lcStore) << "the whole Desktop is not swept: the Desktop folder"
                               << files::logged(where.desktop)
                               << (*outcome.refused == Rug::DesktopSweepRefusal::desktopIsHome
                                       ? "is the home folder"
                                       : "holds the home folder");
        for (const Rug::StayedItem &stayed : outcome.stayed)
            qCDebug(lcStore) << "stayed:" << files::logged(stayed.item)
                             << int(stayed.failure.reason) << files::logged(stayed.failure.path)
                             << stayed.failure.error;
        // Queued to this object's thread; Qt drops it should the store be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, id = batch.id, outcome = std::move(outcome)] {
                emit concluded(id, outcome);
                emit finished(id, outcome.moved);
            },
            Qt::QueuedConnection);
    }
}

Rug::BatchOutcome RugStore::run(const Batch &batch)
{
    Rug::BatchControl control;
    control.cancel = &cancel;
    control.progressed = [this](const Rug::BatchProgress &progress) {
        const std::lock_guard guard(lock);
        running->progress = progress;
    };
    Rug::BatchOutcome outcome = batch.job == Job::sweep
        ? Rug::sweepInto(where, batch.items, control)
        : batch.job == Job::sweepDesktop ? Rug::sweepDesktop(where, home, batch.items, control)
                                         : Rug::liftOnto(where, control);
    const std::lock_guard guard(lock);
    running.reset();
    return outcome;
}

void RugStore::reportProgress()
{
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
