// Times `merivond T` side by side with crashmail, Debian's JAM and *.msg
// tosser, configured as this point's tosser and tossing the same inbound, for
// two shapes of mail: 400 packets of 5 messages and 40 packets of 500 (about
// 2 KB a message, 20 areas, every 100th message netmail). It does so on the disk
// of the machine (the build directory) and on tmpfs (/dev/shm), and prints for
// each shape and file system:
//
//  - the wall time of each tosser, the median and the best of the runs, and its
//    processor time (user + system), the median;
//  - the fsyncs of a run (strace);
//  - one fsync's latency on that file system: the median of fsyncs that each
//    follow an append of 100 bytes to a file, timed between the runs so that
//    they see the load the runs see;
//  - the I/O limit: the packets read once, what the base and the netmail
//    directory gain written once, one fsync (the median of the runs);
//  - the packets deleted one by one and the inbound directory synced, which
//    the I/O limit leaves out and every tosser pays (the median of the runs);
//  - the target: (the I/O limit + merivond's fsyncs × one fsync's latency) × 1.5,
//    and whether merivond's median keeps within crashmail's and within the
//    target.
//
// A Hudson base holds at most 16 MB of text, so the 40 packets of 500 are
// tossed in 4 rounds of 10, each into a fresh base, by every tosser alike; a
// run's figures are the sums over its rounds (the I/O limit then has one fsync
// a round).
//
// Earlier builds of merivond can be timed beside it, each given as LABEL=DIR
// with DIR a build directory holding its merivond and mvconfig.
//
// crashmail gets what merivond has: the point's address 2:3250/7 (the packets'
// destination), the boss 2:250/12 as its only node and the feed of the 20 areas,
// the areas BENCH.01 to BENCH.20 as JAM bases and the netmail area in *.msg, as
// merivond keeps netmail. merivond has no duplicate check, so crashmail's is
// off (DUPEMODE IGNORE); it links no replies (no JAM_LINK) and keeps all its
// areas open at once (JAM_MAXOPEN), its fastest setting for mail that takes
// the areas in turn. Both write a log.
//
// Every run starts from an empty base and a freshly copied inbound, with the
// file system synced (syncfs) beforehand so that no run pays for the one
// before it; the tossers take turns within each round. The base each leaves
// must hold every message of the inbound.
//
// Usage: toss_compare_bench [RUNS [LABEL=DIR ...]]   (5; build with -DMV_BENCH=ON,
// Release, no sanitizers)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/fsync_count.h"
#include "bench/measure.h"
#include "bench/toss_fixture.h"

namespace {

namespace fs = std::filesystem;
using mvbench::Inbound;
using mvbench::median;
using mvbench::require;

constexpr char kCrashmail[] = "/usr/bin/crashmail";
constexpr int kLatencySamples = 40;  // fsyncs timed before each round of each run

// `rounds` rounds of `packets` packets of `perPacket` messages. A Hudson base
// holds at most 65535 text blocks (16 MB of text), so a shape larger than that
// is tossed in rounds, each into a fresh base; a run of the shape is all its
// rounds.
struct Shape {
  int rounds;
  int packets;
  int perPacket;
};

// An earlier build of merivond, timed beside this one.
struct Build {
  std::string label;
  std::string merivond;
  std::string mvconfig;
};

// One program that tosses the shape's inbound in a directory of its own.
class Contender {
 public:
  virtual ~Contender() = default;
  virtual std::string label() const = 0;
  virtual std::string directory() const = 0;
  virtual std::vector<std::string> command() const = 0;
  // An empty base and the shape's packets in the inbound.
  virtual void prepare() const = 0;
  // Ends the benchmark unless the base holds every message of `in`.
  virtual void expectStored(const Inbound& in) const = 0;
};

class Merivond : public Contender {
 public:
  // The packets of one round, made from `seed`.
  Merivond(const Build& build, const std::string& parent, const Shape& shape, uint32_t seed)
      : build_(build), point_(parent, build.mvconfig) {
    inbound_ = mvbench::generatePackets(point_, shape.packets, shape.perPacket, seed);
    point_.keepInbound();
  }
  std::string label() const override { return build_.label; }
  std::string directory() const override { return point_.path(""); }
  std::vector<std::string> command() const override { return {build_.merivond, "T"}; }
  void prepare() const override {
    point_.reset();
    point_.restoreInbound();
  }
  void expectStored(const Inbound& in) const override {
    unsigned stored = point_.storedMessages();
    require(stored == in.messages - in.netmail, label() + " stored " + std::to_string(stored) + " of " +
                                                    std::to_string(in.messages - in.netmail) +
                                                    " echomail messages");
  }

