// Test helper: closes a top-level window the way a window manager does, by sending it
// WM_DELETE_WINDOW. The window is found by its WM_WINDOW_ROLE.
//   veltrane-x-close ROLE   (exit 0 when sent, 1 when no such window, 2 without a display)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads at most 1024 32-bit units (4096 bytes) of the property, whatever its type. `count` is in
// items, which for 8-bit text such as a role is also the byte count. A failed read or an absent
// property gives empty text.
std::string text_property(Display* display, Window window, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// Depth-first search, each window tested before its children. It goes below the root's direct
// children because a window manager may put a program's window inside a frame of its own. Returns
// 0 when no window matches.
Window find(Display* display, Window window, Atom role_atom, const std::string& role) {
    if (text_property(display, window, role_atom) == role) return window;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find(display, children[i], role_atom, role);
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: veltrane-x-close ROLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    Atom role_atom = XInternAtom(display, "WM_WINDOW_ROLE", False);
    Window window = find(display, DefaultRootWindow(display), role_atom, argv[1]);
    if (!window) {
        XCloseDisplay(display);
        return 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the server treat the data as the longs in `data.l`, so both values below
    // must be written there.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. That client
    // decides what to do with it, so exit code 0 means sent, not closed.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
