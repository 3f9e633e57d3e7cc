"""A desktop-type window over the whole screen that writes down every button press it gets, one
line "press BUTTON X Y" each, on standard output. Stands for the desktop below the rug: what reaches
it went through the rug window. Started by a test with the display in DISPLAY; stopped by signal."""

import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

BUTTON_PRESS, MAP_NOTIFY = 4, 19
BUTTON_PRESS_MASK, STRUCTURE_NOTIFY_MASK = 1 << 2, 1 << 17
XA_ATOM, PROP_MODE_REPLACE = 4, 0


class ButtonEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("button", ButtonEvent), ("pad", ctypes.c_long * 24)]


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("click_recorder: cannot open the display")
    root = x11.XDefaultRootWindow(display)
    window = x11.XCreateSimpleWindow(display, root, 0, 0, x11.XDisplayWidth(display, 0),
                                     x11.XDisplayHeight(display, 0), 0, 0, 0x3A6EA5)
    desktop = ctypes.c_ulong(x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE_DESKTOP", 0))
    x11.XChangeProperty(display, window, x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE", 0), XA_ATOM,
                        32, PROP_MODE_REPLACE, ctypes.byref(desktop), 1)
    x11.XSelectInput(display, window, BUTTON_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
    x11.XMapWindow(display, window)
    event = Event()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == MAP_NOTIFY:
            print("mapped", flush=True)
        elif event.type == BUTTON_PRESS:
            print(f"press {event.button.button} {event.button.x_root} {event.button.y_root}", flush=True)


if __name__ == "__main__":
    main()
