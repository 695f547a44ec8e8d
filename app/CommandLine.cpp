/*
 * Turns the argument list into one CommandLine value laid over base. parse() walks the list once
 * from left to right and shares its index with optionValue(), which moves it on when a value
 * stands in the next argument. Port numbers go through parsePort(), addresses through
 * parseDestination() or parseWebEndpoint(). A refusal comes back as a value with Action::Error and
 * a message. Qt's options are recognised only to step over them.
 */
#include "CommandLine.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// Qt's generic options that QApplication reads; they stay allowed.
constexpr std::array QtOptionsWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-display", "-geometry", "-style", "-stylesheet", "-session", "-qmljsdebugger",
};
constexpr std::array QtFlags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// On true, takesValue tells whether the value is the next argument: "--style" sets it,
// "-style=fusion" does not. A flag with a value, such as "-sync=1", does not count as a Qt option.
bool isQtOption(const QString& argument, bool* takesValue) {
    // Qt reads its options with one dash or two, and -name=value too.
    QString name = argument.startsWith(u"--") ? argument.mid(1) : argument;
    const qsizetype equals = name.indexOf(u'=');
    const bool inlineValue = equals >= 0;
    if (inlineValue) name.truncate(equals);
    const auto is = [&](const char* option) { return name == QLatin1String(option); };
    if (std::any_of(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), is)) {
        *takesValue = !inlineValue;
        return true;
    }
    *takesValue = false;
    return !inlineValue && std::any_of(QtFlags.begin(), QtFlags.end(), is);
}

// One of the options the program knows, its own or Qt's: "-1" is not one.
bool isOption(const QString& argument) {
    bool takesValue = false;
    return argument == u"--help" || argument == u"-h" || argument == u"--version" || argument == u"--web" ||
           argument.startsWith(u"--web=") || argument == u"--port" ||
           argument.startsWith(u"--port=") || argument == u"--forward" || argument.startsWith(u"--forward=") ||
           argument == u"--full-screen" || isQtOption(argument, &takesValue);
}

// 0 comes back both for "0" and for refused text, so callers must look at ok, and those that need
// a real port test for 0 themselves.
quint16 parsePort(const QString& text, bool* ok) {
    // Five digits at most cannot overflow toUInt(), and signs, blanks or a trailing line break do
    // not match. "99999" matches but fails the range check; 70000 makes a text without a match
    // fail it too.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}\\z"));
    const uint port = digits.match(text).hasMatch() ? text.toUInt() : 70000;
    *ok = port <= 65535;
    return quint16(*ok ? port : 0);
}

// --name VALUE or --name=VALUE; nullopt when argument is another option.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i, QStringView name, QString* missing) {
    const QString& argument = arguments.at(i);
    if (argument == name) {
        if (i + 1 >= arguments.size()) {
            *missing = argument + QStringLiteral(" needs a value");
            // Empty but not nullopt, so the caller enters this option's branch and finds missing
            // set there.
            return QString();
        }
        // Leaves i on the value, so the caller's loop goes on behind it. The value may look like
        // an option: "--port --web" yields "--web", which parsePort() then refuses.
        return arguments.at(++i);
    }
    // The "=" must follow the name directly, so "--portable" is not taken for --port. "--port="
    // yields an empty value.
    if (argument.startsWith(name) && argument.mid(name.size()).startsWith(u'=')) return argument.mid(name.size() + 1);
    return std::nullopt;
}

std::optional<CommandLine::Destination> parseDestination(const QString& text, QString* error) {
    // The last colon splits, so "::1:4001" gives host "::1" and port 4001. Without a colon the
    // index is -1 and the test below refuses the text.
    const qsizetype colon = text.lastIndexOf(u':');
    CommandLine::Destination destination;
    destination.host = text.left(colon).trimmed();
    bool ok = colon > 0 && !destination.host.isEmpty();
    if (!ok) {
        *error = QStringLiteral("'%1' is not HOST:PORT, such as 127.0.0.1:4001").arg(text);
        return std::nullopt;
    }
    destination.port = parsePort(text.mid(colon + 1), &ok);
    if (!ok || destination.port == 0) {
        *error = QStringLiteral("'%1' is not a port number from 1 to 65535").arg(text.mid(colon + 1));
        return std::nullopt;
    }
    return destination;
}

} // namespace

// Sets only web, webAddress and webPort in the result; the rest are defaults. Text without a colon
// is all port, and the address stays at every IPv4 interface.
std::optional<CommandLine> CommandLine::parseWebEndpoint(const QString& text, QString* error) {
    CommandLine line;
    line.web = true;
    QString port = text;
    // "[::1]:8480" splits into "[::1]" and "8480"; a bare "::1" becomes ":" and "1" and is refused
    // as an address.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        const QString host = text.left(colon);
        port = text.mid(colon + 1);
        // Four decimal numbers only: QHostAddress also reads "10.1" or "0x7f.1".
        static const QRegularExpression ipv4(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\z"));
        const auto match = ipv4.match(host);
        bool valid = match.hasMatch();
        for (int i = 1; valid && i <= 4; ++i) valid = match.captured(i).toUInt() <= 255;
        if (valid) {
            line.webAddress = QHostAddress(host);
        } else if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']') &&
                   line.webAddress.setAddress(host.mid(1, host.size() - 2)) &&
                   line.webAddress.protocol() == QAbstractSocket::IPv6Protocol) {
            // [IPv6]:PORT
        } else {
            *error = QStringLiteral("'%1' is not an IPv4 address (such as 192.168.1.20) or [IPv6 address]").arg(host);
            return std::nullopt;
        }
    }
    bool ok = false;
    // Unlike --port and --forward, 0 passes here.
    line.webPort = parsePort(port, &ok);
    if (!ok) {
        *error = QStringLiteral("'%1' is not a port number from 0 to 65535").arg(port);
        return std::nullopt;
    }
    return line;
}

