// Times whole runs of the real `merivond T` on generated inbound mail and sets
// them beside the I/O limit measured in the same run: reading the inbound once
// and writing the bytes that the message base and the netmail directory gain
// once, brought to the disk with one fsync. It does so on tmpfs (/dev/shm) and on
// the disk of the machine (the build directory), and counts the fsyncs of a run
// (strace). Also reports the peak resident size of the toss (wait4's
// ru_maxrss), for ordinary packets, for one very large packet holding very large
// messages, and for a run with nothing to toss.
//
//   toss_bench [rounds [packets-per-round [messages-per-packet [repeats]]]]   (16 12 500 3)
//
// A Hudson base holds at most 65535 messages and 65535 text blocks (16 MB of
// text), so the mail is tossed in rounds into a fresh base each. Each round is
// tossed `repeats` times from the same packets, the copy limit measured beside
// each toss; a round's figures are the best of its repetitions, and every figure
// printed is the sum over the rounds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/fsync_count.h"
#include "bench/measure.h"
#include "common/config_record.h"
#include "common/executable_stamp.h"
#include "common/packet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAreas = 20;
constexpr int kNetmailEvery = 100;  // every 100th message is netmail

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string areaTag(int area) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "BENCH.%02d", area);
  return tag;
}

// A point directory below `parent` with a configured copy of mvconfig.
class Point {
 public:
  explicit Point(const std::string& parent) {
    std::string pattern = parent + "/mvbench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + parent + " failed");
    root_ = pattern;
    for (const char* sub : {"netmail", "msgbase", "in", "out", "copy", "kept"})
      fs::create_directory(path(sub));
    fs::copy_file(MV_MVCONFIG, path("mvconfig"));
    mv::ConfigRecord r;
    r.NetmailPath = path("netmail");
    r.QbbsPath = path("msgbase");
    r.InboundPath = path("in");
    r.OutboundPath = path("out");
    r.LogFile = path("merivond.log");
    r.Packer = "/usr/bin/zip";
    r.PackOptions = "-q -j";
    r.Extractor = "/usr/bin/unzip";
    r.ExtractOptions = "-o -q";
    r.Aka[0].OriginText = "3250/7";
    r.Aka[0].BossText = "250/12";
    r.Aka[0].Origin = {0, 3250, 7, 0};
    r.Aka[0].Boss = {0, 250, 12, 0};
    r.DefaultArea = 1;
    for (int b = 1; b <= kAreas; ++b) r.Areas[b - 1] = {areaTag(b), 0};
    if (!mv::saveRecordIntoFile(path("mvconfig"), r))
      throw std::runtime_error("cannot write the record into mvconfig");
  }
  ~Point() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& sub) const { return root_ + "/" + sub; }

  // An empty message base and an empty netmail directory.
  void reset() const {
    for (const auto& e : fs::directory_iterator(path("netmail"))) fs::remove(e.path());
    for (const char* name : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"})
      std::ofstream(path("msgbase/") + name, std::ios::trunc);
    std::ofstream(path("msgbase/MSGINFO.BBS"), std::ios::trunc) << std::string(406, '\0');
  }

 private:
  std::string root_;
};

// Writes a packet addressed to 3250/7 message by message, so even a very large one
// never has to be held in memory.
class PacketFile {
 public:
  explicit PacketFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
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
  void message(const std::string& subject, const std::string& text) {
    write(packedMessage(subject).encode());
    write(text);
    write(std::string(1, '\0'));
  }
  // A text of `size` bytes written in pieces.
  void largeMessage(const std::string& lead, size_t size) {
    write(packedMessage("large").encode());
    write(lead);
    std::string line(78, 'L');
    line += "\r\n";
    for (size_t done = lead.size(); done < size; done += line.size()) write(line);
    write(std::string(1, '\0'));
  }
  uint64_t finish() {
    write(std::string(4, '\0'));
    out_.close();
    if (!out_) throw std::runtime_error("cannot write a packet");
    return bytes_;
  }

