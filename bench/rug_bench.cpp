// Frames of the rug: the floor D (one smooth scaled draw of the picture into the rug rectangle,
// painted on one thread as the renderer paints),
// whole passes in held states, and animation driven through the view's own tick. Every figure
// is also given as a multiple of D at its size ("xD"); the animations as the share of one core
// they take per second of animation ("core"). "pass" paints a held state again, which finds the
// previous frame still right; "pass_one_corner_nudged" alternates it with a state whose lower
// left corner differs by a hair, so the rug's shadow and that corner are painted anew each time
// while the other pieces are kept. "animation_paced" is what the program pays: frames 16 ms
// apart, each painted into a backing store, only where it changed (or, "whole_frames", all of
// it, as before the renderer reported the region).

#include "render/flap_geometry.h"
#include "render/flap_layer.h"
#include "render/fold_geometry.h"
#include "render/rug_geometry.h"
#include "render/rug_image.h"
#include "render/rug_renderer.h"
#include "view/pointer_lifts.h"
#include "view/rug_view.h"

#include "paint/canvas_worker.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

namespace {

struct Size
{
    int width;
    int height;
    qreal ratio;
};

const Size sizes[] = {{620, 384, 1}, {1177, 730, 1}, {1766, 1095, 1}, {1177, 730, 2}};

const QImage &picture()
{
    static const QImage image = QImage(QStringLiteral(KVASTRO_SOURCE_DIR "/render/teppe.png"))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

RugScene sceneFor(const Size &size, std::array<double, 4> lifts = {}, double settle = 0)
{
    RugScene s;
    s.bounds = QSizeF(size.width, size.height);
    s.rugBounds = Rug::opaqueBounds(picture());
    s.imageAspect
        = picture().width() * s.rugBounds.width() / (picture().height() * s.rugBounds.height());
    s.lifts = lifts;
    s.settle = settle;
    return s;
}

QImage blankFrame(const Size &size)
{
    QImage frame(int(size.width * size.ratio), int(size.height * size.ratio),
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(size.ratio);
    frame.fill(Qt::transparent);
    return frame;
}

void drawFloor(QImage &frame, const Size &size)
{
    const RugScene scene = sceneFor(size);
    const QRectF r = rugRect(scene.bounds, scene.imageAspect);
    const QRectF &b = scene.rugBounds;
    const double sx = r.width() / b.width(), sy = r.height() / b.height();
    // y down for the painter: the picture's whole rectangle, placed so that its opaque part
    // covers the rug rectangle.
    const QRectF whole(r.left() - sx * b.left(), size.height - (r.top() - sy * b.top()) - sy, sx,
                       sy);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(whole, picture());
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double processSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// D at each size, measured once in this run.
double floorSeconds(const Size &size)
{
    static std::map<std::tuple<int, int, qreal>, double> measured;
    const auto key = std::make_tuple(size.width, size.height, size.ratio);
    if (auto it = measured.find(key); it != measured.end())
        return it->second;
    QImage frame = blankFrame(size);
    double best = 1e9;
    // Where the renderer paints, so that Qt paints it on one thread as it does the frames.
    const std::function<void()> job = [&] {
        drawFloor(frame, size);
        for (int round = 0; round < 5; ++round) {
            const double start = seconds();
            for (int i = 0; i < 10; ++i)
                drawFloor(frame, size);
            best = std::min(best, (seconds() - start) / 10);
        }
    };
    paint::paintOnPaintingThreads({&job, 1}, 1);
    return measured[key] = best;
}

std::string sizeName(const Size &s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height)
        + (s.ratio != 1 ? "@" + std::to_string(int(s.ratio)) + "x" : "");
}

void reportRatio(benchmark::State &state, const Size &size, double elapsed)
{
    state.counters["xD"] = elapsed / state.iterations() / floorSeconds(size);
    state.counters["ms"] = 1000 * elapsed / state.iterations();
}

void floorDraw(benchmark::State &state, Size size)
{
    QImage frame = blankFrame(size);
    const std::function<void()> job = [&] {
        drawFloor(frame, size);
    };
    const double start = seconds();
    for (auto _ : state)
        paint::paintOnPaintingThreads({&job, 1}, 1);
    reportRatio(state, size, seconds() - start);
}

void frameFill(benchmark::State &state, Size size)
{
    QImage frame = blankFrame(size);
    const double start = seconds();
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        benchmark::DoNotOptimize(frame.constBits());
    }
    reportRatio(state, size, seconds() - start);
}

void frameCopy(benchmark::State &state, Size size)
{
    const QImage frame = blankFrame(size);
    QImage copy = blankFrame(size);
    const double start = seconds();
    for (auto _ : state) {
        std::memcpy(copy.bits(), frame.constBits(), size_t(frame.sizeInBytes()));
        benchmark::DoNotOptimize(copy.constBits());
    }
    reportRatio(state, size, seconds() - start);
}

void heldPass(benchmark::State &state, Size size, std::array<double, 4> lifts)
{
    RugRenderer renderer(picture());
    const RugScene scene = sceneFor(size, lifts);
    renderer.render(scene, size.ratio);
    const double start = seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.render(scene, size.ratio).constBits());
    reportRatio(state, size, seconds() - start);
}

// Start-up: a new renderer's first frame, with nothing kept yet.
void firstFrame(benchmark::State &state, Size size)
{
    const RugScene scene = sceneFor(size);
    const double start = seconds();
    for (auto _ : state) {
        RugRenderer renderer(picture());
        benchmark::DoNotOptimize(renderer.render(scene, size.ratio).constBits());
    }
    reportRatio(state, size, seconds() - start);
}

// A held state painted again from the kept pieces after another state was shown in between:
// what a frame costs when only some of the pieces changed.
void alternatingPass(benchmark::State &state, Size size, std::array<double, 4> lifts)
{
    RugRenderer renderer(picture());
    std::array<double, 4> other = lifts;
    other[0] += 1e-9; // a different frame that keeps every other piece
    const RugScene scenes[] = {sceneFor(size, lifts), sceneFor(size, other)};
    renderer.render(scenes[0], size.ratio);
    renderer.render(scenes[1], size.ratio);
    int i = 0;
    const double start = seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.render(scenes[++i % 2], size.ratio).constBits());
    reportRatio(state, size, seconds() - start);
}

