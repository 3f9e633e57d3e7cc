#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace files {

// Runs work(index, lane) once for every index below count, on up to `lanes` threads at once (the
// calling one among them, as lane 0), and returns when all are done. Indexes are handed out in
// order; once stop is set no more are. Lanes that cannot be started leave their share to the
// others.
void shareOut(std::size_t count, unsigned lanes,
              const std::function<void(std::size_t index, unsigned lane)> &work,
              const std::atomic<bool> *stop = nullptr);

} // namespace files
