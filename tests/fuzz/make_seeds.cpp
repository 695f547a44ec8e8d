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

constexpr std::uint32_t QuietNaN = 0x7FC00000, SignallingNaN = 0x7FA00000, Infinity = 0x7F800000,
                        MinusInfinity = 0xFF800000;

struct Readings {
    std::uint8_t gear = 3;
    float speed = 10.0f, rpm = 3000.0f, turbo = 0.5f;
};

Bytes Packet(const Readings& r = {}) {
    OutGaugeFields f;
    f.Time = 123456;
    f.Car = og::FixedText<4>("XRT");
    f.Gear = r.gear;
    f.Speed = r.speed;
    f.Rpm = r.rpm;
    f.Turbo = r.turbo;
    return og::Datagram(f);
}

// The default packet with one of its singles given as raw bits.
Bytes PacketWithBits(std::size_t offset, std::uint32_t bits) {
    Bytes p = Packet();
    og::PutU32(p, offset, bits);
    return p;
}

Bytes Record(const Bytes& payload) {
    Bytes out{std::uint8_t(payload.size()), std::uint8_t(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes FilledRecord(const Bytes& payload, std::size_t length) {
    const std::size_t header = 0x8000 | length;
    Bytes out{std::uint8_t(header), std::uint8_t(header >> 8)};
    out.insert(out.end(), payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), og::PacketSize));
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
    const float twoTo63 = std::ldexp(1.0f, 63);
    Bytes withTail = Packet();
    for (char c : std::string("tail")) withTail.push_back(std::uint8_t(c));
    return {
        {"valid", Record(Packet())},
        {"valid_sequence", Join({Record(Packet({1, 0.0f, 850.0f, 0.0f})),
                                 Record(Packet({4, 27.77777862548828125f, 7999.9f, 1.0f})),
                                 Record(Packet({0, -10.0f, -1.5f, -1.0f}))})},
        {"empty_file", {}},
        {"empty_datagram", Record({})},
        {"empty_after_valid", Join({Record(Packet()), Record({})})},
        {"short_12", Join({Record(Packet()), Record(og::SizedPayload(Packet({7}), 12))})},
        {"short_1", Record({0x05})},
        {"short_odd_byte", {0x07}},
        {"rpm_nan", Join({Record(PacketWithBits(og::RpmOffset, QuietNaN)), Record(Packet())})},
        {"rpm_inf", Record(PacketWithBits(og::RpmOffset, Infinity))},
        {"rpm_2_63", Join({Record(Packet({3, 10.0f, twoTo63, 0.5f})), Record(Packet({3, 10.0f, -twoTo63, 0.5f}))})},
        {"rpm_wrap", Join({Record(Packet({3, 10.0f, 3000000000.0f, 0.5f})), Record(Packet({3, 10.0f, 4294967296.0f, 0.5f}))})},
        {"speed_nan", Record(PacketWithBits(og::SpeedOffset, SignallingNaN))},
        {"speed_ninf", Record(PacketWithBits(og::SpeedOffset, MinusInfinity))},
        {"speed_max", Record(Packet({3, std::numeric_limits<float>::max(), 3000.0f, 0.5f}))},
        {"turbo_qnan", Join({Record(Packet()), Record(PacketWithBits(og::TurboOffset, QuietNaN)),
                             Record(Packet({3, 10.0f, 3000.0f, 0.25f}))})},
        {"turbo_snan", Join({Record(PacketWithBits(og::TurboOffset, SignallingNaN)), Record(Packet())})},
        {"turbo_inf", Join({Record(PacketWithBits(og::TurboOffset, Infinity)),
                            Record(PacketWithBits(og::TurboOffset, MinusInfinity))})},
        {"long_100", Record(withTail)},
        {"size_8192", FilledRecord(Packet(), 8192)},
        {"oversize_8193", Join({FilledRecord(Packet(), 8193), Record(Packet({2}))})},
        {"oversize_8400", Join({FilledRecord(Packet(), 8400), Record({}), Record(Packet({5}))})},
        {"oversize_empty_fill", FilledRecord({}, 8300)},
    };
}

Bytes ReadFile(const std::string& path, bool& found) {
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
    const std::string dir = argv[argc - 1];
    int differing = 0;
    for (const auto& [name, bytes] : Seeds()) {
        const std::string path = dir + "/" + name;
        if (check) {
            bool found = false;
            if (ReadFile(path, found) != bytes || !found) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), found ? "differs from what fuzz_seeds writes" : "missing");
                ++differing;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return differing ? 1 : 0;
}
