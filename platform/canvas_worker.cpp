#include "canvas_worker.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace platform {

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