CommandLine CommandLine::parse(const QStringList& arguments, const CommandLine& base) {
    CommandLine line = base;
    // Set by the first --forward, which drops base's list; later ones append.
    bool destinationsGiven = false;
    // Starts from a fresh CommandLine, so a refusal carries nothing from base or from arguments
    // already read.
    const auto refuse = [&](const QString& why) {
        CommandLine refused;
        refused.action = Action::Error;
        refused.error = why;
        return refused;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        bool takesValue = false;
        QString missing;
        if (const auto port = optionValue(arguments, i, u"--port", &missing)) {
            if (!missing.isEmpty()) return refuse(missing);
            bool ok = false;
            line.port = parsePort(*port, &ok);
            if (!ok || line.port == 0) return refuse(QStringLiteral("--port: '%1' is not a port number from 1 to 65535").arg(*port));
        } else if (const auto forward = optionValue(arguments, i, u"--forward", &missing)) {
            if (!missing.isEmpty()) return refuse(missing);
            if (!destinationsGiven) line.destinations.clear();
            destinationsGiven = true;
            QString why;
            const auto destination = parseDestination(*forward, &why);
            if (!destination) return refuse(QStringLiteral("--forward: ") + why);
            // Checked before appending, so the ninth --forward is refused; base's entries are gone
            // by now and do not count.
            if (line.destinations.size() >= MaxDestinations)
                return refuse(QStringLiteral("--forward: at most %1 destinations").arg(MaxDestinations));
            line.destinations.append(*destination);
        } else if (argument == u"--help" || argument == u"-h") {
            line.action = Action::Help;
            return line; // answers whatever else is there, as most programs do
        } else if (argument == u"--version") {
            line.action = Action::Version;
            return line;
        } else if (argument == u"--web" || argument.startsWith(u"--web=")) {
            // Set before the look-ahead, because a lone --web skips the rest. webAddress and
            // webPort then keep what line holds, from base or an earlier --web.
            line.web = true;
            // Alone, or before another option, --web means the default port.
            if (argument == u"--web" && (i + 1 >= arguments.size() || isOption(arguments.at(i + 1)))) continue;
            QString why;
            // ++i stays in range, since the look-ahead has already dealt with a --web at the end
            // of the list.
            const auto endpoint = parseWebEndpoint(argument == u"--web" ? arguments.at(++i) : argument.mid(6), &why);
            if (!endpoint) return refuse(QStringLiteral("--web: ") + why);
            // Copied one by one: assigning the whole endpoint would reset the telemetry port, the
            // destinations and other choices to defaults.
            line.webAddress = endpoint->webAddress;
            line.webPort = endpoint->webPort;
        } else if (argument == u"--full-screen") {
            line.fullScreen = true;
        } else if (isQtOption(argument, &takesValue)) {
            // Steps over the value, so that "fusion" in "-style fusion" is not refused as an
            // unexpected argument.
            if (takesValue && ++i >= arguments.size()) return refuse(argument + QStringLiteral(" needs a value"));
        } else if (argument.startsWith(u'-')) {
            return refuse(QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            return refuse(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
    }
    return line;
}

CommandLine CommandLine::parse(const QStringList& arguments) {
    return parse(arguments, CommandLine());
}

QString CommandLine::usageLine() {
    return QStringLiteral("usage: tachyboard [--port PORT] [--forward HOST:PORT]... [--web [[ADDRESS:]PORT]]\n"
                          "                  [--full-screen] [--help] [--version]");
}

QString CommandLine::helpText() {
    // arg() works on the literal alone, before it is joined to usageLine(). Each call fills the
    // lowest marker left: %1 takes the web port, then both %2 take the destination limit.
    return usageLine() + QStringLiteral(R"(

A live dashboard for Live for Speed: engine speed, road speed, turbo and gear
from the simulator's OutGauge telemetry on UDP port 4000.

Options:
  --port PORT           listen for the telemetry on this UDP port, 1 to 65535,
                        instead of 4000
  --forward HOST:PORT   pass every datagram received on to HOST:PORT as well,
                        unchanged; HOST is a name, an IPv4 address or a
                        broadcast address. Up to %2 times, for %2 destinations
  --web [ADDRESS:]PORT  also serve the dashboard to web browsers at
                        http://ADDRESS:PORT/ (read-only); ADDRESS is an IPv4
                        address of this machine, by default every interface
  --web                 the same on port %1, every interface
  --full-screen         open in the full-screen view, as after a key
  -h, --help            show this help and exit
  --version             show the version and exit

With --web, the addresses and a QR code of the first go to standard output,
or to a window of their own when standard output is not a terminal.
Qt's own options such as -platform and -style are accepted as well.
Any character key turns the window into the full-screen view; Alt+F4 closes it.
The same choices can be kept in the settings file tachyboard.conf in
$XDG_CONFIG_HOME (by default ~/.config); the command line overrides them.
)").arg(DefaultWebPort).arg(MaxDestinations);
}
