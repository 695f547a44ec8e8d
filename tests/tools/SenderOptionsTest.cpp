/*
 * Checks how the sender turns its command line into settings, and settings into bytes. The number
 * parsers are tested on their own, parseArguments on whole command lines, and oncePayload on
 * settings filled in by hand. Speed, rpm and turbo are kept as 32-bit patterns, which lets special
 * values such as a signalling NaN be compared exactly. Bad input is expected to raise UsageError,
 * and for whole command lines the message must contain a telling fragment.
 */
#include <gtest/gtest.h>

#include "SenderOptions.h"

namespace {

// The expected value is a bit pattern because a NaN never compares equal to itself, so a
// comparison of floats could not check its kind or sign.
struct SingleCase {
    const char* text;
    std::uint32_t bits;
};

void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.text; }

class SingleParsing : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleParsing, GivesTheBitPattern) { EXPECT_EQ(parseSingle(GetParam().text), GetParam().bits) << GetParam().text; }

// Decimal text is rounded to the nearest single, while a 0x prefix gives the bits directly: "1"
// becomes 0x3F800000 but "0X1" becomes 0x00000001. 3000000000 lies above the signed 32-bit range
// and must still be read as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleParsing,
    ::testing::Values(SingleCase{"0", 0x00000000}, SingleCase{"-0", 0x80000000}, SingleCase{"1", 0x3F800000},
                      SingleCase{"+2.5", 0x40200000}, SingleCase{"-1.5", 0xBFC00000},
                      SingleCase{"0.1", 0x3DCCCCCD}, SingleCase{"1e3", 0x447A0000},
                      SingleCase{"3000000000", 0x4F32D05E}, SingleCase{"nan", 0x7FC00000},
                      SingleCase{"NaN", 0x7FC00000}, SingleCase{"-nan", 0xFFC00000},
                      SingleCase{"snan", 0x7FA00000}, SingleCase{"inf", 0x7F800000},
                      SingleCase{"-Inf", 0xFF800000}, SingleCase{"0x7f800001", 0x7F800001},
                      SingleCase{"0X1", 0x00000001}));

TEST(SenderOptions, SignallingNanIsASignallingNan) {
    const std::uint32_t bits = parseSingle("snan");
    EXPECT_EQ(bits & 0x7F800000u, 0x7F800000u);  // all exponent bits
    EXPECT_EQ(bits & 0x00400000u, 0u);           // quiet bit clear
    EXPECT_NE(bits & 0x003FFFFFu, 0u);           // yet not an infinity
}

TEST(SenderOptions, BadSinglesAreUsageErrors) {
    // 1e39 is past the largest single, about 3.4e38, and must be refused rather than become
    // infinity. 0x123456789 has nine digits and does not fit in 32 bits. A leading space or
    // trailing letters are refused too, so the whole text has to be the number.
    for (const char* text : {"", "abc", "1.5x", "1e39", "-1e39", "0x", "0x123456789", "0xzz", "1,5", " 1"})
        EXPECT_THROW(parseSingle(text), UsageError) << "'" << text << "'";
}

TEST(SenderOptions, SpeedInMetresPerSecondOrKilometresPerHour) {
    EXPECT_EQ(parseSpeed("10"), og::floatBits(10.0f));
    EXPECT_EQ(parseSpeed("10m/s"), og::floatBits(10.0f));
    // The expected value is divided in double and narrowed once, and the parser must match it to
    // the last bit.
    EXPECT_EQ(parseSpeed("36km/h"), og::floatBits(float(36 / 3.6)));
    EXPECT_EQ(parseSpeed("100KMH"), og::floatBits(float(100 / 3.6)));
    EXPECT_EQ(parseSpeed("-36kph"), og::floatBits(float(-36 / 3.6)));
    EXPECT_EQ(parseSpeed("nan"), 0x7FC00000u);
    // A unit needs a number before it, and nan is accepted alone but not with a unit.
    EXPECT_THROW(parseSpeed("km/h"), UsageError);
    EXPECT_THROW(parseSpeed("nankm/h"), UsageError);
    EXPECT_THROW(parseSpeed("10mph"), UsageError);
}

