#pragma once

#include <QString>

// The application's title from its executable: the file name without its
// directory, cut at the first ".", the first character kept as it is and the
// rest in lower case ("/opt/DASH.Board" gives "Dash").
QString applicationTitleFromFileName(const QString& path);

// The title of this process, from the running executable's file name.
QString applicationTitle();
