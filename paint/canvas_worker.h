#pragma once

#include <functional>
#include <span>

namespace paint {

// Runs the painting jobs on the threads Qt paints with (the global thread pool), at most `together`
// side by side, and returns when all are done. From any other thread Qt splits large fills and
// scalings across those threads and waits for them, which costs more than it saves for frames
// painted in pieces; painting on them, it paints each piece alone. The same few of its threads
// paint every frame, kept from the pool's other work until the application ends.
void paintOnPaintingThreads(std::span<const std::function<void()>> jobs, int together);

// Keeps those threads to a few. Called at start, before Qt first uses its pool (converting a large
// picture does): threads made before stay in the pool, and a frame's pieces then spread over all
// of them.
void limitPaintingThreads();

} // namespace paint
