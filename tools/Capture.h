#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <vector>

// Capture file: text, one datagram per line, "MILLISECONDS HEX": the time since
// the capture started, then the payload in hexadecimal (nothing for an empty
// one). Lines starting with '#' and blank lines are comments. Times never go
// backwards.
struct CaptureRecord {
    std::uint64_t ms = 0;
    std::vector<std::uint8_t> payload;
    bool operator==(const CaptureRecord&) const = default;
};

class CaptureError : public std::runtime_error {
public:
    CaptureError(std::size_t line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}
    std::size_t line;
};

void writeCaptureHeader(std::ostream& out);
void writeCaptureRecord(std::ostream& out, std::uint64_t ms, std::span<const std::uint8_t> payload);
// Throws CaptureError naming the first bad line.
std::vector<CaptureRecord> readCapture(std::istream& in);
