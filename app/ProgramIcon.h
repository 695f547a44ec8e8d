#pragma once

#include <QIcon>

// The program's icon: a dark instrument dial with an orange-red needle, at
// 16 to 256 pixels.
QIcon ProgramIcon();

// The same icon at the sizes a window frame, task bar or switcher draws (16
// to 64 pixels), for the window itself. The larger ones cost a decode and a
// 350 KB window property at every start, a fifth of the time to the first
// frame; desktops take those from the installed theme icon instead.
QIcon WindowIcon();