void referencePass(benchmark::State &state, Size size, std::array<double, 4> lifts)
{
    const RugScene scene = sceneFor(size, lifts);
    const double start = seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(RugRenderer::renderReference(picture(), scene, size.ratio));
    reportRatio(state, size, seconds() - start);
}

// One flap's layer at lift 0.85 painted from nothing, on one thread: what every frame of a
// changing lift costs per flap.
void flapLayer(benchmark::State &state, Size size)
{
    RugScene scene = sceneFor(size, {0.85, 0, 0, 0});
    const FoldGeometry g = foldGeometry(scene);
    const QTransform ctm
        = QTransform(size.ratio, 0, 0, -size.ratio, 0, scene.bounds.height() * size.ratio);
    const QRect area = FlapLayerPainter::reach(
        flapGeometry(g.corners[0], g.folds[0], scene.lifts[0]), ctm, size.ratio);
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    paint::PrescaleCache cache;
    const std::function<void()> job = [&] {
        for (auto _ : state) {
            const FlapLayerPainter painter(g.corners[0], g.folds[0], scene.lifts[0], g.rug,
                                           RugPicture {picture(), scene.rugBounds}, ctm, area,
                                           size.ratio, &cache);
            painter.paintRows(layer, 0, layer.height());
            benchmark::DoNotOptimize(layer.constBits());
        }
    };
    const double start = seconds();
    paint::paintOnPaintingThreads({&job, 1}, 1);
    reportRatio(state, size, seconds() - start);
    state.counters["pixels"] = area.width() * area.height();
}

enum class Scene { hover, drag, command };

// The view and the scene's moves, through the view's own tick with a clock the caller drives.
struct Animation
{
    RugView view {picture()};
    double now = 0;
    QSizeF bounds;
    std::array<Corner, 4> corners;
    Scene which;

    Animation(const Size &size, Scene which)
        : bounds(size.width, size.height)
        , which(which)
    {
        view.resize(QSize(size.width, size.height));
        view.setDevicePixelRatio(size.ratio);
        view.clock = [this] {
            return now;
        };
        // The shipped picture, wherever the benchmark runs from.
        const RugScene placed = sceneFor(size);
        view.rugBounds = placed.rugBounds;
        view.imageAspect = placed.imageAspect;
        corners = view.cornerGeometry();
    }

    void restart()
    {
        for (Spring *c :
             {&view.corners[0], &view.corners[1], &view.corners[2], &view.corners[3], &view.settle})
            c->value = c->target = c->velocity = 0;
        view.baseTargets = {};
        view.dragging = false;
        view.lastTick = now;
    }

    // Frame `frame` of the scene, dt after the one before.
    void step(int frame, double dt)
    {
        switch (which) {
        case Scene::hover:
            if (frame == 0)
                view.baseTargets
                    = *hoverLifts(bounds, view.imageAspect, corners[0].point + QPointF(12, 10));
            break;
        case Scene::drag: {
            // The pointer comes in from the middle and arrives at corner 2.
            view.dragging = true;
            const double t = std::min(1.0, frame / 40.0);
            const QPointF middle(bounds.width() / 2, bounds.height() / 2);
            view.reactToPointer(middle + (corners[2].point - middle) * t, 1);
            break;
        }
        case Scene::command:
            if (frame == 0)
                view.baseTargets = {0.85, 0.85, 0.85, 0.85};
            if (frame == 30)
                view.dropFlop(1.0);
            break;
        }
        now += dt;
        view.tick();
    }
};

