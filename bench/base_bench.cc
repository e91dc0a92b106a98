// Times `mvbase check` and `mvbase pack` of a full message base on tmpfs
// (/dev/shm): 65535 headers and 65535 text blocks (16 MB of text), every tenth
// message deleted, so that pack drops 6554 and renumbers the rest. Side by side
// it times, in the same run, one sequential read of all the base files (what
// check is measured against) and one copy of them, read and written to new
// files brought to the disk (what pack is measured against), and prints the
// ratios. The same two commands on a base of 1000 headers show that their
// memory does not grow with the base (peak resident size, ru_maxrss).
//
// The figures are processor time (user + system: wait4's for the commands,
// which counts their start-up, getrusage's for the read and the copy), the best
// of the runs with the median beside it; wall times are shown too. Every pack
// starts from the same unpacked files.
//
// Usage: base_bench [RUNS]   (build with -DMV_BENCH=ON, Release, no sanitizers)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "common/base_records.h"
#include "common/config_record.h"
#include "platform/files.h"
#include "tests/support/point_record.h"

namespace {

constexpr const char* kFiles[] = {"msghdr.bbs",   "msgtxt.bbs",  "msgidx.bbs",
                                  "msgtoidx.bbs", "msginfo.bbs", "lastread.bbs"};

using mvbench::cpuOf;
using mvbench::median;
using mvbench::require;
using mvbench::Timing;

void writeBytes(const std::string& path, const std::string& bytes) {
  mv::File f;
  require(f.open(path, mv::File::Mode::kCreate) && f.write(bytes) && f.close(), "cannot write " + path);
}

// The base files of a sound base of `headers` messages, one text block each,
// every tenth deleted (with the deleted conventions in the index files).
std::map<std::string, std::string> makeBase(uint32_t headers) {
  std::string hdr(size_t{headers} * mv::MessageHeader::kSize, '\0'), txt, idx, toIdx;
  mv::MessageInfo info;
  for (uint32_t k = 0; k < headers; ++k) {
    mv::MessageHeader h;
    h.messageNumber = static_cast<uint16_t>(k + 1);
    h.startBlock = static_cast<uint16_t>(k);
    h.blockCount = 1;
    h.board = static_cast<uint8_t>(1 + k % 10);
    h.messageAttributes = k % 10 == 9 ? mv::MessageAttribute::Deleted : 0;
    h.postDate = "03-05-91";
    h.postTime = "21:14";
    h.whoTo = "All";
    h.whoFrom = "Sender Number " + std::to_string(k % 97);
    h.subject = "Subject of message " + std::to_string(k + 1);
    h.encode(reinterpret_cast<uint8_t*>(hdr.data()) + size_t{k} * mv::MessageHeader::kSize);
    std::string chars = "Line of message " + std::to_string(k + 1) + ": ";
    chars += std::string(255 - chars.size() - 2, 'x') + "\r\n";
    txt += static_cast<char>(255) + chars;
    bool gone = h.messageAttributes != 0;
    uint8_t entry[mv::MessageIndexEntry::kSize];
    mv::MessageIndexEntry{gone ? uint16_t{0xFFFF} : h.messageNumber, h.board}.encode(entry);
    idx.append(reinterpret_cast<char*>(entry), sizeof entry);
    uint8_t to[mv::ToIndexEntry::kSize];
    mv::ToIndexEntry{gone ? "* Deleted *" : "All"}.encode(to);
    toIdx.append(reinterpret_cast<char*>(to), sizeof to);
    if (gone) continue;
    ++info.totalMessages;
    ++info.boardCounts[h.board - 1];
  }
  info.highMessage = static_cast<uint16_t>(headers);
  std::string infoBytes(mv::MessageInfo::kSize, '\0');
  info.encode(reinterpret_cast<uint8_t*>(infoBytes.data()));
  std::string lastRead(mv::LastReadRecord::kSize * 4, '\x01');
  return {{"msghdr.bbs", hdr},     {"msgtxt.bbs", txt},        {"msgidx.bbs", idx},
          {"msgtoidx.bbs", toIdx}, {"msginfo.bbs", infoBytes}, {"lastread.bbs", lastRead}};
}

mv::ConfigRecord pointRecord(const std::string& root) {
  mv::ConfigRecord r = mvtest::pointRecord(root);
  for (int b = 1; b <= 10; ++b) r.Areas[b - 1] = {"AREA." + std::to_string(b), 0};
  return r;
}

// Runs mvbase in the point directory, measured from a process of its own
// (mvbench::measureRun), so that its peak does not count this one's memory.
Timing runMvbase(const std::string& root, const char* command) {
  mvbench::MeasuredRun run = mvbench::measureRun(root, {MV_MVBASE, command});
  require(run.exitCode == 0, std::string("mvbase ") + command + " did not end with 0");
  return run.timing;
}

// Reads every base file once, front to back; with `copyTo`, writes each into a
// new file there and brings it to the disk.
Timing readOrCopy(const std::string& msgbase, const std::string& copyTo) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  std::vector<char> buffer(1 << 20);
  size_t sum = 0;
  for (const char* name : kFiles) {
    mv::File in, out;
    require(in.open(msgbase + "/" + name, mv::File::Mode::kRead), "cannot open " + std::string(name));
    if (!copyTo.empty())
      require(out.open(copyTo + "/" + name, mv::File::Mode::kCreate), "cannot create a copy");
    for (size_t got = 1; got != 0;) {
      require(in.read(buffer.data(), buffer.size(), got), "read failed");
      sum += got;
      if (!copyTo.empty() && got != 0) require(out.write(buffer.data(), got), "write failed");
    }
    if (!copyTo.empty()) require(out.sync() && out.close(), "sync failed");
  }
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  t.cpu = cpuOf(after) - cpuOf(before);
  require(sum > 0, "nothing read");
  return t;
}

