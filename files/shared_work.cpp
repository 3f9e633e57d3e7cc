/*
 * Spreads numbered pieces of work over several threads that draw the next index from one shared
 * counter, so a slow piece holds up only its own lane.
 */
#include "shared_work.h"

#include <system_error>
#include <thread>
#include <vector>

namespace files {

void shareOut(std::size_t count, unsigned lanes,
              const std::function<void(std::size_t index, unsigned lane)> &work,
              const std::atomic<bool> *stop)
{
    std::atomic<std::size_t> next = 0;
    const auto run = [&](unsigned lane) {
        // Stop is read before drawing, so an index below count, once drawn, is worked.
        for (std::size_t i; !(stop && stop->load()) && (i = next++) < count;)
            work(i, lane);
    };
    std::vector<std::thread> helpers;
    for (unsigned lane = 1; lane < lanes && lane < count; ++lane) {
        try {
            helpers.emplace_back(run, lane);
        } catch (const std::system_error &) {
            break;
        }
    }
    run(0);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace files
