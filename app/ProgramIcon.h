#pragma once

#include <QIcon>

// The program's icon: a dark instrument dial with an orange-red needle, at
// 16 to 256 pixels.
QIcon ProgramIcon();
