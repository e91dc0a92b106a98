// The route packets of the scan: bytes gathered in memory and written in pieces
// that end at multiples of the piece size, and the bookkeeping of which exported
// messages are in the packet file already.
#include <gtest/gtest.h>

#include <string>

#include "common/packet.h"
#include "tests/support/point.h"
#include "tosser/scan/route_packet.h"

namespace {

class RoutePackets : public ::testing::Test {
 protected:
  RoutePackets() : scan(run) { run.config.OutboundPath = dir.file(""); }

  std::string packetFile() const { return mvtest::readFile(dir.file(scan.packets[0].fileName)); }

  mvtest::TempDir dir;
  mv::Run run;
  mv::Scan scan;
};

TEST_F(RoutePackets, PiecesEndAtMultiplesOfThePieceSize) {
  mv::createPacket(scan, 0);
  EXPECT_EQ(packetFile(), "");  // the header waits in memory too
  std::string bytes(mv::kPacketPiece / 3, 'x');
  std::string expected(mv::PacketHeader::kSize, '?');
  for (int i = 0; i < 4; ++i) {
    bytes[0] = static_cast<char>('a' + i);
    mv::writePacketText(scan, 0, bytes);
    expected += bytes;
  }
  // 58 + 4/3 pieces gathered: exactly one piece is in the file.
  EXPECT_EQ(packetFile().size(), mv::kPacketPiece);
  mv::flushRoutePackets(scan);  // ragged, as when the walk needs room
  mv::writePacketText(scan, 0, std::string(mv::kPacketPiece, 'y'));
  expected += std::string(mv::kPacketPiece, 'y');
  // After a ragged end the next piece ends at the next multiple again.
  EXPECT_EQ(packetFile().size() % mv::kPacketPiece, 0u);
  EXPECT_EQ(mv::finishRoutePackets(scan), 1u);
  std::string file = packetFile();
  ASSERT_EQ(file.size(), expected.size() + mv::kPacketTerminator.size());
  EXPECT_EQ(file.substr(mv::PacketHeader::kSize, expected.size() - mv::PacketHeader::kSize),
            expected.substr(mv::PacketHeader::kSize));
  EXPECT_EQ(file.substr(expected.size()), std::string(4, '\0'));
}

TEST_F(RoutePackets, AMessageIsWrittenOnceItsLastByteIsInTheFile) {
  mv::createPacket(scan, 0);
  mv::createPacket(scan, 3);
  EXPECT_EQ(mv::firstUnwrittenHeader(scan, 100), 100u);
  mv::writePacketText(scan, 0, std::string(1000, 'm'));
  mv::noteExported(scan, 0, 7);
  mv::writePacketText(scan, 3, std::string(10, 'm'));
  mv::noteExported(scan, 3, 9);
  EXPECT_EQ(mv::firstUnwrittenHeader(scan, 100), 7u);
  // The first piece of route 0 holds all of message 7 and the start of message 20.
  mv::writePacketText(scan, 0, std::string(mv::kPacketPiece - mv::PacketHeader::kSize - 1000 - 10, 'n'));
  mv::writePacketText(scan, 0, std::string(20, 'o'));
  mv::noteExported(scan, 0, 20);
  EXPECT_EQ(packetFile().size(), mv::kPacketPiece);
  ASSERT_EQ(scan.packets[0].unwritten.size(), 1u);
  EXPECT_EQ(scan.packets[0].unwritten.front().header, 20u);
  EXPECT_EQ(mv::firstUnwrittenHeader(scan, 100), 9u);
  mv::flushRoutePackets(scan);
  EXPECT_EQ(mv::firstUnwrittenHeader(scan, 100), 100u);
}

}  // namespace
