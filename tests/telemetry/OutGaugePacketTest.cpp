#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "OutGaugeFields.h"
#include "OutGaugePacket.h"
#include "DatagramBuffer.h"

namespace {

std::vector<std::uint8_t> sequence(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class OutGaugePacketStore : public ::testing::Test {
protected:
    // Stores a payload the way the datagram handler does; returns how many
    // of its bytes the store read.
    std::size_t deliver(const std::vector<std::uint8_t>& payload) {
        DatagramBuffer payloadBuffer(payload.data(), payload.size());
        packet.store(payloadBuffer);
        std::vector<std::uint8_t> rest(payload.size());
        return payload.size() - payloadBuffer.read(rest.data(), rest.size());
    }

    OutGaugePacket packet;
};

TEST_F(OutGaugePacketStore, StartsAllZero) {
    for (std::uint8_t b : packet.bytes) EXPECT_EQ(b, 0);
}

struct StoreCase {
    const char* name;
    std::size_t size;
    std::size_t bytesTaken;  // how many leading bytes come from the new payload
};

class OutGaugePacketPayloads : public OutGaugePacketStore,
                               public ::testing::WithParamInterface<StoreCase> {};

// A full datagram first, then the payload under test: bytes it does not reach
// keep the first datagram's values, bytes after the 96th are ignored.
TEST_P(OutGaugePacketPayloads, OverwritesFromStartAndKeepsTheRest) {
    const auto first = sequence(96, 1);
    deliver(first);
    const auto next = sequence(GetParam().size, 150);
    const std::size_t taken = deliver(next);

    EXPECT_EQ(taken, GetParam().bytesTaken);
    for (std::size_t i = 0; i < OutGaugePacket::Size; ++i) {
        const std::uint8_t expected = i < GetParam().bytesTaken ? next[i] : first[i];
        ASSERT_EQ(packet.bytes[i], expected) << "offset " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutGaugePacketPayloads,
                         ::testing::Values(StoreCase{"Empty", 0, 0}, StoreCase{"OneByte", 1, 1},
                                           StoreCase{"UpToGear", 12, 12},
                                           StoreCase{"WithoutId", 92, 92},
                                           StoreCase{"Full", 96, 96},
                                           StoreCase{"Longer", 100, 96},
                                           StoreCase{"LargestDatagram", 8192, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutGaugePacketStore, EmptyPayloadBeforeAnyDatagramLeavesZeros) {
    deliver({});
    for (std::uint8_t b : packet.bytes) EXPECT_EQ(b, 0);
}

// Fields are little-endian whatever this machine's byte order.
TEST_F(OutGaugePacketStore, FieldsAreReadLittleEndian) {
    OutGaugeFields fields;
    fields.gear = 0xFE;
    auto payload = og::datagram(fields);
    og::putReadingBits(payload, 0x41200000, 0x04030201, 0x3DCCCCCD);
    deliver(payload);

    EXPECT_EQ(packet.gear(), 0xFE);
    EXPECT_EQ(packet.speedBits(), 0x41200000u);
    EXPECT_EQ(packet.rpmBits(), 0x04030201u);
    EXPECT_EQ(packet.turboBits(), 0x3DCCCCCDu);
}

}  // namespace
