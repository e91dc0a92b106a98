// Times `merivond S` over a full message base: 65000 headers, 5000 of them
// outgoing echomail in 10 areas on 3 routes, zip storing without compression
// as the packing program and unzip as the extraction program that checks each
// bundle, so that little but the scan itself is measured. Side by side it
// times one sequential read of MSGHDR.BBS and of the exported messages' text blocks, the
// least any scan has to do, and prints the ratio.
//
// Both work on the same files, with the base in the page cache, in every run;
// the figures are the best of the runs, with the medians beside them to show how
// much the machine varies. The ratio compares processor time (user + system):
// wait4's for the scan, which counts everything `merivond S` does, its start-up
// and the packer runs included, and getrusage's for the read.
//
// Read and scan both start after the machine has been idle for at least
// 100 ms.
//
// It does so with the point on tmpfs (/dev/shm) and on the disk of the machine
// (the build directory), and counts the fsyncs of a scan (strace).
//
// Usage: scan_bench [RUNS]   (build with -DMV_BENCH=ON, Release, no sanitizers)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/fsync_count.h"
#include "bench/measure.h"
#include "common/base_records.h"
#include "common/config_record.h"
#include "platform/files.h"
#include "tests/support/point_record.h"

namespace {

constexpr uint32_t kHeaders = 65000;
constexpr uint32_t kOutgoingEvery = 13;  // 5000 outgoing messages
constexpr int kAreas = 10;
constexpr int kRoutes = 3;

using mvbench::cpuOf;
using mvbench::median;
using mvbench::Timing;

void check(bool ok, const std::string& what) { mvbench::require(ok, what); }
void check(const mv::IoResult& result, const std::string& what) { mvbench::require(result, what); }

std::string readText(const std::string& path) {
  std::string text;
  check(static_cast<bool>(mv::readWholeFile(path, text)), "cannot read " + path);
  return text;
}

void writeText(const std::string& path, const std::string& bytes) {
  mv::File f;
  check(f.open(path, mv::File::Mode::kCreate) && f.write(bytes) && f.close(), "cannot write " + path);
}

// A text of `lines` lines of about 60 characters with CR LF line ends.
std::string messageText(uint32_t n, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "Line " + std::to_string(i) + " of message " + std::to_string(n) +
            ": the quick brown fox jumps over the lazy dog\r\n";
  return text + "--- Editor 1.0\r\n * Origin: A point somewhere (2:250/12.7)\r\n";
}

struct Base {
  std::string headers, text;
  std::vector<std::pair<uint32_t, uint32_t>> exportedBlocks;  // start, count
};

// Text blocks are numbered by words, so the text file of a full base holds at
// most 65536 blocks; once they are used up, the later messages that are not
// exported share blocks of earlier ones (the scan never reads those).
constexpr uint32_t kMaxBlocks = 65000;

void appendBlocks(Base& base, const std::string& body, mv::MessageHeader& h) {
  h.startBlock = static_cast<uint16_t>(base.text.size() / 256);
  for (size_t at = 0; at < body.size(); at += 255, ++h.blockCount) {
    std::string chars = body.substr(at, 255);
    base.text += static_cast<char>(chars.size()) + chars + std::string(255 - chars.size(), '\0');
  }
}

Base makeBase() {
  Base base;
  base.headers.resize(size_t{kHeaders} * mv::MessageHeader::kSize);
  for (uint32_t k = 0; k < kHeaders; ++k) {
    bool outgoing = k % kOutgoingEvery == 0;
    mv::MessageHeader h;
    h.messageNumber = static_cast<uint16_t>(k + 1);
    if (outgoing) {
      appendBlocks(base, messageText(k + 1, 10), h);  // three blocks
      base.exportedBlocks.emplace_back(h.startBlock, h.blockCount);
    } else if (base.text.size() / 256 + (kHeaders - k) / kOutgoingEvery * 3 < kMaxBlocks) {
      appendBlocks(base, messageText(k + 1, 1), h);  // one block
    } else {
      h.startBlock = static_cast<uint16_t>(k % (base.text.size() / 256));
      h.blockCount = 1;
    }
    h.board = static_cast<uint8_t>(1 + k % kAreas);
    h.messageAttributes = outgoing ? 0x60 : 0x00;
    h.postDate = "03-05-91";
    h.postTime = "21:14";
    h.whoTo = "All";
    h.whoFrom = "Sender Number " + std::to_string(k % 97);
    h.subject = "Subject of message " + std::to_string(k + 1) + " in a long thread";
    h.encode(reinterpret_cast<uint8_t*>(base.headers.data()) + size_t{k} * mv::MessageHeader::kSize);
  }
  return base;
}

// The point's record: zip stores without compressing, and routes 1 and 2 are
// 3250/8 through 250/13 and 3250/9 through 250/14 beside route 0.
mv::ConfigRecord pointRecord(const std::string& root) {
  mv::ConfigRecord r = mvtest::pointRecord(root);
  r.PackOptions = "-q -j -0";
  for (int route = 1; route < kRoutes; ++route) {
    mv::AddressEntry& e = r.Aka[route];
    e.OriginText = "3250/" + std::to_string(7 + route);
    e.BossText = "250/" + std::to_string(12 + route);
    e.Origin = {0, 3250, static_cast<uint16_t>(7 + route), 0};
    e.Boss = {0, 250, static_cast<uint16_t>(12 + route), 0};
  }
  for (int b = 1; b <= kAreas; ++b)
    r.Areas[b - 1] = {"AREA." + std::to_string(b), static_cast<uint8_t>(b % kRoutes)};
  return r;
}

// Runs merivond S in the point directory, measured from a process of its own
// (mvbench::measureRun), so that its peak does not count this one's memory.
Timing runScan(const std::string& root) {
  mvbench::MeasuredRun run = mvbench::measureRun(root, {MV_MERIVOND, "S"});
  check(run.exitCode == 0, "merivond S did not end with exit code 0");
  return run.timing;
}

// The least a scan must do: read every header once, sequentially, and the text
// blocks of the exported messages.
Timing readBaseline(const std::string& msgbase,
                    const std::vector<std::pair<uint32_t, uint32_t>>& exportedBlocks) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  mv::File headers, text;
  check(headers.open(msgbase + "/MSGHDR.BBS", mv::File::Mode::kRead) &&
            text.open(msgbase + "/MSGTXT.BBS", mv::File::Mode::kRead),
        "cannot open the base");
  std::vector<char> buffer(64 * 1024);
  size_t sum = 0;
  for (size_t got = 1; got != 0; sum += got)
    check(headers.read(buffer.data(), buffer.size(), got), "read failed");
  for (const auto& [first, count] : exportedBlocks) {
    size_t got = 0;
    check(text.readAt(int64_t{first} * 256, buffer.data(), size_t{count} * 256, got), "read failed");
    sum += got;
  }
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  t.cpu = cpuOf(after) - cpuOf(before);
  check(sum > 0, "nothing read");
  return t;
}

