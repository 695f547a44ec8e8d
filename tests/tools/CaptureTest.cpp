/*
 * Checks the text format for captured datagrams: a time in milliseconds, a blank and the payload
 * in hex, one line per datagram. The cases write through string streams and read back with
 * readCapture, then feed it hand-written text to pin down what it accepts. A table of bad lines
 * checks that CaptureError carries the line number and a telling message.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Capture.h"

namespace {

TEST(Capture, WrittenRecordsReadBackTheSame) {
    // Two records share the time 10, so equal times must pass the order check, and 123456789012
    // does not fit in 32 bits.
    const std::vector<CaptureRecord> records = {
        {0, {0x00, 0x01, 0xAB, 0xFF}},
        {10, {}},  // an empty datagram
        {10, std::vector<std::uint8_t>(8193, 0x5A)},
        {123456789012, {0x7F}},
    };
    std::stringstream file;
    writeCaptureHeader(file);
    for (const auto& r : records) writeCaptureRecord(file, r.ms, r.payload);
    EXPECT_EQ(readCapture(file), records);
}

TEST(Capture, LineFormat) {
    std::ostringstream out;
    writeCaptureRecord(out, 20, std::vector<std::uint8_t>{0x00, 0x0F, 0xF0});
    EXPECT_EQ(out.str(), "20 000ff0\n");
}

TEST(Capture, CommentsBlanksUpperCaseAndCarriageReturnsAreAccepted) {
    std::istringstream in("# a capture\n\n   \n0 AbCd\r\n  # indented comment\n5\t00 \r\n7\n");
    const auto records = readCapture(in);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (CaptureRecord{0, {0xAB, 0xCD}}));
    EXPECT_EQ(records[1], (CaptureRecord{5, {0x00}}));
    EXPECT_EQ(records[2], (CaptureRecord{7, {}}));
}

struct BadCapture {
    const char* text;
    std::size_t line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter with it instead of
// dumping the struct's bytes.
void PrintTo(const BadCapture& c, std::ostream* os) { *os << c.message << " at line " << c.line; }

class CaptureErrors : public ::testing::TestWithParam<BadCapture> {};

TEST_P(CaptureErrors, NameTheLineAndTheFault) {
    std::istringstream in(GetParam().text);
    try {
        readCapture(in);
        FAIL() << "accepted: " << GetParam().text;
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.line, GetParam().line);
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureErrors,
    ::testing::Values(BadCapture{"0 00\nx 00\n", 2, "expected milliseconds"},
                      BadCapture{"-5 00\n", 1, "expected milliseconds"},
                      BadCapture{"10x 00\n", 1, "blank after"},
                      BadCapture{"0 abc\n", 1, "odd number"},
                      BadCapture{"0 zz\n", 1, "not a hex digit"},
                      BadCapture{"0 0 11\n", 1, "not a hex digit"},
                      BadCapture{"10 00\n# c\n9 00\n", 3, "backwards"},
                      BadCapture{"99999999999999999999999 00\n", 1, "out of range"}));

TEST(Capture, PayloadLongerThanAUdpDatagramIsRefused) {
    // Two digits make a byte, so this is 65508 bytes, one above the 65507 an IPv4 UDP datagram can
    // carry.
    std::istringstream in("0 " + std::string(2 * 65508, '0') + "\n");
    EXPECT_THROW(readCapture(in), CaptureError);
}

}  // namespace
