#pragma once

// X protocol errors on the backend's own connections: counted, never fatal.

#include <X11/Xlib.h>

namespace tapvane::platform::x11 {

// Starts counting the errors of `dpy` (installing the counting handler on first use), and
// stops again; stop before the connection is closed.
void watchErrors(Display* dpy);
void unwatchErrors(Display* dpy);

// The errors counted on `dpy` so far; 0 for a connection not watched.
unsigned long errorCount(Display* dpy);

}  // namespace tapvane::platform::x11
