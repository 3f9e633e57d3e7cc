#pragma once

#include <QPointF>

#include <cstdint>

struct wl_cursor_theme;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_surface;
struct zwp_relative_pointer_v1;

namespace wayland {

class Connection;
class Surface;

// The seat's pointer and keyboard, handing their events to the program's surface they are on.
// The pointer shows the cursor theme's arrow over every surface of the program.
class Seat
{
public:
    Seat(Connection &connection, wl_seat *seat);
    ~Seat();
    Seat(const Seat &) = delete;
    Seat &operator=(const Seat &) = delete;

    wl_seat *handle() const { return seat; }
    // Forgets a surface that goes away while the pointer or keyboard is on it.
    void forget(const Surface *surface);

private:
    void capabilities(uint32_t capabilities);
    void pointerEnter(uint32_t serial, wl_surface *surface, QPointF at);
    void pointerLeave(wl_surface *surface);
    void pointerMotion(uint32_t time, QPointF at);
    void pointerButton(uint32_t serial, uint32_t time, uint32_t button, uint32_t state);
    void movedBy(QPointF delta);
    void keyboardEnter(wl_surface *surface);
    void keyboardLeave();
    void key(uint32_t key, uint32_t state);
    void modifiers(uint32_t depressed);
    void showCursor(uint32_t serial);
    friend struct Listeners;

    Connection &connection;
    wl_seat *seat = nullptr;
    wl_pointer *pointer = nullptr;
    zwp_relative_pointer_v1 *relative = nullptr;
    wl_keyboard *keyboard = nullptr;
    wl_cursor_theme *cursorTheme = nullptr;
    wl_surface *cursorSurface = nullptr;
    int cursorScale = 0;
    Surface *pointerFocus = nullptr;
    Surface *keyboardFocus = nullptr;
    bool control = false;
};

} // namespace wayland