struct Figures {
  std::vector<Timing> runs;
  double bestCpu() const {
    double best = 1e9;
    for (const Timing& t : runs) best = std::min(best, t.cpu);
    return best;
  }
  double medianCpu() const {
    std::vector<double> cpu;
    for (const Timing& t : runs) cpu.push_back(t.cpu);
    return median(cpu);
  }
  double bestWall() const {
    double best = 1e9;
    for (const Timing& t : runs) best = std::min(best, t.wall);
    return best;
  }
  long peakKb() const {
    long peak = 0;
    for (const Timing& t : runs) peak = std::max(peak, t.maxRssKb);
    return peak;
  }
};

void printLine(const char* what, const Figures& f) {
  std::printf("%-22s %8.2f ms (%8.2f)   wall %8.2f ms\n", what, f.bestCpu() * 1e3, f.medianCpu() * 1e3,
              f.bestWall() * 1e3);
}

// A point directory with its base, and the base's files as they were made in
// a directory beside it: kept on the disk, so that no child starts with the
// images in its memory.
struct Point {
  std::string root, msgbase, pristine;
  void restore() const {
    for (const char* name : kFiles)
      std::filesystem::copy_file(pristine + "/" + name, msgbase + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

Point makePoint(const std::string& parent, const char* name, uint32_t headers) {
  Point p{parent + "/" + name, parent + "/" + name + "/msgbase", parent + "/" + name + "/pristine"};
  mvtest::makeMailDirectories(p.root);
  for (const char* sub : {"/copy", "/pristine"}) std::filesystem::create_directory(p.root + sub);
  mvtest::installMvconfig(MV_MVCONFIG, p.root, pointRecord(p.root));
  for (const auto& [file, bytes] : makeBase(headers)) writeBytes(p.pristine + "/" + file, bytes);
  p.restore();
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (mvbench::isMeasurer(argc, argv)) return mvbench::runMeasurer(argc, argv);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string root = "/dev/shm/mvbase-bench-XXXXXX";
  require(mkdtemp(root.data()) != nullptr, "mkdtemp in /dev/shm failed (no tmpfs there?)");
  Point full = makePoint(root, "full", 65535);
  Point small = makePoint(root, "small", 1000);

  Figures check, pack, read, copy, smallCheck, smallPack;
  for (int i = 0; i < runs; ++i) {
    read.runs.push_back(readOrCopy(full.msgbase, ""));
    check.runs.push_back(runMvbase(full.root, "check"));
    copy.runs.push_back(readOrCopy(full.msgbase, full.root + "/copy"));
    pack.runs.push_back(runMvbase(full.root, "pack"));
    full.restore();
    smallCheck.runs.push_back(runMvbase(small.root, "check"));
    smallPack.runs.push_back(runMvbase(small.root, "pack"));
    small.restore();
  }
  std::filesystem::remove_all(root);

  std::printf("full base: 65535 headers, 65535 text blocks (16 MB), every tenth deleted; tmpfs; %d runs\n",
              runs);
  std::printf("                       cpu best  (median)\n");
  printLine("mvbase check", check);
  printLine("one sequential read", read);
  printLine("mvbase pack", pack);
  printLine("one copy", copy);
  std::printf("check / read (cpu, best of each): %.2f (target: at most 2)\n",
              check.bestCpu() / read.bestCpu());
  std::printf("pack / copy  (cpu, best of each): %.2f (target: at most 2)\n",
              pack.bestCpu() / copy.bestCpu());
  std::printf("check / read (wall, best of each): %.2f; pack / copy: %.2f\n",
              check.bestWall() / read.bestWall(), pack.bestWall() / copy.bestWall());
  std::printf(
      "peak memory (ru_maxrss): check %ld KiB, pack %ld KiB; with 1000 headers: check %ld KiB, pack %ld "
      "KiB\n",
      check.peakKb(), pack.peakKb(), smallCheck.peakKb(), smallPack.peakKb());
  return 0;
}
