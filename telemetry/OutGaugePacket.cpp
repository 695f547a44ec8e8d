#include "OutGaugePacket.h"

#include "DatagramBuffer.h"

void OutGaugePacket::store(DatagramBuffer& payload) noexcept {
    // The count read is not used: bytes past a short payload keep their values.
    payload.read(bytes.data(), Size);
}
