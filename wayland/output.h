#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

struct wl_output;

namespace wayland {

class Connection;

// One wl_output: its name, the size of its current mode and its integer scale, as complete once
// the compositor has said "done".
class Output
{
public:
    Output(Connection &connection, wl_output *output, uint32_t globalName);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    wl_output *handle() const { return output; }
    uint32_t globalName() const { return global; }
    bool described() const { return done; }
    const QString &name() const { return name_; }
    int scale() const { return scale_; }
    // The size in logical pixels: the mode's pixels turned as the output is, divided by the scale.
    QSize logicalSize() const;

private:
    void geometry(int32_t transform);
    void mode(uint32_t flags, int32_t width, int32_t height);
    void describedAll();
    friend struct Listeners;

    Connection &connection;
    wl_output *output = nullptr;
    uint32_t global = 0;
    QString name_;
    QSize modeSize;
    bool turned = false;
    int scale_ = 1;
    bool done = false;
    // What the last "done" described; a change of it is a screen change.
    QSize describedSize;
    int describedScale = 0;
};

} // namespace wayland
