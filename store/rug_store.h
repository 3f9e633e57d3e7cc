#pragma once

#include "store/rug_batch.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Rug {

// The first free name for source in folder by the rule of FreeNames, from one listing of it.
std::optional<std::filesystem::path> uniqueDestination(const std::filesystem::path &source,
                                                       const std::filesystem::path &folder);

} // namespace Rug

// The rug store: whatever lies in the rug folder is under the rug. No state beyond its two
// folders. Sweeps and lifts run as batches on one worker thread, one at a time, in the order they
// were asked for, so that the caller's thread never waits on the file system for a move. Every
// failure is absorbed: a failed move leaves that item where it was.
class RugStore : public QObject
{
    Q_OBJECT

public:
    using BatchId = std::uint64_t;

    // The store of the rug on this Desktop folder. Removes stale partial copies in both folders,
    // on the worker, before any batch.
    explicit RugStore(const std::filesystem::path &desktop, QObject *parent = nullptr);
    // Stops as stop() does.
    ~RugStore() override;

    const Rug::Folders &folders() const { return where; }

    // The rug folder's entries, hidden ones included and partial copies left out; empty when it
    // cannot be listed.
    std::vector<std::filesystem::path> items() const;
    // The Desktop's visible entries, the rug folder's and other hidden ones left out; empty when
    // it cannot be listed.
    std::vector<std::filesystem::path> desktopItems() const;
    // Makes the rug folder, with missing parents, for peeking into; true when it is there.
    bool makeRugFolder() const;

    // Both return at once with the batch's number (counting up from 1 in the order asked); its
    // end is signalled by finished.
    BatchId sweepUnder(std::vector<std::filesystem::path> items);
    BatchId liftAndRestoreAll();

    // Cancels the running batch, whose item being moved is cancelled or, if its source is already
    // being removed, finished; the batches not started are dropped and their items stay. Returns
    // once the worker has stopped; later batches are refused.
    void stop();

    // How long a batch runs before its progress is reported at all.
    static constexpr double quietSeconds = 1.0;

signals:
    // A batch that has run for quietSeconds reports how far it is, ten times a second.
    void progressed(RugStore::BatchId batch, const Rug::BatchProgress &progress);
    // Every batch ends with this, on the store's thread, unless the store stops first.
    void finished(RugStore::BatchId batch, std::int64_t moved);

private:
    struct Batch
    {
        BatchId id = 0;
        Rug::BatchKind kind = Rug::BatchKind::sweep;
        std::vector<std::filesystem::path> items;
    };

    struct Running
    {
        BatchId id = 0;
        std::chrono::steady_clock::time_point started;
        Rug::BatchProgress progress;
    };

    BatchId enqueue(Rug::BatchKind kind, std::vector<std::filesystem::path> items);
    void work();
    std::int64_t run(const Batch &batch);
    // Reports the running batch from this object's thread, whether or not the worker is inside
    // one long move.
    void reportProgress();

    const Rug::Folders where;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Batch> waiting;
    std::optional<Running> running;
    QTimer reporter;
    bool stopping = false;
    BatchId lastId = 0;
    std::atomic<bool> cancel = false;
    std::thread worker;
};
