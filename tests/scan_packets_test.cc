// The route packets of the scan: bytes gathered in memory and written in pieces
// that end at multiples of the piece size, under a temporary name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/packet.h"
#include "tests/support/point.h"
#include "tosser/scan/route_packet.h"
#include "tosser/scan/scan_state.h"

namespace {

class RoutePackets : public ::testing::Test {
 protected:
  RoutePackets() : scan(run) { run.config.OutboundPath = dir.file(""); }

  std::string packetFile() const { return mvtest::readFile(scan.packets[0].temporary()); }

  mvtest::TempDir dir;
  mv::Run run;
  mv::Scan scan;
};

TEST_F(RoutePackets, PiecesEndAtMultiplesOfThePieceSize) {
  mv::RoutePacket& packet = mv::routePacket(scan, 0);
  EXPECT_EQ(packetFile(), "");  // the header waits in memory too
  std::string bytes(mv::kPacketPiece / 3, 'x');
  std::string expected(mv::PacketHeader::kSize, '?');
  for (int i = 0; i < 4; ++i) {
    bytes[0] = static_cast<char>('a' + i);
    mv::writePacketText(scan, packet, bytes);
    expected += bytes;
  }
  // 58 + 4/3 pieces gathered: exactly one piece is in the file.
  EXPECT_EQ(packetFile().size(), mv::kPacketPiece);
  ASSERT_TRUE(packet.flush());  // ragged
  mv::writePacketText(scan, packet, std::string(mv::kPacketPiece, 'y'));
  expected += std::string(mv::kPacketPiece, 'y');
  // After a ragged end the next piece ends at the next multiple again.
  EXPECT_EQ(packetFile().size() % mv::kPacketPiece, 0u);
  EXPECT_EQ(mv::finishRoutePackets(scan), 1u);
  std::string file = packetFile();
  ASSERT_EQ(file.size(), expected.size() + mv::kPacketTerminator.size());
  EXPECT_EQ(file.substr(mv::PacketHeader::kSize, expected.size() - mv::PacketHeader::kSize),
            expected.substr(mv::PacketHeader::kSize));
  EXPECT_EQ(file.substr(expected.size()), std::string(4, '\0'));
  // Complete, but under its temporary name until the scan journal holds it.
  EXPECT_EQ(packet.temporary(), dir.file(packet.fileName()) + ".mvtmp");
  EXPECT_FALSE(mvtest::fileExists(dir.file(packet.fileName())));
}

TEST_F(RoutePackets, ACutDropsWhatFollowsInMemoryOrAlreadyInTheFile) {
  const size_t header = mv::PacketHeader::kSize;
  const struct {
    const char* what;
    size_t kept;     // bytes after the header before the message that is taken back
    size_t dropped;  // the message's bytes
  } rows[] = {
      {"all in memory", 100, 300},
      {"pieces of the message in the file", 100, 3 * mv::kPacketPiece},
      {"the cut inside a piece already in the file", mv::kPacketPiece, mv::kPacketPiece + 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    mv::Run fresh;
    fresh.config.OutboundPath = dir.file("");
    mv::Scan cut(fresh);
    mv::RoutePacket& packet = mv::routePacket(cut, 0);
    mv::writePacketText(cut, packet, std::string(row.kept, 'k'));
    uint64_t start = packet.length();
    mv::writePacketText(cut, packet, std::string(row.dropped, 'd'));
    mv::cutRoutePacket(cut, packet, start);
    EXPECT_EQ(packet.length(), start);
    // What follows is written where the cut message stood.
    mv::writePacketText(cut, packet, std::string(2 * mv::kPacketPiece, 'n'));
    EXPECT_EQ(mv::finishRoutePackets(cut), 1u);
    std::string file = mvtest::readFile(packet.temporary());
    EXPECT_EQ(file.substr(header),
              std::string(row.kept, 'k') + std::string(2 * mv::kPacketPiece, 'n') + std::string(4, '\0'));
    std::filesystem::remove(packet.temporary());
  }
}

}  // namespace
