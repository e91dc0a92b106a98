// Times whole runs of the real `merivond T` on generated inbound mail and sets
// them beside the I/O limit measured in the same run: reading the inbound once
// and writing the bytes that the message base and the netmail directory gain
// once, brought to the disk with one fsync. It does so on tmpfs (/dev/shm) and on
// the disk of the machine (the build directory), and counts the fsyncs of a run
// (strace). Also reports the peak resident size of the toss (wait4's
// ru_maxrss), for ordinary packets, for one very large packet holding very large
// messages, and for a run with nothing to toss. The ordinary packets are
// tossed with the dupe check off and on, its cost printed beside.
//
//   toss_bench [rounds [packets-per-round [messages-per-packet [repeats]]]]   (16 12 500 3)
//
// A Hudson base holds at most 65535 messages and 65535 text blocks (16 MB of
// text), so the mail is tossed in rounds into a fresh base each. Each round is
// tossed `repeats` times from the same packets, the copy limit measured beside
// each toss; a round's figures are the best of its repetitions, and every figure
// printed is the sum over the rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/fsync_count.h"
#include "bench/measure.h"
#include "bench/toss_fixture.h"

namespace {

using mvbench::Inbound;
using Point = mvbench::TossPoint;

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
  unsigned total = point.storedMessages();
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
  point.restoreInbound();
  uint64_t before = point.storedBytes();
  best.fsyncs = fsyncsOfToss(point);
  uint64_t gain = point.storedBytes() - before;
  for (int i = 0; i < repeats; ++i) {
    point.reset();
    point.restoreInbound();
    best.limit = std::min(best.limit, mvbench::ioLimit(point.path("in"), point.path("msgbase"), gain));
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
  Point point(parent, MV_MVCONFIG);
  uint32_t seed = 1;
  std::printf("--- %s (%s)\n", where.c_str(), parent.c_str());

  // Nothing to toss: the program's own baseline.
  point.reset();
  Measured empty = runTosser(point, {"T"});
  expectExit(empty, 2, "empty inbound");

  Inbound all;
  double toss = 0, limit = 0, tossWithDupes = 0;
  long peak = 0, fsyncs = 0;
  for (int r = 0; r < rounds; ++r) {
    point.reset();
    Inbound in = mvbench::generatePackets(point, packets, perPacket, seed);
    point.keepInbound();
    // Every generated message has a MSGID of its own: the check drops none.
    const int64_t echomail = static_cast<int64_t>(in.messages - in.netmail);
    point.setDupeCheck(true);
    tossWithDupes += measure(point, repeats, echomail, "ordinary packets, dupe check on").toss;
    point.setDupeCheck(false);
    Best b = measure(point, repeats, echomail, "ordinary packets");
    limit += b.limit;
    toss += b.toss;
    peak = std::max(peak, b.peakKb);
    fsyncs = b.fsyncs < 0 || fsyncs < 0 ? -1 : fsyncs + b.fsyncs;
    all.bytes += in.bytes;
    all.messages += in.messages;
  }
  std::printf(
      "%d rounds of %d packets of %d messages of about 2 KB, %d areas, every %dth netmail; best of %d\n",
      rounds, packets, perPacket, mvbench::kTossAreas, mvbench::kNetmailEvery, repeats);
  report("ordinary packets", all, toss, limit, peak, fsyncs < 0 ? -1 : fsyncs / rounds);
  std::printf("  toss, dupes on   %10.3f s  %10.0f messages/s  %+7.1f %% beside off\n", tossWithDupes,
              static_cast<double>(all.messages) / tossWithDupes, 100.0 * (tossWithDupes / toss - 1));

  // One packet of about 200 MB: an echomail message of 15 MB (as much as the
  // base's 65535 text blocks hold) and nine netmail messages of 20 MB each.
  point.reset();
  Inbound big;
  {
    mvbench::PacketFile packet(point.path("in/LARGE.PKT"));
    packet.largeMessage("AREA:" + mvbench::areaTag(2) + "\r", 15'000'000);
    for (int i = 0; i < 9; ++i) packet.largeMessage("Netmail\r\n", 20'000'000);
    big.bytes = packet.finish();
    big.messages = 10;
  }
  point.keepInbound();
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
