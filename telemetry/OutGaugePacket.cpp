#include "OutGaugePacket.h"

#include "TStream.h"

void OutGaugePacket::Store(TStream& AData) noexcept {
    // The count read is not used: bytes past a short payload keep their values.
    AData.Read(Bytes.data(), Size);
}
