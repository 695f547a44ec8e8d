/*
 * Parses argument lists and compares the resulting fields with tables of expected values. Accepted
 * lines are checked field by field, refused ones by their Error action and a fragment of the
 * reason. The lists hold no program name, and each row is parsed on its own, with its arguments
 * joined into the failure trace.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;

// Qt's options may stand on either side of --web. One that takes a value, such as -platform, takes
// the next argument with it; otherwise "offscreen" would be refused as an unexpected argument.
TEST(CommandLine, ReadsItsOptionsAndLeavesQtsAlone) {
    struct Case {
        QStringList arguments;
        // In the row with -h before --bogus, Help wins and the unknown option is not reported.
        Action action;
        bool web;
        const char* address; // of --web
        quint16 port;
    } const cases[] = {
        {{}, Action::Run, false, "0.0.0.0", 0},
        {{"--web", "8080"}, Action::Run, true, "0.0.0.0", 8080},
        {{"--web=8080"}, Action::Run, true, "0.0.0.0", 8080},
        {{"--web", "192.168.1.20:80"}, Action::Run, true, "192.168.1.20", 80},
        {{"--web", "127.0.0.1:0"}, Action::Run, true, "127.0.0.1", 0},
        {{"--web", "[::1]:8080"}, Action::Run, true, "::1", 8080},
        {{"--web", "0.0.0.0:65535"}, Action::Run, true, "0.0.0.0", 65535},
        {{"-platform", "offscreen", "--web", "9000", "-style=fusion", "-reverse"}, Action::Run, true, "0.0.0.0", 9000},
        // Alone or before another option: the default port, on every interface.
        {{"--web"}, Action::Run, true, "0.0.0.0", CommandLine::DefaultWebPort},
        {{"--web", "-platform", "offscreen"}, Action::Run, true, "0.0.0.0", CommandLine::DefaultWebPort},
        {{"--help"}, Action::Help, false, "0.0.0.0", 0},
        {{"-h", "--bogus"}, Action::Help, false, "0.0.0.0", 0},
        {{"--version"}, Action::Version, false, "0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action) << line.error.toStdString();
        EXPECT_EQ(line.web, c.web);
        // Without --web the row's address and port are only fillers: the parsed port then still
        // holds DefaultWebPort, as the full-screen table below expects.
        if (c.web) {
            // Compared as addresses, not as text, so the brackets must be gone by then:
            // "[::1]:8080" yields ::1 and port 8080.
            EXPECT_EQ(line.webAddress, QHostAddress(QString::fromLatin1(c.address)));
            EXPECT_EQ(line.webPort, c.port);
        }
    }
}

// Right after --web, --full-screen must be read as an option and not as the missing port, so that
// row expects the default port and both switches set.
TEST(CommandLine, FullScreenFromTheStartGoesWithTheOtherOptions) {
    struct Case {
        QStringList arguments;
        bool fullScreen;
        bool web;
        quint16 port;
    } const cases[] = {
        {{}, false, false, CommandLine::DefaultWebPort},
        {{"--full-screen"}, true, false, CommandLine::DefaultWebPort},
        {{"--web", "--full-screen"}, true, true, CommandLine::DefaultWebPort},
        {{"--full-screen", "--web", "9000", "-platform", "xcb"}, true, true, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, Action::Run) << line.error.toStdString();
        EXPECT_EQ(line.fullScreen, c.fullScreen);
        EXPECT_EQ(line.web, c.web);
        EXPECT_EQ(line.webPort, c.port);
    }
    // A plain switch takes no value, so even "=1" is an error.
    EXPECT_EQ(CommandLine::parse({"--full-screen=1"}).action, Action::Error);
    EXPECT_TRUE(CommandLine::helpText().contains(u"--full-screen"));
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithAReason) {
    struct Case {
        QStringList arguments;
        // Only a fragment, so the wording around it can change. The row of nine destinations
        // exceeds the limit of 8 by exactly one.
        const char* reasonPart;
    } const cases[] = {
        {{"--web", "65536"}, "port"},
        {{"--web", "-1"}, "port"},
        {{"--web", "80a"}, "port"},
        {{"--web", "8080\n"}, "port"},
        {{"--web", "1.2.3.4\n:80"}, "IPv4"},
        {{"--web", ""}, "port"},
        {{"--web", "1.2.3.4:"}, "port"},
        {{"--web", "localhost:80"}, "IPv4"},
        {{"--web", "256.1.1.1:80"}, "IPv4"},
        {{"--web", "10.1:80"}, "IPv4"},
        {{"--web", "[nonsense]:80"}, "IPv4"},
        {{"--port", "0"}, "from 1 to 65535"},
        {{"--port", "65536"}, "from 1 to 65535"},
        {{"--port", "40a0"}, "from 1 to 65535"},
        {{"--port"}, "--port needs a value"},
        {{"--forward", "127.0.0.1"}, "not HOST:PORT"},
        {{"--forward", ":4001"}, "not HOST:PORT"},
        {{"--forward", "127.0.0.1:0"}, "from 1 to 65535"},
        {{"--forward", "127.0.0.1:x"}, "from 1 to 65535"},
        {{"--forward"}, "--forward needs a value"},
        {{"--forward=a:1", "--forward=a:2", "--forward=a:3", "--forward=a:4", "--forward=a:5", "--forward=a:6",
          "--forward=a:7", "--forward=a:8", "--forward=a:9"},
         "at most 8 destinations"},
        {{"--web", ":80"}, "IPv4"},
        {{"--bogus"}, "unknown option"},
        {{"extra"}, "unexpected argument"},
        {{"-platform"}, "needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, Action::Error);
        EXPECT_TRUE(line.error.contains(QString::fromLatin1(c.reasonPart))) << line.error.toStdString();
    }
    EXPECT_TRUE(CommandLine::usageLine().startsWith(u"usage: tachyboard"));
    EXPECT_TRUE(CommandLine::helpText().contains(u"--web [ADDRESS:]PORT"));
    EXPECT_TRUE(CommandLine::helpText().contains(u"--port PORT"));
    EXPECT_TRUE(CommandLine::helpText().contains(u"--forward HOST:PORT"));
    // Built from the constant, so a new default port that the help text does not follow fails
    // here.
    EXPECT_TRUE(CommandLine::helpText().contains(QStringLiteral("port %1").arg(CommandLine::DefaultWebPort)));
}

TEST(CommandLine, ThePortAndTheDestinations) {
    using Destination = CommandLine::Destination;
    const CommandLine none = CommandLine::parse({});
    // The listening port without --port; it is separate from webPort, and --web leaves it alone.
    EXPECT_EQ(none.port, 4000);
    EXPECT_TRUE(none.destinations.isEmpty());

    const CommandLine line = CommandLine::parse({"--port", "4444", "--forward", "127.0.0.1:4001", "--web",
                                                 "--forward=shiftlight.local:5000", "--forward", "192.168.1.255:4000"});
    EXPECT_EQ(line.action, Action::Run) << line.error.toStdString();
    EXPECT_EQ(line.port, 4444);
    EXPECT_TRUE(line.web);
    EXPECT_EQ(line.webPort, CommandLine::DefaultWebPort); // --web before another option
    // Both spellings, "--forward X" and "--forward=X", append to one list in command-line order. A
    // host name is kept as text, and a destination may use the same port number that the listener
    // has by default.
    EXPECT_EQ(line.destinations, (QList<Destination>{{"127.0.0.1", 4001}, {"shiftlight.local", 5000}, {"192.168.1.255", 4000}}));
    // The two ends of the accepted range; 0 and 65536 are in the refusals above.
    EXPECT_EQ(CommandLine::parse({"--port=1"}).port, 1);
    EXPECT_EQ(CommandLine::parse({"--port", "65535"}).port, 65535);
}

} // namespace