// One second of animation, 60 frames, through the view's tick with a clock this drives, painted
// back to back.
void animation(benchmark::State &state, Size size, Scene which)
{
    Animation scene(size, which);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        scene.restart();
        const double cpuStart = processSeconds();
        const double wallStart = seconds();
        for (int frame = 0; frame < 60; ++frame) {
            scene.step(frame, 1.0 / 60);
            benchmark::DoNotOptimize(scene.view.frame().constBits());
        }
        cpu += processSeconds() - cpuStart;
        wall += seconds() - wallStart;
    }
    state.counters["core"] = cpu / state.iterations();
    state.counters["xD"] = wall / state.iterations() / 60 / floorSeconds(size);
    state.counters["ms"] = 1000 * wall / state.iterations() / 60;
}

// As the program pays for it: a frame every 16 ms, as the view's timer ticks, each painted into
// a backing store as the view's paint and Qt's translucent backing store do it (the region
// cleared, then the frame copied into it): only the region the renderer reports, or the whole
// frame, as every frame was painted before the region was reported. "core" is the CPU per second
// of animation; "pixels" what a frame paints into the store.
void pacedAnimation(benchmark::State &state, Size size, Scene which, bool wholeFrames)
{
    constexpr int frames = 62; // a second at 16 ms
    constexpr auto interval = std::chrono::milliseconds(RugView::tickIntervalMs);
    Animation scene(size, which);
    QImage store = blankFrame(size);
    double cpu = 0;
    qint64 pixels = 0;
    for (auto _ : state) {
        scene.restart();
        const double cpuStart = processSeconds();
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            std::this_thread::sleep_until(next);
            next += interval;
            scene.step(frame, interval.count() / 1000.0);
            const QImage &shown = scene.view.frame();
            const QRegion region = wholeFrames ? QRegion(0, 0, size.width, size.height)
                                               : scene.view.changedRegion();
            QPainter p(&store);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect &r : region) {
                p.fillRect(r, Qt::transparent);
                p.setClipRect(r);
                p.drawImage(QPointF(0, 0), shown);
                pixels += qint64(r.width()) * r.height();
            }
        }
        cpu += processSeconds() - cpuStart;
    }
    state.counters["core"] = cpu / state.iterations() / (frames * interval.count() / 1000.0);
    state.counters["pixels"]
        = double(pixels) * size.ratio * size.ratio / double(state.iterations()) / frames;
}

void registerAll()
{
    const std::pair<const char *, std::array<double, 4>> held[] = {
        {"flat", {0, 0, 0, 0}},
        {"one_corner_1.0", {0, 0, 1.0, 0}},
        {"four_corners_0.85", {0.85, 0.85, 0.85, 0.85}},
    };
    for (const Size &size : sizes) {
        const std::string name = sizeName(size);
        benchmark::RegisterBenchmark(("floor_D/" + name).c_str(), floorDraw, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame_fill/" + name).c_str(), frameFill, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame_memcpy/" + name).c_str(), frameCopy, size)
            ->Unit(benchmark::kMillisecond);
        for (const auto &[state, lifts] : held) {
            benchmark::RegisterBenchmark(("pass/" + name + "/" + state).c_str(), heldPass, size,
                                         lifts)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
            benchmark::RegisterBenchmark(("pass_one_corner_nudged/" + name + "/" + state).c_str(),
                                         alternatingPass, size, lifts)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
        }
        benchmark::RegisterBenchmark(("flap_layer/" + name).c_str(), flapLayer, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("first_frame/" + name).c_str(), firstFrame, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark(("reference/" + name + "/four_corners_0.85").c_str(),
                                     referencePass, size, held[2].second)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        const std::pair<const char *, Scene> scenes[]
            = {{"hover", Scene::hover}, {"drag", Scene::drag}, {"command", Scene::command}};
        for (const auto &[label, which] : scenes) {
            benchmark::RegisterBenchmark(("animation/" + name + "/" + label).c_str(), animation,
                                         size, which)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Iterations(3);
            for (const bool whole : {false, true}) {
                benchmark::RegisterBenchmark(
                    ("animation_paced/" + name + "/" + label + (whole ? "/whole_frames" : ""))
                        .c_str(),
                    pacedAnimation, size, which, whole)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MeasureProcessCPUTime()
                    ->Iterations(3);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    paint::limitPaintingThreads(); // as the program does
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
