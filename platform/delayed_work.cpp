/*
 * Queues work on a one-shot timer in the application object's thread, 0.0101 s rounding up to 11
 * ms.
 */
#include "delayed_work.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace platform {

void runAfter(double seconds, std::function<void()> work)
{
    const int ms = static_cast<int>(std::ceil(seconds * 1000));
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
}

} // namespace platform
