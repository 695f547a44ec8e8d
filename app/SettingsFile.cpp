/*
 * Turns the entries of an INI file into command-line arguments and lets the command line's own
 * parser judge them. For each key found, the table gives the matching option, argumentsOf builds
 * the arguments, and the parser applies them on top of the choices gathered so far. An entry that
 * fails at one of these steps adds a line to the problems and leaves the earlier choices as they
 * were.
 */
#include "SettingsFile.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace {

// Each key is read as its command-line option, so both take the same values
// and give the same reasons.
struct SettingsKey {
    enum Kind {
        Value, // key = VALUE: --option=VALUE
        List,  // key = A, B: --option=A --option=B
        Flag,  // key = true or false: --option or nothing
    };
    const char* name;
    const char* option;
    Kind kind;
};
constexpr std::array SettingsKeys = {
    SettingsKey{"port", "--port", SettingsKey::Value},
    SettingsKey{"forward", "--forward", SettingsKey::List},
    SettingsKey{"web", "--web", SettingsKey::Value},
    SettingsKey{"full-screen", "--full-screen", SettingsKey::Flag},
};

// The arguments that say what value says, or an error.
QStringList argumentsOf(const SettingsKey& key, const QVariant& value, QString* error) {
    const QString option = QString::fromLatin1(key.option);
    const QStringList items = value.toStringList();
    switch (key.kind) {
    case SettingsKey::Value:
        // QSettings splits an unquoted value at its commas, so "port = 4000, 4001" arrives as two
        // items and leaves the switch for the error at the end.
        if (items.size() != 1) break;
        return {option + u'=' + items.first()};
    case SettingsKey::List: {
        QStringList arguments;
        for (const QString& item : items) arguments << option + u'=' + item.trimmed();
        return arguments;
    }
    case SettingsKey::Flag: {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes" || text == u"on" || text == u"1") return {option};
        // No arguments and no error: the caller then skips the key, so false has the same effect
        // as leaving the key out.
        if (text == u"false" || text == u"no" || text == u"off" || text == u"0") return {};
        *error = QStringLiteral("'%1' is not true or false").arg(value.toString());
        return {};
    }
    }
    *error = QStringLiteral("takes one value, not '%1' (a comma makes a list)").arg(items.join(u','));
    return {};
}

} // namespace

QString settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tachyboard.conf");
}

CommandLine readSettingsFile(const QString& path, QStringList* problems) {
    CommandLine line;
    if (!QFileInfo(path).isFile()) return line;
    const QSettings settings(path, QSettings::IniFormat);
    const auto problem = [&](const QString& key, const QString& why) {
        problems->append(QStringLiteral("settings file %1: %2: %3").arg(path, key, why));
    };
    // A file with a format error gives no choices at all, not even those from its well-formed
    // lines.
    if (settings.status() != QSettings::NoError) {
        problems->append(QStringLiteral("settings file %1 cannot be read as an INI file").arg(path));
        return line;
    }
    for (const QString& key : settings.allKeys()) {
        // Names must match exactly. QSettings puts a section's name before its keys, so port under
        // [net] arrives as net/port and is reported as unknown.
        const auto known = std::find_if(SettingsKeys.begin(), SettingsKeys.end(),
                                        [&](const SettingsKey& k) { return key == QLatin1String(k.name); });
        if (known == SettingsKeys.end()) {
            QStringList names;
            for (const SettingsKey& k : SettingsKeys) names << QLatin1String(k.name);
            problem(key, QStringLiteral("no such setting (there are %1)").arg(names.join(QStringLiteral(", "))));
            continue;
        }
        QString why;
        QStringList arguments = argumentsOf(*known, settings.value(key), &why);
        if (!why.isEmpty()) {
            problem(key, why);
            continue;
        }
        // A list's bad item is left out alone.
        for (qsizetype i = arguments.size() - 1; arguments.size() > 1 && i >= 0; --i) {
            // Each item is tried without the choices so far, from the back, so that a removal does
            // not shift the items still to be tried. The loop stops at one remaining argument,
            // which the parse below judges; a single bad value is thus reported once. With two bad
            // items, the second is removed here and the first is rejected below.
            const CommandLine alone = CommandLine::parse({arguments.at(i)});
            if (alone.action != CommandLine::Action::Error) continue;
            problem(key, alone.error);
            arguments.removeAt(i);
        }
        if (arguments.isEmpty()) continue;
        const CommandLine applied = CommandLine::parse(arguments, line);
        if (applied.action == CommandLine::Action::Error) {
            problem(key, applied.error);
            continue;
        }
        // Taken over only after a parse without error, so a rejected key cannot disturb what
        // earlier keys set.
        line = applied;
    }
    return line;
}
