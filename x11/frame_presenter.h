#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace x11 {

// Puts a widget's frames into its X window from a shared memory segment of its own, beside Qt's
// backing store. A frame of a few changed rectangles then costs neither the store's clear and
// copy of them nor its round trip to the server before each paint.
// The store does not hold what is put so: when the window is exposed, which Qt answers from the
// store alone, the widget is repainted through Qt.
class FramePresenter : public QObject
{
public:
    // None where Qt does not run on X11, the server has no MIT-SHM, the widget has no window yet
    // or its window's pixels are not laid out as a QImage's.
    static std::unique_ptr<FramePresenter> create(QWidget *widget);
    ~FramePresenter() override;
    FramePresenter(const FramePresenter &) = delete;
    FramePresenter &operator=(const FramePresenter &) = delete;

    // Puts these device pixels of frame, drawn for the whole widget at its ratio, into the
    // window. False when they could not be put: the caller paints them through Qt.
    bool present(const QImage &frame, const QRegion &pixels);
    // Lets go of the memory the frames went through, until the next frame.
    void release();

private:
    FramePresenter(QWidget *widget, xcb_connection_t *connection);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A segment that holds this many bytes of pixels, the old one let go.
    bool attach(qsizetype bytes);
    void detach();
    // Waits until the server has read the last frame put, so its pixels may be written again.
    void awaitLastPut();

    QPointer<QWidget> widget;
    QPointer<QWindow> handle; // the widget's window's
    xcb_connection_t *connection = nullptr;
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    bool broken = false; // a segment could not be had: Qt paints
    xcb_shm_seg_t segment = 0;
    uchar *memory = nullptr;
    qsizetype size = 0;
    bool putPending = false;
    xcb_get_input_focus_cookie_t lastPut {};
    std::vector<xcb_void_cookie_t> puts; // of the last frame, checked once it is answered
};

} // namespace x11
