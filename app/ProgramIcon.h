#pragma once

#include <QIcon>

// The program's icon, a dark instrument dial with an orange-red needle, at
// the sizes a window frame, task bar or switcher draws (16 to 64 pixels),
// compiled into the program. Larger ones would cost a decode and a 350 KB
// window property at every start; desktops take those (up to 256) from the
// theme icon the package installs.
QIcon programIcon();
