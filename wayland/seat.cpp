/*
 * Routes what a Wayland seat's pointer and keyboard report to the SurfaceEvents of the program
 * surface that has the focus. Enter events set pointerFocus or keyboardFocus; the events that
 * follow go to that surface, or are dropped while there is none. The capabilities event creates
 * and releases the devices, so either can be missing at a given moment. The focus pointers own
 * nothing, which is why a dying Surface has to be taken out through forget.
 */
#include "seat.h"

#include "connection.h"
#include "listeners.h"
#include "output.h"
#include "surface.h"
#include "surface_events.h"

#include <wayland-cursor.h>

#include <algorithm>
#include <cstdlib>

namespace wayland {
namespace {

// The user data is the Surface that its constructor handed to wl_surface_add_listener. An event
// may carry a null surface when the program destroyed it while the event was on its way.
Surface *ours(wl_surface *surface)
{
    // Only the program's own surfaces are on this connection.
    return surface ? static_cast<Surface *>(wl_surface_get_user_data(surface)) : nullptr;
}

int cursorSize()
{
    const char *size = std::getenv("XCURSOR_SIZE");
    // atoi gives 0 for text that is no number, so an unset variable, "abc", "0" and "-5" all end
    // in 24.
    const int value = size ? std::atoi(size) : 0;
    return value > 0 ? value : 24;
}

} // namespace

Seat::Seat(Connection &connection, wl_seat *seat)
    : connection(connection)
    , seat(seat)
{
    wl_seat_add_listener(seat, &Listeners::seat, this);
}

Seat::~Seat()
{
    // The cursor surface goes before the theme, which owns the buffer attached to it.
    if (cursorSurface)
        wl_surface_destroy(cursorSurface);
    if (cursorTheme)
        wl_cursor_theme_destroy(cursorTheme);
    if (keyboard)
        wl_keyboard_release(keyboard);
    // Made from the pointer, so destroyed before it.
    if (relative)
        zwp_relative_pointer_v1_destroy(relative);
    if (pointer)
        wl_pointer_release(pointer);
    wl_seat_release(seat);
}

// Compares addresses only, so the destructor of Surface can call it. Later motion, button and key
// events find no focus and go nowhere.
void Seat::forget(const Surface *surface)
{
    if (pointerFocus == surface)
        pointerFocus = nullptr;
    if (keyboardFocus == surface)
        keyboardFocus = nullptr;
}

void Seat::capabilities(uint32_t capabilities)
{
    // The event carries the whole set of capabilities, not a change. Each bit is compared with
    // whether the device exists, so the same set sent twice does nothing.
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &Listeners::pointer, this);
        if (connection.globals().relativePointer) {
            relative = zwp_relative_pointer_manager_v1_get_relative_pointer(
                connection.globals().relativePointer, pointer);
            zwp_relative_pointer_v1_add_listener(relative, &Listeners::relativePointer, this);
        }
    } else if (!hasPointer && pointer) {
        if (relative)
            zwp_relative_pointer_v1_destroy(relative);
        relative = nullptr;
        wl_pointer_release(pointer);
        pointer = nullptr;
        // A released pointer delivers no leave event, so the focus is cleared here.
        pointerFocus = nullptr;
    }
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !keyboard) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &Listeners::keyboard, this);
    } else if (!hasKeyboard && keyboard) {
        wl_keyboard_release(keyboard);
        keyboard = nullptr;
        keyboardFocus = nullptr;
    }
}

// The serial must be that of the pointer's enter event; the compositor checks it before it takes a
// cursor.
void Seat::showCursor(uint32_t serial)
{
    // The largest scale among the outputs: with outputs at 1 and 2, a cursor size of 24 loads
    // images for 48 pixels.
    int scale = 1;
    for (const Output *output : connection.outputs())
        scale = std::max(scale, output->scale());
    // cursorScale starts at 0 and scale is at least 1, so the first call loads the theme. A failed
    // load records its scale too, and is tried again only when the scale changes.
    if (scale != cursorScale) {
        if (cursorTheme)
            wl_cursor_theme_destroy(cursorTheme);
        const char *theme = std::getenv("XCURSOR_THEME");
        cursorTheme = wl_cursor_theme_load(theme, cursorSize() * scale, connection.globals().shm);
        cursorScale = scale;
    }
    if (!cursorTheme)
        return;
    wl_cursor *cursor = wl_cursor_theme_get_cursor(cursorTheme, "left_ptr");
    if (!cursor)
        cursor = wl_cursor_theme_get_cursor(cursorTheme, "default");
    if (!cursor || cursor->image_count == 0)
        return;
    // Only the first image is shown, so an animated cursor stands still.
    wl_cursor_image *image = cursor->images[0];
    wl_buffer *buffer = wl_cursor_image_get_buffer(image);
    if (!buffer)
        return;
    if (!cursorSurface)
        cursorSurface = wl_compositor_create_surface(connection.globals().compositor);
    wl_surface_set_buffer_scale(cursorSurface, cursorScale);
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface, 0, 0, int32_t(image->width), int32_t(image->height));
    wl_surface_commit(cursorSurface);
    // The image's hotspot is in buffer pixels but the request takes logical ones: at scale 2, a
    // hotspot of 8 is sent as 4.
    wl_pointer_set_cursor(pointer, serial, cursorSurface, int32_t(image->hotspot_x) / cursorScale,
                          int32_t(image->hotspot_y) / cursorScale);
}

void Seat::pointerEnter(uint32_t serial, wl_surface *surface, QPointF at)
{
    pointerFocus = ours(surface);
    showCursor(serial);
    if (pointerFocus)
        pointerFocus->events().pointerEntered(at, serial);
}

void Seat::pointerLeave(wl_surface *surface)
{
    Surface *left = ours(surface);
    if (left && left == pointerFocus)
        left->events().pointerLeft();
    // Cleared even when the surface is null or not the focused one, since the pointer is on
    // nothing until the next enter.
    pointerFocus = nullptr;
}

void Seat::pointerMotion(uint32_t time, QPointF at)
{
    if (pointerFocus)
        pointerFocus->events().pointerMoved(at, time);
}

void Seat::pointerButton(uint32_t serial, uint32_t time, uint32_t button, uint32_t state)
{
    if (pointerFocus)
        pointerFocus->events().pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED,
                                             serial, time);
}

void Seat::movedBy(QPointF delta)
{
    if (pointerFocus)
        pointerFocus->events().pointerMovedBy(delta);
}

void Seat::keyboardEnter(wl_surface *surface)
{
    keyboardFocus = ours(surface);
}

void Seat::keyboardLeave()
{
    keyboardFocus = nullptr;
}

void Seat::key(uint32_t key, uint32_t state)
{
    // Releases are dropped; control holds what the last modifiers event said.
    if (keyboardFocus && state == WL_KEYBOARD_KEY_STATE_PRESSED)
        keyboardFocus->events().keyPressed(key, control);
}

void Seat::modifiers(uint32_t depressed)
{
    // Control is the third modifier of every keymap the compositors hand out (xkb's "Control").
    control = depressed & (1u << 2);
}

} // namespace wayland
