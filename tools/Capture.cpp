/*
 * Writes and reads a text capture of timed payloads, one record per line: decimal milliseconds, a
 * blank, then the bytes as hex pairs. The writer emits lowercase digits, while the reader also
 * takes uppercase, extra blanks around the fields, empty lines and lines starting with '#', which
 * is how it passes over the header. The first malformed line ends the read with a CaptureError
 * carrying its 1-based number, so no partial list is returned.
 */
#include "Capture.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <string>

#include "OutGaugeFields.h"

void writeCaptureHeader(std::ostream& out) {
    out << "# outgauge-send capture 1\n# milliseconds since start, payload in hex\n";
}

void writeCaptureRecord(std::ostream& out, std::uint64_t ms, std::span<const std::uint8_t> payload) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string line = std::to_string(ms);
    line.reserve(line.size() + 2 + 2 * payload.size());
    line += ' ';
    for (std::uint8_t b : payload) {
        line += hexDigits[b >> 4];
        line += hexDigits[b & 15];
    }
    // An empty payload leaves just the time and a blank, which readCapture turns back into an
    // empty payload.
    line += '\n';
    out << line;
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::vector<CaptureRecord> readCapture(std::istream& in) {
    std::vector<CaptureRecord> records;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::size_t i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') continue;

        CaptureRecord r;
        const char* first = line.data() + i;
        const char* last = line.data() + line.size();
        auto [end, ec] = std::from_chars(first, last, r.ms);
        if (ec == std::errc::result_out_of_range) throw CaptureError(number, "time out of range");
        if (ec != std::errc() || end == first) throw CaptureError(number, "expected milliseconds at the start");
        // Without this check "12ab" would pass as time 12 with payload ab.
        if (end != last && !blank(*end)) throw CaptureError(number, "expected a blank after the milliseconds");
        // Equal times are accepted; only a decrease is rejected.
        if (!records.empty() && r.ms < records.back().ms)
            throw CaptureError(number, "time goes backwards (" + std::to_string(r.ms) + " after " +
                                           std::to_string(records.back().ms) + ")");

        std::size_t j = std::size_t(end - line.data());
        while (j < line.size() && blank(line[j])) ++j;
        std::size_t k = line.size();
        while (k > j && blank(line[k - 1])) --k;
        // An even count also keeps line[j + 1] below k in the loop.
        if ((k - j) % 2) throw CaptureError(number, "odd number of hex digits");
        if ((k - j) / 2 > og::MaxPayload)
            throw CaptureError(number, "payload longer than " + std::to_string(og::MaxPayload) + " bytes");
        r.payload.reserve((k - j) / 2);
        for (; j < k; j += 2) {
            int hi = hexDigit(line[j]), lo = hexDigit(line[j + 1]);
            if (hi < 0 || lo < 0) throw CaptureError(number, "not a hex digit in the payload");
            // For example, "3f" gives 3 << 4 | 15 = 63.
            r.payload.push_back(std::uint8_t(hi << 4 | lo));
        }
        records.push_back(std::move(r));
    }
    // getline stops the loop at end of input and on a failed stream alike, so bad() tells them
    // apart.
    if (in.bad()) throw CaptureError(number, "read error");
    return records;
}
