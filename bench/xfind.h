#pragma once
// Finds a process's window the way a window manager knows it: by the
// _NET_WM_PID property that Qt (and most toolkits) set on top-level windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace bench {

inline long pidOf(Display* d, Window w, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && n == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// A viewable window of the process below w, or 0.
inline Window findWindowOf(Display* d, Window w, Atom pidAtom, long pid) {
    XWindowAttributes a;
    if (pidOf(d, w, pidAtom) == pid && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
        return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = findWindowOf(d, children[i], pidAtom, pid);
    if (children) XFree(children);
    return found;
}

}  // namespace bench
