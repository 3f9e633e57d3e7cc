#include "canvas_worker.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace platform {

void limitPaintingThreads()
{
    // Beyond a few threads at once the pieces of a frame share cores and caches: a frame is done
    // no sooner, and costs more work in all.
    constexpr int mostThreads = 6;
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->setMaxThreadCount(std::min(pool->maxThreadCount(), mostThreads));
}

void paintOnPaintingThreads(std::span<const std::function<void()>> jobs)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        for (const auto &job : jobs)
            job();
        return;
    }
    QSemaphore finished;
    for (const auto &job : jobs) {
        pool->start([&job, &finished] {
            job();
            finished.release();
        });
    }
    finished.acquire(int(jobs.size()));
}

} // namespace platform