TEST(SenderOptions, Gears) {
    // A forward gear n is sent as n + 1, because 0 and 1 stand for reverse and neutral. 254 gives
    // 255, the largest value of a byte, so 255 is refused below.
    const std::pair<const char*, int> cases[] = {{"R", 0}, {"r", 0}, {"N", 1}, {"n", 1}, {"1", 2}, {"6", 7}, {"254", 255}};
    for (auto [text, byte] : cases) EXPECT_EQ(parseGear(text), byte) << text;
    for (const char* bad : {"0", "255", "-1", "X", "", "1st"}) EXPECT_THROW(parseGear(bad), UsageError) << bad;
}

TEST(SenderOptions, Defaults) {
    const SenderOptions o = parseArguments({"drive"});
    EXPECT_EQ(o.command, SenderCommand::Drive);
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 4000);
    EXPECT_FALSE(o.broadcast);
    EXPECT_EQ(o.rate, 100);
    // No duration is an empty optional, not zero; zero is itself refused as a value.
    EXPECT_FALSE(o.duration);
    EXPECT_TRUE(o.record.empty());

    const SenderOptions once = parseArguments({"once"});
    EXPECT_EQ(once.once.gear, 1);
    EXPECT_EQ(once.once.length, 96u);
}

TEST(SenderOptions, EveryOptionIsTaken) {
    // A value may be the next argument or follow an equals sign; this line mixes both forms.
    const SenderOptions d = parseArguments(
        {"drive", "--host", "example.test", "--port=4001", "--broadcast", "-q", "--rate", "50", "--duration", "2.5", "--record", "lap.txt"});
    EXPECT_EQ(d.host, "example.test");
    EXPECT_EQ(d.port, 4001);
    EXPECT_TRUE(d.broadcast);
    EXPECT_TRUE(d.quiet);
    EXPECT_EQ(d.rate, 50);
    EXPECT_DOUBLE_EQ(*d.duration, 2.5);
    EXPECT_EQ(d.record, "lap.txt");

    const SenderOptions o = parseArguments({"once", "--gear", "R", "--speed", "36km/h", "--rpm", "7999.9", "--turbo", "snan",
                                            "--length", "8193", "--time", "4294967295", "--car", "FZR", "--id", "-3"});
    EXPECT_EQ(o.once.gear, 0);
    EXPECT_EQ(o.once.speedBits, og::floatBits(float(36 / 3.6)));
    EXPECT_EQ(o.once.rpmBits, og::floatBits(7999.9f));
    EXPECT_EQ(o.once.turboBits, 0x7FA00000u);
    EXPECT_EQ(o.once.length, 8193u);
    EXPECT_EQ(o.once.time, 4294967295u);
    EXPECT_EQ(o.once.car, og::fixedText<4>("FZR"));
    EXPECT_EQ(o.once.id, -3);

    const SenderOptions r = parseArguments({"replay", "lap.txt", "--port", "5000"});
    EXPECT_EQ(r.replayFile, "lap.txt");
    EXPECT_EQ(r.port, 5000);
    // A lone dash is taken as the file argument, not as an option.
    EXPECT_EQ(parseArguments({"replay", "-"}).replayFile, "-");
}

TEST(SenderOptions, HelpWins) {
    for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"drive", "--rate", "5", "--help"}})
        EXPECT_EQ(parseArguments(args).command, SenderCommand::Help);
    EXPECT_NE(helpText().find("--length"), std::string::npos);
}

struct BadArgs {
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadArgs& b, std::ostream* os) {
    *os << "outgauge-send";
    for (const auto& a : b.args) *os << ' ' << a;
}

class BadCommandLines : public ::testing::TestWithParam<BadArgs> {};

