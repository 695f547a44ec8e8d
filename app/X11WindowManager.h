#pragma once

class QWindow;

// What the X11 window manager is asked or told about beyond Qt's API. Each
// does nothing, or answers false, where the platform is not X11.

// Frame hints (the Motif window manager hints) that offer maximize, minimize,
// move and close but no resizing by dragging: Qt's own always allow resizing,
// and equal minimum and maximum sizes would take maximize away as well. A
// window manager that then takes maximize away too (openbox and metacity
// allow it only with resizing) gets resizing back: a frame that can be
// dragged to another size does less harm than one that cannot be maximized.
// Set on the native window before it is mapped; Qt replaces them when the
// window flags change.
void offerMaximizeWithoutResizing(QWindow* window);

// Whether a window manager runs on window's screen. Without one (an X server
// started with xinit for a dedicated screen) nothing takes Alt+F4.
bool x11WindowManagerRuns(QWindow* window);

// Whether a window manager runs on window's screen that takes the full-screen
// state (_NET_WM_STATE_FULLSCREEN) and sizes the window for it. Without one
// (an X server started with xinit for a dedicated screen) a window asking for
// full screen stays where it was.
bool x11WindowManagerShowsFullScreen(QWindow* window);
