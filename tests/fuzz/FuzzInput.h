#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Splits one fuzz input into datagram payloads. Each record is a 2-byte
// little-endian header and then the record's own bytes. The header's low 15
// bits, modulo 8401, give the datagram's length; its top bit marks a filled
// record, which carries at most 96 bytes and repeats them up to the length.
// A plain record carries up to the length and is filled the same way only when
// the input ends first (zeros if it carries nothing). So a short input still
// makes datagrams of any size from empty to past the 8192-byte buffer,
// followed by more datagrams.
inline std::vector<std::vector<std::uint8_t>> splitDatagrams(const std::uint8_t* data, std::size_t size,
                                                             std::size_t maxCount) {
    constexpr std::size_t LengthModulus = 8401;
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    while (at + 2 <= size && out.size() < maxCount) {
        std::size_t header = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
        at += 2;
        std::size_t length = (header & 0x7fff) % LengthModulus;
        std::size_t own = header & 0x8000 ? (length < 96 ? length : 96) : length;
        std::size_t taken = size - at < own ? size - at : own;
        std::vector<std::uint8_t> payload(data + at, data + at + taken);
        at += taken;
        payload.resize(length);
        for (std::size_t i = taken; taken && i < length; ++i) payload[i] = payload[i % taken];
        out.push_back(std::move(payload));
    }
    // A lone trailing byte is one more (1-byte) datagram, so every input means something.
    if (at < size && out.size() < maxCount) out.emplace_back(data + at, data + size);
    return out;
}
