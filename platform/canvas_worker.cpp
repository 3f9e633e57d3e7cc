#include "canvas_worker.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace platform {

void limitPaintingThreads()
{
    // Beyond a few threads at once the pieces of a frame share cores and caches: a frame is done
    // no sooner, and costs more work in all.
    constexpr int mostThreads = 6;
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->setMaxThreadCount(std::min(pool->maxThreadCount(), mostThreads));
}

void paintOnPaintingThreads(std::span<const std::function<void()>> jobs, int together)
{
    if (jobs.empty())
        return;
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        for (const auto &job : jobs)
            job();
        return;
    }
    // Each thread takes the next job not yet taken, until none are left.
    std::atomic<size_t> next {0};
    const int threads = std::clamp(together, 1, int(jobs.size()));
    QSemaphore finished;
    for (int t = 0; t < threads; ++t) {
        pool->start([&] {
            for (size_t i = next++; i < jobs.size(); i = next++)
                jobs[i]();
            finished.release();
        });
    }
    finished.acquire(threads);
}

} // namespace platform