  const mvbench::TossPoint& point() const { return point_; }
  const Inbound& inbound() const { return inbound_; }

 private:
  Build build_;
  mvbench::TossPoint point_;
  Inbound inbound_;
};

class Crashmail : public Contender {
 public:
  // Tosses a copy of the packets kept in `kept`.
  Crashmail(const std::string& parent, const std::string& kept) : kept_(kept) {
    std::string pattern = parent + "/mvbench-crashmail-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "mkdtemp in " + parent + " failed");
    root_ = pattern;
    for (const char* sub : {"in", "out", "tmp", "jam", "netmail"}) fs::create_directory(path(sub));
    std::ofstream prefs(path("crashmail.prefs"));
    prefs << "SYSOP \"Bench Point\"\n"
          << "LOGFILE \"" << path("crashmail.log") << "\"\nLOGLEVEL 3\n"
          << "DUPEMODE IGNORE\nDEFAULTZONE 2\nNOROUTE\nJAM_MAXOPEN " << mvbench::kTossAreas + 1 << "\n"
          << "INBOUND \"" << path("in") << "\"\nOUTBOUND \"" << path("out") << "\"\n"
          << "TEMPDIR \"" << path("tmp") << "\"\nCREATEPKTDIR \"" << path("tmp") << "\"\n"
          << "PACKETDIR \"" << path("out") << "\"\n"
          << "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n"
          << "AKA 2:3250/7\n"
          << "NODE 2:250/12 \"ZIP\" \"\"\n"
          << "NETMAIL \"NETMAIL\" 2:3250/7 MSG \"" << path("netmail") << "\"\n"
          << "AREA \"BAD\" 2:3250/7 JAM \"" << path("jam/BAD") << "\"\n";
    for (int a = 1; a <= mvbench::kTossAreas; ++a)
      prefs << "AREA \"" << mvbench::areaTag(a) << "\" 2:3250/7 JAM \"" << path("jam/" + mvbench::areaTag(a))
            << "\"\nEXPORT %2:250/12\n";
    prefs.close();
    require(static_cast<bool>(prefs), "cannot write crashmail.prefs");
  }
  ~Crashmail() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string label() const override { return "crashmail"; }
  std::string directory() const override { return root_; }
  std::vector<std::string> command() const override {
    return {kCrashmail, "SETTINGS", path("crashmail.prefs"), "TOSS"};
  }
  void prepare() const override {
    for (const char* sub : {"in", "jam", "netmail", "out", "tmp"})
      for (const auto& e : fs::directory_iterator(path(sub))) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(kept_))
      fs::copy_file(e.path(), path("in") / e.path().filename());
  }
  // A JAM base's index (.jdx) holds 8 bytes a message; every netmail message
  // is a file of its own.
  void expectStored(const Inbound& in) const override {
    uint64_t echomail = 0, bad = 0, netmail = 0;
    for (const auto& e : fs::directory_iterator(path("jam")))
      if (e.path().extension() == ".jdx") (e.path().stem() == "BAD" ? bad : echomail) += e.file_size() / 8;
    for (const auto& e : fs::directory_iterator(path("netmail"))) netmail += e.path().extension() == ".msg";
    require(echomail == in.messages - in.netmail && netmail == in.netmail && bad == 0,
            "crashmail stored " + std::to_string(echomail) + " echomail, " + std::to_string(netmail) +
                " netmail and " + std::to_string(bad) + " bad messages");
  }

 private:
  std::string path(const std::string& sub) const { return root_ + "/" + sub; }
  std::string root_;
  std::string kept_;
};

// Brings everything written on the file system of `dir` to the disk.
void syncFileSystem(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  require(fd >= 0 && syncfs(fd) == 0, "cannot sync the file system of " + dir);
  close(fd);
}

