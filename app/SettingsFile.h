#pragma once

#include "CommandLine.h"

#include <QString>
#include <QStringList>

// The settings file, for those who start the dashboard from a menu:
// tachyboard.conf in the user's configuration folder ($XDG_CONFIG_HOME, by
// default ~/.config), an INI file of the command line's choices. It is only
// ever read.
QString settingsFilePath();

// The choices in the file at path, as a command line to parse the real one
// over. Each bad or unknown entry is left out and said in problems; a file
// that is not there is no choice and no problem.
CommandLine readSettingsFile(const QString& path, QStringList* problems);
