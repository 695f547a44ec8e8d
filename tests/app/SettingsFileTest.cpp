/*
 * Writes settings text to a real file in a temporary directory, reads it back with
 * readSettingsFile, and checks both the resulting CommandLine and the list of problems. The
 * Settings helper holds the directory, the path and the problems, so a test that makes its own
 * starts without a file. The last test hands such a result to CommandLine::parse as its base,
 * which shows how the file and the arguments combine.
 */
#include "SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Destination = CommandLine::Destination;

// Writes text as the settings file and reads it back.
struct Settings {
    QTemporaryDir dir;
    // Built from dir, so dir has to stay declared above it; the file goes away with the directory.
    QString path = dir.filePath(QStringLiteral("tachyboard.conf"));
    QStringList problems;

    CommandLine read(const QByteArray& text) {
        QFile file(path);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return nothing and this function
        // returns a CommandLine.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes QFile's buffer; without it the reader, which opens the path anew, could
        // find the file short or empty.
        file.close();
        // Cleared on each call, so the problems belong to the text just read.
        problems.clear();
        return readSettingsFile(path, &problems);
    }
};

TEST(SettingsFile, HoldsThePortTheDestinationsAndTheBrowserView) {
    Settings settings;
    const CommandLine line = settings.read("# for BeamNG\n"
                                           "port = 4444\n"
                                           "forward = 127.0.0.1:4001, shiftlight.local:5000\n"
                                           "web = 127.0.0.1:8500\n"
                                           "full-screen = yes\n");
    EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join(u'\n').toStdString();
    EXPECT_EQ(line.port, 4444);
    EXPECT_EQ(line.destinations, (QList<Destination>{{"127.0.0.1", 4001}, {"shiftlight.local", 5000}}));
    EXPECT_TRUE(line.web);
    EXPECT_EQ(line.webAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(line.webPort, 8500);
    EXPECT_TRUE(line.fullScreen);
}

TEST(SettingsFile, ABadEntryIsSaidAndTheRestStillApplies) {
    struct Case {
        // Added after two good entries; reason is a fragment the single problem must contain.
        QByteArray badLine;
        const char* reason;
    } const cases[] = {
        {"port = 70000\n", "port: --port: '70000' is not a port number"},
        {"port = 4444, 4445\n", "port: takes one value"},
        {"forward = 127.0.0.1\n", "forward: --forward: '127.0.0.1' is not HOST:PORT"},
        {"web = nowhere:80\n", "web: --web: 'nowhere' is not an IPv4 address"},
        {"colour = red\n", "colour: no such setting (there are port, forward, web"},
        {"full-screen = maybe\n", "full-screen:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badLine.toStdString());
        Settings settings;
        const CommandLine line = settings.read("port = 4444\nforward = 127.0.0.1:4001\n" + c.badLine);
        // ASSERT, since first() below needs a list that is not empty.
        ASSERT_EQ(settings.problems.size(), 1) << settings.problems.join(u'\n').toStdString();
        EXPECT_TRUE(settings.problems.first().startsWith(QStringLiteral("settings file ") + settings.path));
        EXPECT_TRUE(settings.problems.first().contains(QLatin1String(c.reason))) << settings.problems.first().toStdString();
        EXPECT_EQ(line.action, CommandLine::Action::Run);
        // A bad port line repeats a key that already has a good value, and which of the two then
        // counts is left open here. In the other cases port must still be 4444.
        if (!c.badLine.startsWith("port")) {
            EXPECT_EQ(line.port, 4444);
        }
        if (!c.badLine.startsWith("forward")) {
            EXPECT_EQ(line.destinations, (QList<Destination>{{"127.0.0.1", 4001}}));
        }
    }
}

TEST(SettingsFile, ABadDestinationLeavesTheOthers) {
    Settings settings;
    const CommandLine line = settings.read("forward = 127.0.0.1:4001, nowhere, 127.0.0.1:4002\n");
    ASSERT_EQ(settings.problems.size(), 1) << settings.problems.join(u'\n').toStdString();
    EXPECT_TRUE(settings.problems.first().contains(u"'nowhere' is not HOST:PORT")) << settings.problems.first().toStdString();
    // Only the middle item is dropped: three are listed, one problem is reported, and 4001 and
    // 4002 stay in their order.
    EXPECT_EQ(line.destinations, (QList<Destination>{{"127.0.0.1", 4001}, {"127.0.0.1", 4002}}));
}

TEST(SettingsFile, NoFileIsNoChoiceAndTheFileIsNeverWritten) {
    Settings settings;
    QStringList problems;
    // settings.read() has not run yet, so the path names no file.
    const CommandLine none = readSettingsFile(settings.path, &problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(none.port, CommandLine::DefaultPort);
    EXPECT_TRUE(none.destinations.isEmpty());
    EXPECT_FALSE(none.web);
    EXPECT_FALSE(none.fullScreen);
    EXPECT_FALSE(QFileInfo::exists(settings.path));

    // Mixed spacing, a comment, an unknown key, a section and quotes: details that a parser
    // writing the file back would be likely to change. The comparison is byte for byte.
    const QByteArray text = "; a comment\nport=4444\ncolour = red\n\n[General]\nforward = \"127.0.0.1:4001\"\n";
    settings.read(text);
    QFile file(settings.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
}

TEST(SettingsFile, TheCommandLineOverridesIt) {
    Settings settings;
    const CommandLine base = settings.read("port = 4444\nforward = 127.0.0.1:4001, 127.0.0.1:4002\nweb = 8500\n");
    const CommandLine line = CommandLine::parse({"--port", "4000", "--forward", "127.0.0.1:5001"}, base);
    EXPECT_EQ(line.port, 4000);
    // A list from the arguments replaces the file's list and is not added to it: two destinations
    // in the base, one here. The web settings, which the arguments don't mention, come through
    // from the base.
    EXPECT_EQ(line.destinations, (QList<Destination>{{"127.0.0.1", 5001}}));
    EXPECT_TRUE(line.web);
    EXPECT_EQ(line.webPort, 8500);
    EXPECT_EQ(CommandLine::parse({}, base).destinations.size(), 2);
}

} // namespace
