#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wol/MacAddress.h"

// A Wake-on-LAN magic packet: six 0xFF bytes, then the MAC address sixteen
// times in a row.
constexpr size_t kMagicPacketSize = 6 + 16 * 6;
using TMagicPacket = std::array<uint8_t, kMagicPacketSize>;

[[nodiscard]] TMagicPacket MakeMagicPacket(const TMacAddress& mac);
