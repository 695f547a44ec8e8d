// Writes the fuzzers' seed inputs, or checks the ones in a folder:
//   fuzz_seeds DIR           writes every seed into DIR
//   fuzz_seeds --check DIR   exits 1 if a seed in DIR is missing or differs
// An input is a sequence of records, each a 2-byte little-endian header and
// the record's bytes; a filled record (top bit) repeats its at most 96 bytes
// up to the length (see FuzzInput.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "OutGaugeFields.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Kept as integers so the exact bits reach the packet: copying a signalling NaN as a float may
// quieten it. The two NaNs differ in the top mantissa bit, set in 0x7FC00000 and clear in
// 0x7FA00000.
constexpr std::uint32_t QuietNaN = 0x7FC00000, SignallingNaN = 0x7FA00000, Infinity = 0x7F800000,
                        MinusInfinity = 0xFF800000;

// The seeds fill this by position, so the field order matters: {4, 27.7f, 7999.9f, 1.0f} is gear,
// speed, rpm, turbo, and {7} changes the gear alone.
struct Readings {
    std::uint8_t gear = 3;
    float speed = 10.0f, rpm = 3000.0f, turbo = 0.5f;
};

// Time and car are fixed, so each run builds the same bytes, which --check relies on.
Bytes packet(const Readings& r = {}) {
    OutGaugeFields f;
    f.time = 123456;
    f.car = og::fixedText<4>("XRT");
    f.gear = r.gear;
    f.speed = r.speed;
    f.rpm = r.rpm;
    f.turbo = r.turbo;
    return og::datagram(f);
}

// The default packet with one of its singles given as raw bits.
Bytes packetWithBits(std::size_t offset, std::uint32_t bits) {
    Bytes p = packet();
    // Patched after the packet is built, so the value never passes through a float.
    og::putU32(p, offset, bits);
    return p;
}

// The payload must stay under 0x8000 bytes, or its size would set the top bit that marks a filled
// record. A 100-byte payload gets the header 64 00, an empty one 00 00.
Bytes record(const Bytes& payload) {
    Bytes out{std::uint8_t(payload.size()), std::uint8_t(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Here the header holds the length to fill up to, not the number of bytes that follow. For 8192 it
// is 0x8000 | 0x2000 = 0xA000, written 00 A0, then at most og::PacketSize payload bytes. An empty
// payload leaves the header alone.
Bytes filledRecord(const Bytes& payload, std::size_t length) {
    const std::size_t header = 0x8000 | length;
    Bytes out{std::uint8_t(header), std::uint8_t(header >> 8)};
    out.insert(out.end(), payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), og::PacketSize));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each name becomes a file name in DIR, so names must be unique.
std::vector<std::pair<std::string, Bytes>> seeds() {
    // 2^63 is exact as a float and one past the largest signed 64-bit integer, while -2^63 still
    // fits.
    const float twoTo63 = std::ldexp(1.0f, 63);
    Bytes withTail = packet();
    for (char c : std::string("tail")) withTail.push_back(std::uint8_t(c));
    return {
        {"valid", record(packet())},
        {"valid_sequence", join({record(packet({1, 0.0f, 850.0f, 0.0f})),
                                 record(packet({4, 27.77777862548828125f, 7999.9f, 1.0f})),
                                 record(packet({0, -10.0f, -1.5f, -1.0f}))})},
        {"empty_file", {}},
        {"empty_datagram", record({})},
        {"empty_after_valid", join({record(packet()), record({})})},
        {"short_12", join({record(packet()), record(og::sizedPayload(packet({7}), 12))})},
        {"short_1", record({0x05})},
        {"short_odd_byte", {0x07}},
        {"rpm_nan", join({record(packetWithBits(og::RpmOffset, QuietNaN)), record(packet())})},
        {"rpm_inf", record(packetWithBits(og::RpmOffset, Infinity))},
        {"rpm_2_63", join({record(packet({3, 10.0f, twoTo63, 0.5f})), record(packet({3, 10.0f, -twoTo63, 0.5f}))})},
        {"rpm_wrap", join({record(packet({3, 10.0f, 3000000000.0f, 0.5f})), record(packet({3, 10.0f, 4294967296.0f, 0.5f}))})},
        {"speed_nan", record(packetWithBits(og::SpeedOffset, SignallingNaN))},
        {"speed_ninf", record(packetWithBits(og::SpeedOffset, MinusInfinity))},
        {"speed_max", record(packet({3, std::numeric_limits<float>::max(), 3000.0f, 0.5f}))},
        {"turbo_qnan", join({record(packet()), record(packetWithBits(og::TurboOffset, QuietNaN)),
                             record(packet({3, 10.0f, 3000.0f, 0.25f}))})},
        {"turbo_snan", join({record(packetWithBits(og::TurboOffset, SignallingNaN)), record(packet())})},
        {"turbo_inf", join({record(packetWithBits(og::TurboOffset, Infinity)),
                            record(packetWithBits(og::TurboOffset, MinusInfinity))})},
        {"long_100", record(withTail)},
        {"size_8192", filledRecord(packet(), 8192)},
        {"oversize_8193", join({filledRecord(packet(), 8193), record(packet({2}))})},
        {"oversize_8400", join({filledRecord(packet(), 8400), record({}), record(packet({5}))})},
        {"oversize_empty_fill", filledRecord({}, 8300)},
    };
}

// A missing file also reads as no bytes, so found is what tells it from an empty one.
Bytes readFile(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = bool(in);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
        return 2;
    }
    // DIR is the last argument in both forms.
    const std::string dir = argv[argc - 1];
    int differing = 0;
    for (const auto& [name, bytes] : seeds()) {
        const std::string path = dir + "/" + name;
        if (check) {
            bool found = false;
            // readFile must run first, as it sets found. Without the second test a missing
            // empty_file would pass, its expected bytes being none.
            if (readFile(path, found) != bytes || !found) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), found ? "differs from what fuzz_seeds writes" : "missing");
                // Counting on lets one run report every differing seed, whereas a failed write
                // ends the run at once.
                ++differing;
            }
            continue;
        }
        // Truncating drops the tail of a longer file already there. The stream does not create
        // DIR, so it must exist.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return differing ? 1 : 0;
}