// Adds `count` samples of one fsync's seconds, each fsync after an append of
// 100 bytes to a file in `dir`.
void sampleFsyncs(const std::string& dir, int count, std::vector<double>& samples) {
  std::string name = dir + "/mvbench-fsync-latency";
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  require(fd >= 0, "cannot create " + name);
  std::string line(99, 'x');
  line += '\n';
  for (int i = 0; i < count; ++i) {
    require(write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()), "cannot write " + name);
    auto start = std::chrono::steady_clock::now();
    require(fsync(fd) == 0, "cannot fsync " + name);
    samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  close(fd);
  fs::remove(name);
}

// Seconds to delete every packet of `inbound` one by one and bring the
// directory to the disk, as a tosser does once it has stored them: what the
// I/O limit leaves out.
double deletePackets(const std::string& inbound) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& e : fs::directory_iterator(inbound)) fs::remove(e.path());
  int fd = open(inbound.c_str(), O_RDONLY | O_DIRECTORY);
  require(fd >= 0 && fsync(fd) == 0, "cannot fsync " + inbound);
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What one contender took: per run, summed over the rounds.
struct Figures {
  std::string label;
  long fsyncs = 0;
  std::vector<double> wall, cpu;
};

// Runs the contender once: prepared, the file system synced, timed; adds its
// wall and processor seconds to the run's.
void timedRun(const Contender& c, const std::string& parent, Figures& f, int run) {
  c.prepare();
  syncFileSystem(parent);
  mvbench::MeasuredRun m = mvbench::measureRun(c.directory(), c.command());
  require(m.exitCode == 0, c.label() + " ended with " + std::to_string(m.exitCode));
  f.wall[run] += m.timing.wall;
  f.cpu[run] += m.timing.cpu;
}

// The contenders of one round of a shape, each in a directory of its own with
// the same packets; the first is this build of merivond.
struct Round {
  std::vector<std::unique_ptr<Contender>> contenders;
  const Merivond* ours = nullptr;
  uint64_t gain = 0;  // the bytes that merivond's base and netmail gain
};

Round makeRound(const std::string& parent, const Shape& shape, const std::vector<Build>& builds,
                uint32_t seed) {
  Round round;
  for (const Build& b : builds)
    round.contenders.push_back(std::make_unique<Merivond>(b, parent, shape, seed));
  round.ours = static_cast<const Merivond*>(round.contenders.front().get());
  round.contenders.push_back(std::make_unique<Crashmail>(parent, round.ours->point().path("kept")));
  return round;
}

