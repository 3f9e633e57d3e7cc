#include "canvas_worker.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace paint {

namespace {

// Threads of the pool kept for painting, each the same thread frame after frame, so that a
// frame's pieces find in that core's caches what the previous frame left there: the pool itself
// hands each task to the thread that has waited longest, a different one every time. The first
// member takes part in every frame, the second in frames painted two at a time, and so on.
class PaintingCrew
{
public:
    static PaintingCrew &instance()
    {
        static PaintingCrew crew;
        return crew;
    }

    ~PaintingCrew() { stop(); }

    void run(QThreadPool *pool, std::span<const std::function<void()>> jobs, int together)
    {
        // One frame at a time, whichever thread asks.
        const std::lock_guard one(frame);
        std::unique_lock lock(mutex);
        if (!postRoutineAdded) {
            // The application waits for the pool's tasks as it ends: the crew leaves first.
            qAddPostRoutine([] { instance().stop(); });
            postRoutineAdded = true;
        }
        stopping = false;
        while (members < together) {
            // The crew's threads are the pool's besides those it has for Qt's own work.
            pool->setMaxThreadCount(pool->maxThreadCount() + 1);
            const int index = members++;
            pool->start([this, index, seen = round] { member(index, seen); });
        }
        current = jobs;
        next = 0;
        taking = together;
        working = together;
        ++round;
        // Only those taking part are woken.
        for (int k = 0; k < together; ++k)
            wake[k].notify_one();
        done.wait(lock, [this] { return working == 0; });
    }

    void stop()
    {
        std::unique_lock lock(mutex);
        stopping = true;
        for (std::condition_variable &member : wake)
            member.notify_all();
        done.wait(lock, [this] { return members == 0; });
    }

private:
    void member(int index, quint64 seen)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake[index].wait(lock,
                             [&] { return stopping || (round != seen && index < taking); });
            if (stopping)
                break;
            seen = round;
            lock.unlock();
            // Each member takes the next job not yet taken, until none are left.
            for (size_t i = next++; i < current.size(); i = next++)
                current[i]();
            lock.lock();
            if (--working == 0)
                done.notify_all();
        }
        --members;
        if (QThreadPool *pool = QThreadPool::globalInstance())
            pool->setMaxThreadCount(pool->maxThreadCount() - 1);
        done.notify_all();
    }

public:
    static constexpr int mostMembers = 8;

private:
    std::mutex frame, mutex;
    std::array<std::condition_variable, mostMembers> wake;
    std::condition_variable done;
    std::span<const std::function<void()>> current;
    std::atomic<size_t> next {0};
    quint64 round = 0;
    int members = 0, taking = 0, working = 0;
    bool stopping = false, postRoutineAdded = false;
};

} // namespace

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
    PaintingCrew::instance().run(
        pool, jobs, std::clamp(std::min(together, PaintingCrew::mostMembers), 1, int(jobs.size())));
}

} // namespace paint