 private:
  static mv::PackedMessage packedMessage(const std::string& subject) {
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
  void write(const std::string& s) {
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    bytes_ += s.size();
  }
  std::ofstream out_;
  uint64_t bytes_ = 0;
};

// About 2 KB of echomail text: kludges, lines of words, tear and origin lines,
// SEEN-BY and PATH.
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

struct Inbound {
  uint64_t bytes = 0;
  uint64_t messages = 0;
  uint64_t netmail = 0;
};

Inbound generatePackets(const Point& point, int packets, int perPacket, uint32_t& seed) {
  Inbound in;
  for (int p = 0; p < packets; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X.PKT", p);
    PacketFile packet(point.path("in/") + name);
    for (int m = 0; m < perPacket; ++m, ++in.messages) {
      std::string text = echomailText(1 + static_cast<int>(in.messages % kAreas), seed);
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

struct Measured {
  double seconds = 0;
  long peakKb = 0;
  int exitCode = -1;
};

// Runs merivond in the point directory, measured from a process of its own
// (mvbench::measureRun), so that its peak does not count this one's memory.
Measured runTosser(const Point& point, const std::vector<std::string>& args) {
  std::vector<std::string> argv{MV_MERIVOND};
  argv.insert(argv.end(), args.begin(), args.end());
  mvbench::MeasuredRun run = mvbench::measureRun(point.path(""), argv);
  Measured m;
  m.seconds = run.timing.wall;
  m.peakKb = run.timing.maxRssKb;
  m.exitCode = run.exitCode;
  return m;
}

// The bytes of the files of the base and the netmail directory.
uint64_t storedBytes(const Point& point) {
  uint64_t bytes = 0;
  for (const char* dir : {"msgbase", "netmail"})
    for (const auto& e : fs::directory_iterator(point.path(dir)))
      if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

// Reads every packet of the inbound once and writes `bytes` bytes once into one
// file of the base directory, with one fsync at the end.
double ioLimit(const Point& point, uint64_t bytes) {
  std::vector<char> buffer(128 * 1024);
  Clock::time_point start = Clock::now();
  for (const auto& e : fs::directory_iterator(point.path("in"))) {
    int in = open(e.path().c_str(), O_RDONLY);
    while (read(in, buffer.data(), buffer.size()) > 0) {
    }
    close(in);
  }
  int out = open(point.path("msgbase/limit").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (uint64_t left = bytes; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (write(out, buffer.data(), n) != static_cast<ssize_t>(n))
      throw std::runtime_error("limit write failed");
    left -= n;
  }
  fsync(out);
  close(out);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove(point.path("msgbase/limit"));
  return seconds;
}

// The fsync calls of one toss of the inbound; -1 when they cannot be counted.
long fsyncsOfToss(const Point& point) {
  return mvbench::countFsyncs(point.path(""), {MV_MERIVOND, "T"}, {0});
}

void report(const char* what, const Inbound& in, double tossSeconds, double limitSeconds, long peakKb,
            long fsyncs) {
  double mb = static_cast<double>(in.bytes) / 1e6;
  std::printf("%s\n", what);
  std::printf("  packet data      %10.1f MB, %llu messages\n", mb,
              static_cast<unsigned long long>(in.messages));
  std::printf("  toss             %10.3f s  %10.0f messages/s  %8.1f MB/s\n", tossSeconds,
              static_cast<double>(in.messages) / tossSeconds, mb / tossSeconds);
  std::printf("  I/O limit        %10.3f s  %32.1f MB/s\n", limitSeconds, mb / limitSeconds);
  std::printf("  toss / limit     %10.2f\n", tossSeconds / limitSeconds);
  if (fsyncs >= 0) std::printf("  fsyncs per toss  %10ld\n", fsyncs);
  std::printf("  peak resident    %10.2f MB\n", static_cast<double>(peakKb) / 1024.0);
}

// The base must hold every echomail message of the round.
void expectStored(const Point& point, uint64_t echomail) {
  std::string info = readFileText(point.path("msgbase/MSGINFO.BBS"));
  unsigned total = info.size() >= 6 ? uint8_t(info[4]) | uint8_t(info[5]) << 8 : 0;
  if (total != echomail) {
    std::fprintf(stderr, "the base holds %u messages instead of %llu\n", total,
                 static_cast<unsigned long long>(echomail));
    std::exit(1);
  }
}

void expectExit(const Measured& m, int code, const char* what) {
  if (m.exitCode != code) {
    std::fprintf(stderr, "%s: merivond ended with %d instead of %d\n", what, m.exitCode, code);
    std::exit(1);
  }
}

// The generated inbound is kept aside, so that every repetition starts from it.
void keepInbound(const Point& point) {
  fs::remove_all(point.path("kept"));
  fs::rename(point.path("in"), point.path("kept"));
  fs::create_directory(point.path("in"));
}

void restoreInbound(const Point& point) {
  for (const auto& e : fs::directory_iterator(point.path("in"))) fs::remove(e.path());
  for (const auto& e : fs::directory_iterator(point.path("kept")))
    fs::copy_file(e.path(), point.path("in") / e.path().filename());
}

struct Best {
  double toss = 1e9;
  double limit = 1e9;
  long peakKb = 0;
  long fsyncs = -1;
};

// Tosses the kept inbound `repeats` times, each time into an empty base, with the
// I/O limit measured before each toss. A first toss, not timed, counts the
// fsyncs and tells how many bytes the base gains. `echomail` is what the base
// must hold afterwards, or -1 when only the exit code is checked.
Best measure(const Point& point, int repeats, int64_t echomail, const char* what) {
  Best best;
  point.reset();
  restoreInbound(point);
  uint64_t before = storedBytes(point);
  best.fsyncs = fsyncsOfToss(point);
  uint64_t gain = storedBytes(point) - before;
  for (int i = 0; i < repeats; ++i) {
    point.reset();
    restoreInbound(point);
    best.limit = std::min(best.limit, ioLimit(point, gain));
    Measured m = runTosser(point, {"T"});
    expectExit(m, 0, what);
    if (echomail >= 0) expectStored(point, static_cast<uint64_t>(echomail));
    best.toss = std::min(best.toss, m.seconds);
    best.peakKb = std::max(best.peakKb, m.peakKb);
  }
  return best;
}

// Every case on the file system of `parent`.
void runCases(const std::string& where, const std::string& parent, int rounds, int packets, int perPacket,
              int repeats) {
  Point point(parent);
  uint32_t seed = 1;
  std::printf("--- %s (%s)\n", where.c_str(), parent.c_str());

  // Nothing to toss: the program's own baseline.
  point.reset();
  Measured empty = runTosser(point, {"T"});
  expectExit(empty, 2, "empty inbound");

  Inbound all;
  double toss = 0, limit = 0;
  long peak = 0, fsyncs = 0;
  for (int r = 0; r < rounds; ++r) {
    point.reset();
    Inbound in = generatePackets(point, packets, perPacket, seed);
    keepInbound(point);
    Best b = measure(point, repeats, static_cast<int64_t>(in.messages - in.netmail), "ordinary packets");
    limit += b.limit;
    toss += b.toss;
    peak = std::max(peak, b.peakKb);
    fsyncs = b.fsyncs < 0 || fsyncs < 0 ? -1 : fsyncs + b.fsyncs;
    all.bytes += in.bytes;
    all.messages += in.messages;
  }
  std::printf(
      "%d rounds of %d packets of %d messages of about 2 KB, %d areas, every %dth netmail; best of %d\n",
      rounds, packets, perPacket, kAreas, kNetmailEvery, repeats);
  report("ordinary packets", all, toss, limit, peak, fsyncs < 0 ? -1 : fsyncs / rounds);

  // One packet of about 200 MB: an echomail message of 15 MB (as much as the
  // base's 65535 text blocks hold) and nine netmail messages of 20 MB each.
  point.reset();
  Inbound big;
  {
    PacketFile packet(point.path("in/LARGE.PKT"));
    packet.largeMessage("AREA:" + areaTag(2) + "\r", 15'000'000);
    for (int i = 0; i < 9; ++i) packet.largeMessage("Netmail\r\n", 20'000'000);
    big.bytes = packet.finish();
    big.messages = 10;
  }
  keepInbound(point);
  Best large = measure(point, repeats, -1, "large packet");
  report("one packet of 200 MB with messages of 15 and 20 MB", big, large.toss, large.limit, large.peakKb,
         large.fsyncs);

  std::printf("empty run (no packet)\n  peak resident    %10.2f MB\n",
              static_cast<double>(empty.peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (mvbench::isMeasurer(argc, argv)) return mvbench::runMeasurer(argc, argv);
  // The packets are written just before each toss, which would otherwise wait
  // for them to settle as for files a mailer may still be writing.
  setenv("MERIVOND_SETTLE_WAIT", "0", 1);
  int rounds = argc > 1 ? std::atoi(argv[1]) : 16;
  int packets = argc > 2 ? std::atoi(argv[2]) : 12;
  int perPacket = argc > 3 ? std::atoi(argv[3]) : 500;
  int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  runCases("tmpfs", "/dev/shm", rounds, packets, perPacket, repeats);
  runCases("disk", MV_BUILD_DIR, std::max(1, rounds / 4), packets, perPacket, repeats);
  return 0;
}
