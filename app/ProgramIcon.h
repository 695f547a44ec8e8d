#pragma once

#include <QIcon>

// The program's icon, a dark instrument dial with an orange-red needle, at
// the sizes a window frame, task bar or switcher draws (16 to 64 pixels).
// The larger ones in the resources (up to 256) cost a decode and a 350 KB
// window property at every start; desktops take those from the installed
// theme icon instead.
QIcon programIcon();
