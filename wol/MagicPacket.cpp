/*
 * Fills the 102-byte Wake-on-LAN packet: copy 0 of the address starts at byte 6, copy 15 at byte
 * 96.
 */
#include "wol/MagicPacket.h"

#include <algorithm>

TMagicPacket MakeMagicPacket(const TMacAddress& mac) {
  TMagicPacket packet{};
  std::fill_n(packet.begin(), 6, uint8_t{0xFF});
  for (size_t copy = 0; copy < 16; ++copy) {
    std::copy(mac.begin(), mac.end(), packet.begin() + 6 + copy * mac.size());
  }
  return packet;
}