// A first run of each contender of the round, not timed, counts its fsyncs
// into `figures` and proves that its base takes in every message; merivond's
// tells how many bytes the base gains.
void countRound(Round& round, std::vector<Figures>& figures) {
  for (size_t c = 0; c < round.contenders.size(); ++c) {
    const Contender& contender = *round.contenders[c];
    contender.prepare();
    uint64_t before = round.ours->point().storedBytes();
    long fsyncs = mvbench::countFsyncs(contender.directory(), contender.command(), {0});
    require(fsyncs >= 0, "strace could not count the fsyncs of " + contender.label());
    contender.expectStored(round.ours->inbound());
    figures[c].fsyncs += fsyncs;
    if (c == 0) round.gain = round.ours->point().storedBytes() - before;
  }
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void printRow(const std::string& what, const std::vector<double>& wall, const std::vector<double>& cpu,
              long fsyncs) {
  std::printf("  %-14s %9.1f %9.1f", what.c_str(), median(wall) * 1e3, best(wall) * 1e3);
  if (!cpu.empty()) std::printf(" %9.1f %8ld", median(cpu) * 1e3, fsyncs);
  std::printf("\n");
}

const char* verdict(bool yes) { return yes ? "yes" : "NO"; }

// Every contender on one shape on the file system of `parent`, with samples of
// one fsync's latency taken between the runs, so that they see the load the
// runs see.
void compareShape(const std::string& where, const std::string& parent, const Shape& shape,
                  const std::vector<Build>& builds, int runs) {
  std::vector<Round> rounds;
  for (int r = 0; r < shape.rounds; ++r) rounds.push_back(makeRound(parent, shape, builds, 1 + r));
  std::vector<Figures> figures;
  for (const auto& c : rounds.front().contenders)
    figures.push_back({c->label(), 0, std::vector<double>(runs), std::vector<double>(runs)});
  Inbound in;
  for (Round& round : rounds) {
    countRound(round, figures);
    in.bytes += round.ours->inbound().bytes;
    in.messages += round.ours->inbound().messages;
    in.netmail += round.ours->inbound().netmail;
  }

  // A run of a contender is its runs of every round; the contenders take turns.
  std::vector<double> limits(runs), deletions(runs), latencies;
  for (int r = 0; r < runs; ++r)
    for (const Round& round : rounds) {
      sampleFsyncs(parent, kLatencySamples, latencies);
      round.ours->prepare();
      syncFileSystem(parent);
      limits[r] +=
          mvbench::ioLimit(round.ours->point().path("in"), round.ours->point().path("msgbase"), round.gain);
      deletions[r] += deletePackets(round.ours->point().path("in"));
      for (size_t c = 0; c < figures.size(); ++c) timedRun(*round.contenders[c], parent, figures[c], r);
    }

  double latency = median(latencies);
  const Figures& ours = figures.front();
  const Figures& crashmail = figures.back();
  double oursTime = median(ours.wall), crashmailTime = median(crashmail.wall);
  double target = (median(limits) + static_cast<double>(ours.fsyncs) * latency) * 1.5;
  std::printf("--- %s (%s): %d packets of %d messages", where.c_str(), parent.c_str(),
              shape.rounds * shape.packets, shape.perPacket);
  if (shape.rounds > 1) std::printf(" in %d rounds of %d packets", shape.rounds, shape.packets);
  std::printf("\n    %.1f MB, %llu messages, %llu netmail; one fsync %.3f ms (median of %zu)\n",
              static_cast<double>(in.bytes) / 1e6, static_cast<unsigned long long>(in.messages),
              static_cast<unsigned long long>(in.netmail), latency * 1e3, latencies.size());
  std::printf("  %-14s %9s %9s %9s %8s\n", "ms", "median", "best", "cpu", "fsyncs");
  for (const Figures& f : figures) printRow(f.label, f.wall, f.cpu, f.fsyncs);
  printRow("I/O limit", limits, {}, 0);
  printRow("packets deleted", deletions, {}, 0);
  std::printf("  %-14s %9.1f   (I/O limit + %ld fsyncs x %.3f ms) x 1.5\n", "target", target * 1e3,
              ours.fsyncs, latency * 1e3);
  std::printf("  merivond / crashmail %6.2f   at most crashmail's time: %s\n", oursTime / crashmailTime,
              verdict(oursTime <= crashmailTime));
  std::printf("  merivond / target    %6.2f   at most the target:       %s\n", oursTime / target,
              verdict(oursTime <= target));
  std::printf("  crashmail / target   %6.2f\n", crashmailTime / target);
  for (size_t b = 1; b < builds.size(); ++b)
    std::printf("  merivond / %-9s %6.2f\n", figures[b].label.c_str(), oursTime / median(figures[b].wall));
}

// "LABEL=DIR": the merivond and mvconfig built in DIR.
Build earlierBuild(const std::string& argument) {
  size_t equals = argument.find('=');
  require(equals != std::string::npos && equals > 0,
          "an earlier build is given as LABEL=DIR, not " + argument);
  std::string dir = argument.substr(equals + 1);
  Build b{argument.substr(0, equals), dir + "/merivond", dir + "/mvconfig"};
  require(fs::exists(b.merivond) && fs::exists(b.mvconfig), "no merivond and mvconfig in " + dir);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (mvbench::isMeasurer(argc, argv)) return mvbench::runMeasurer(argc, argv);
  // The packets are written just before each toss, which would otherwise wait
  // for them to settle as for files a mailer may still be writing.
  setenv("MERIVOND_SETTLE_WAIT", "0", 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  require(fs::exists(kCrashmail), std::string(kCrashmail) + " is missing (scripts/install-deps installs it)");
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<Build> builds{{"merivond", MV_MERIVOND, MV_MVCONFIG}};
  for (int i = 2; i < argc; ++i) builds.push_back(earlierBuild(argv[i]));
  std::printf("wall times in ms, median and best of %d runs; cpu: user + system, median\n", runs);
  for (const auto& [where, parent] : {std::pair{"disk", MV_BUILD_DIR}, std::pair{"tmpfs", "/dev/shm"}})
    for (const Shape& shape : {Shape{1, 400, 5}, Shape{4, 10, 500}})
      compareShape(where, parent, shape, builds, runs);
  return 0;
}
