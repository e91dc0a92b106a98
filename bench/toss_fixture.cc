#include "bench/toss_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/config_record.h"
#include "common/packet.h"
#include "tests/support/point_record.h"

namespace mvbench {

namespace fs = std::filesystem;

std::string areaTag(int area) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "BENCH.%02d", area);
  return tag;
}

TossPoint::TossPoint(const std::string& parent, const std::string& mvconfig) {
  std::string pattern = parent + "/mvbench-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + parent + " failed");
  root_ = pattern;
  mvtest::makeMailDirectories(root_);
  fs::create_directory(path("kept"));
  mv::ConfigRecord r = mvtest::pointRecord(root_);
  for (int b = 1; b <= kTossAreas; ++b) r.Areas[b - 1] = {areaTag(b), 0};
  mvtest::installMvconfig(mvconfig, root_, r);
}

TossPoint::~TossPoint() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void TossPoint::reset() const {
  for (const auto& e : fs::directory_iterator(path("netmail"))) fs::remove(e.path());
  mvtest::writeEmptyBase(path("msgbase"));
}

void TossPoint::keepInbound() const {
  fs::remove_all(path("kept"));
  fs::rename(path("in"), path("kept"));
  fs::create_directory(path("in"));
}

void TossPoint::restoreInbound() const {
  for (const auto& e : fs::directory_iterator(path("in"))) fs::remove(e.path());
  for (const auto& e : fs::directory_iterator(path("kept")))
    fs::copy_file(e.path(), path("in") / e.path().filename());
}

uint64_t TossPoint::storedBytes() const {
  uint64_t bytes = 0;
  for (const char* dir : {"msgbase", "netmail"})
    for (const auto& e : fs::directory_iterator(path(dir)))
      if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

unsigned TossPoint::storedMessages() const {
  std::ifstream in(path("msgbase/MSGINFO.BBS"), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string info = s.str();
  return info.size() >= 6 ? uint8_t(info[4]) | uint8_t(info[5]) << 8 : 0;
}

namespace {

mv::PackedMessage packedMessage(const std::string& subject) {
  mv::PackedMessage m;
  m.origNode = 12;
  m.destNode = 7;
  m.origNet = 250;
  m.destNet = 3250;
  m.dateTime = "05 Mar 91  21:14:00";
  m.toUserName = "All";
  m.fromUserName = "Bench Writer";
  m.subject = subject;
  return m;
}

}  // namespace

PacketFile::PacketFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
  mv::PacketHeader h;
  h.origNode = 12;
  h.destNode = 7;
  h.year = 1991;
  h.month = 2;
  h.day = 5;
  h.packetType = 2;
  h.origNet = 250;
  h.destNet = 3250;
  uint8_t bytes[mv::PacketHeader::kSize];
  h.encode(bytes);
  write(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

void PacketFile::message(const std::string& subject, const std::string& text) {
  write(packedMessage(subject).encode());
  write(text);
  write(std::string(1, '\0'));
}

void PacketFile::largeMessage(const std::string& lead, size_t size) {
  write(packedMessage("large").encode());
  write(lead);
  std::string line(78, 'L');
  line += "\r\n";
  for (size_t done = lead.size(); done < size; done += line.size()) write(line);
  write(std::string(1, '\0'));
}

uint64_t PacketFile::finish() {
  write(std::string(4, '\0'));
  out_.close();
  if (!out_) throw std::runtime_error("cannot write a packet");
  return bytes_;
}

void PacketFile::write(const std::string& s) {
  out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  bytes_ += s.size();
}

std::string echomailText(int area, uint32_t& seed) {
  static const char* kWords[] = {"point", "node", "echo", "mail",    "packet", "bundle", "tosser", "the",
                                 "a",     "of",   "and",  "message", "base",   "reply",  "area"};
  std::string t = "AREA:" + areaTag(area) + "\r\x01MSGID: 250/12 " + std::to_string(seed) + "\r";
  while (t.size() < 1900) {
    std::string line;
    while (line.size() < 70) {
      seed = seed * 1103515245u + 12345u;
      line += kWords[(seed >> 16) % std::size(kWords)];
      line += ' ';
    }
    t += line + "\r\n";
  }
  t += "--- Bench\r\n * Origin: A bench (250/12)\r\nSEEN-BY: 250/12 3250/7\r\n\x01PATH: 250/12\r\n";
  return t;
}

Inbound generatePackets(const TossPoint& point, int packets, int perPacket, uint32_t& seed) {
  Inbound in;
  for (int p = 0; p < packets; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.PKT", p);
    PacketFile packet(point.path("in/") + name);
    for (int m = 0; m < perPacket; ++m, ++in.messages) {
      std::string text = echomailText(1 + static_cast<int>(in.messages % kTossAreas), seed);
      if (in.messages % kNetmailEvery == 0) {
        text = text.substr(text.find('\r') + 1);
        ++in.netmail;
      }
      packet.message("Message " + std::to_string(in.messages), text);
    }
    in.bytes += packet.finish();
  }
  return in;
}

double ioLimit(const std::string& inboundDir, const std::string& outDir, uint64_t bytes) {
  std::vector<char> buffer(128 * 1024);
  auto start = std::chrono::steady_clock::now();
  for (const auto& e : fs::directory_iterator(inboundDir)) {
    int in = open(e.path().c_str(), O_RDONLY);
    while (read(in, buffer.data(), buffer.size()) > 0) {
    }
    close(in);
  }
  std::string limit = outDir + "/limit";
  int out = open(limit.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (uint64_t left = bytes; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (write(out, buffer.data(), n) != static_cast<ssize_t>(n))
      throw std::runtime_error("limit write failed");
    left -= n;
  }
  fsync(out);
  close(out);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(limit);
  return seconds;
}

}  // namespace mvbench