TEST_P(BadCommandLines, AreUsageErrorsThatSayWhy) {
    try {
        parseArguments(GetParam().args);
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Ranges are tried just outside their ends: rate 0 and 1001 against 1 to 1000, length 65508
// against 65507, the largest IPv4 UDP payload. An option that exists but belongs to another
// command, such as --rate under once, gets a different message from an unknown one.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLines,
    ::testing::Values(BadArgs{{}, "no command"}, BadArgs{{"fly"}, "unknown command"},
                      BadArgs{{"drive", "--rate"}, "needs a value"}, BadArgs{{"drive", "--rate", "0"}, "1 to 1000"},
                      BadArgs{{"drive", "--rate", "1001"}, "1 to 1000"}, BadArgs{{"drive", "--rate", "2.5"}, "whole number"},
                      BadArgs{{"drive", "--duration", "0"}, "above 0"}, BadArgs{{"drive", "--duration", "inf"}, "above 0"},
                      BadArgs{{"drive", "--port", "0"}, "1 to 65535"}, BadArgs{{"once", "--port", "65536"}, "1 to 65535"},
                      BadArgs{{"once", "--length", "65508"}, "0 to 65507"}, BadArgs{{"once", "--length", "-1"}, "0 to 65507"},
                      BadArgs{{"once", "--gear", "0"}, "gear must be"}, BadArgs{{"once", "--rpm", "fast"}, "not a number"},
                      BadArgs{{"once", "--car", "ABCDE"}, "at most 4"}, BadArgs{{"once", "--rate", "5"}, "not an option of once"},
                      BadArgs{{"drive", "--gear", "1"}, "not an option of drive"}, BadArgs{{"drive", "--bogus"}, "unknown option"},
                      BadArgs{{"drive", "extra"}, "unexpected argument"}, BadArgs{{"replay"}, "needs a capture file"},
                      BadArgs{{"replay", "a", "b"}, "unexpected argument"}, BadArgs{{"drive", "--broadcast=1"}, "takes no value"},
                      BadArgs{{"once", "--host", ""}, "must not be empty"}, BadArgs{{"record"}, "needs a file"},
                      BadArgs{{"record", "a", "--host", "127.0.0.1"}, "not an option of record"},
                      BadArgs{{"record", "a", "--broadcast"}, "not an option of record"},
                      BadArgs{{"record", "a", "--rate", "5"}, "not an option of record"},
                      BadArgs{{"record", "a", "--port", "0"}, "1 to 65535"}));

TEST(SenderOptions, RecordTakesItsFilePortAndDuration) {
    const SenderOptions o = parseArguments({"record", "race.txt", "--port", "4001", "--duration", "2.5"});
    EXPECT_EQ(o.command, SenderCommand::Record);
    EXPECT_EQ(o.recordFile, "race.txt");
    EXPECT_EQ(o.port, 4001);
    // Compares an optional with a number, so an unset duration would fail here too.
    EXPECT_EQ(o.duration, 2.5);
    EXPECT_EQ(parseArguments({"record", "-"}).recordFile, "-");
    EXPECT_EQ(parseArguments({"record", "-"}).port, 4000);
}

TEST(SenderOptions, OncePayloadCarriesTheFieldsAtTheirOffsets) {
    OnceSettings s;
    s.gear = 4;
    s.speedBits = 0x41200000;
    // A signalling NaN. Passing such a value through a float can set its quiet bit on some
    // machines, which would turn it into 0x7FE00000 and fail the check below.
    s.rpmBits = 0x7FA00000;
    s.turboBits = 0xFFC00000;
    const auto p = oncePayload(s);
    ASSERT_EQ(p.size(), 96u);
    EXPECT_EQ(p[og::GearOffset], 4);
    EXPECT_EQ(og::getU32(p, og::SpeedOffset), 0x41200000u);
    EXPECT_EQ(og::getU32(p, og::RpmOffset), 0x7FA00000u);
    EXPECT_EQ(og::getU32(p, og::TurboOffset), 0xFFC00000u);

    // Twelve bytes end just before the speed field, so the gear byte is still there.
    s.length = 12;
    const auto cut = oncePayload(s);
    ASSERT_EQ(cut.size(), 12u);
    EXPECT_EQ(cut[og::GearOffset], 4);
}

}  // namespace
