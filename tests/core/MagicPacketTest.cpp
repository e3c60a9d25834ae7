#include <gtest/gtest.h>

#include "wol/MagicPacket.h"

namespace {

// Distinct bytes, 0x00 and 0xFF among them, so a copy that lands one byte off
// or a MAC byte mistaken for the header shows.
TEST(MagicPacketTest, SixFFThenTheMacSixteenTimes) {
  for (const TMacAddress mac : {TMacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
                                TMacAddress{0xFF, 0x00, 0x7F, 0x80, 0x01, 0xFE}}) {
    const TMagicPacket packet = MakeMagicPacket(mac);
    ASSERT_EQ(packet.size(), 102u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF) << "header byte " << i;
    for (size_t copy = 0; copy < 16; ++copy) {
      for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(packet[6 + copy * 6 + i], mac[i]) << "copy " << copy << " byte " << i;
      }
    }
  }
}

}  // namespace