struct Summary {
  double bestCpu, medianCpu, bestWall, medianWall;
};

Summary summarize(const std::vector<Timing>& runs) {
  std::vector<double> cpu, wall;
  for (const Timing& t : runs) {
    cpu.push_back(t.cpu);
    wall.push_back(t.wall);
  }
  return {*std::min_element(cpu.begin(), cpu.end()), median(cpu), *std::min_element(wall.begin(), wall.end()),
          median(wall)};
}

// Every run with the point below `parent`.
void runCase(const std::string& where, const std::string& parent, int runs) {
  std::string root = parent + "/mvbench-XXXXXX";
  check(mkdtemp(root.data()) != nullptr, "mkdtemp failed");
  mvtest::makeMailDirectories(root);
  mvtest::installMvconfig(MV_MVCONFIG, root, pointRecord(root));

  std::string msgbase = root + "/msgbase";
  std::string pristine = root + "/MSGHDR.pristine";
  std::vector<std::pair<uint32_t, uint32_t>> exportedBlocks;
  mvtest::writeEmptyBase(msgbase);
  {
    // The images are dropped before the runs, which read the files.
    Base base = makeBase();
    writeText(pristine, base.headers);
    writeText(msgbase + "/MSGTXT.BBS", base.text);
    exportedBlocks = std::move(base.exportedBlocks);
  }

  // Every run starts from the same marks, with no announcements left over.
  auto restart = [&] {
    std::filesystem::copy_file(pristine, msgbase + "/MSGHDR.BBS",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* sub : {"netmail", "out"}) {
      std::filesystem::remove_all(root + "/" + sub);
      std::filesystem::create_directory(root + "/" + sub);
    }
  };
  restart();
  long fsyncs = mvbench::countFsyncs(root, {MV_MERIVOND, "S"}, {0});
  std::vector<Timing> scans, reads;
  for (int i = 0; i < runs; ++i) {
    restart();
    // A real base has long been written back to disk when the scan runs. Both
    // the read and the scan start after the machine has been idle for a while.
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reads.push_back(readBaseline(msgbase, exportedBlocks));
    scans.push_back(runScan(root));
  }
  std::string log = readText(root + "/merivond.log");
  std::string stats = log.substr(log.rfind("pkt: "));
  std::filesystem::remove_all(root);

  Summary scan = summarize(scans), read = summarize(reads);
  std::vector<double> ratios;
  long peakKb = 0;
  for (int i = 0; i < runs; ++i) {
    ratios.push_back(scans[i].cpu / std::max(reads[i].cpu, 1e-6));
    peakKb = std::max(peakKb, scans[i].maxRssKb);
  }
  double exported = static_cast<double>(exportedBlocks.size());
  std::printf("--- %s (%s)\n", where.c_str(), parent.c_str());
  std::printf("base: %u headers, %zu exported messages, %d areas on %d routes; %d runs\n", kHeaders,
              exportedBlocks.size(), kAreas, kRoutes, runs);
  std::printf("last statistics line: %s", stats.c_str());
  std::printf("              cpu best  (median)     wall best  (median)\n");
  std::printf("merivond S   %8.2f ms (%8.2f)   %8.2f ms (%8.2f)\n", scan.bestCpu * 1e3, scan.medianCpu * 1e3,
              scan.bestWall * 1e3, scan.medianWall * 1e3);
  std::printf("plain read   %8.2f ms (%8.2f)   %8.2f ms (%8.2f)\n", read.bestCpu * 1e3, read.medianCpu * 1e3,
              read.bestWall * 1e3, read.medianWall * 1e3);
  std::printf("headers per second:  %.0f\n", kHeaders / scan.bestCpu);
  std::printf("exported per second: %.0f\n", exported / scan.bestCpu);
  std::printf("peak memory (ru_maxrss): %ld KiB\n", peakKb);
  std::printf(
      "ratio scan / plain read (cpu, best of each): %.2f (target: at most 3); median of the runs' ratios "
      "%.2f\n",
      scan.bestCpu / std::max(read.bestCpu, 1e-6), median(ratios));
  if (fsyncs >= 0) std::printf("fsyncs per scan: %ld\n", fsyncs);
}

}  // namespace

int main(int argc, char** argv) {
  if (mvbench::isMeasurer(argc, argv)) return mvbench::runMeasurer(argc, argv);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  for (auto [where, parent] : {std::pair{"tmpfs", "/dev/shm"}, std::pair{"disk", MV_BUILD_DIR}})
    runCase(where, parent, runs);
  return 0;
}
