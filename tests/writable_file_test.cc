// The buffered file writer: what reaches the file when, what a truncate takes
// back, and that a failed write leaves nothing behind to be written later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/writable_file.h"
#include "tests/support/point.h"

namespace {

constexpr size_t kBuffer = 16;

// The bytes that have reached the file so far.
std::string onDisk(const std::string& path) { return mvtest::readFile(path); }

// A writer of a new file in a directory of its own.
struct NewFile {
  NewFile() { EXPECT_TRUE(file.open(path, mv::File::Mode::kCreate)); }
  mvtest::TempDir dir;
  std::string path = dir.file("f");
  mv::WritableFile file{kBuffer};
};

TEST(WritableFile, WritesEndAtMultiplesOfTheBufferSize) {
  const struct {
    const char* what;
    std::vector<size_t> appends;
    std::vector<size_t> written;  // bytes in the file after each append
  } rows[] = {
      {"small appends wait for a whole buffer", {5, 5, 5, 1, 3}, {0, 0, 0, 16, 16}},
      {"one append across several buffers is written through", {3, 40, 2}, {0, 32, 32}},
      {"an append that ends exactly at a multiple", {32}, {32}},
      {"an append of nothing", {0, 4, 0}, {0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    NewFile f;
    const std::string& path = f.path;
    mv::WritableFile& file = f.file;
    std::string expected;
    for (size_t i = 0; i < row.appends.size(); ++i) {
      std::string bytes(row.appends[i], static_cast<char>('a' + i));
      ASSERT_TRUE(file.append(bytes));
      expected += bytes;
      EXPECT_EQ(onDisk(path), expected.substr(0, row.written[i])) << "after append " << i;
      EXPECT_EQ(file.size(), expected.size());
      EXPECT_EQ(std::string(file.buffered()), expected.substr(file.writtenSize()));
    }
    ASSERT_TRUE(file.close());
    EXPECT_EQ(onDisk(path), expected);
  }
}

TEST(WritableFile, AfterARaggedEndTheNextWriteEndsAtTheNextMultiple) {
  mvtest::TempDir dir;
  std::string path = dir.file("f");
  // An existing file whose last record of 4 bytes was cut short: appends go
  // on over the piece of it.
  mvtest::writeFile(path, "0123456789abxy");
  mv::WritableFile file(kBuffer);
  ASSERT_TRUE(file.open(path, mv::File::Mode::kReadWrite));
  file.resumeAt(12);
  ASSERT_TRUE(file.append(std::string(3, 'c')));
  EXPECT_EQ(onDisk(path), "0123456789abxy");  // 15 bytes: short of the multiple
  ASSERT_TRUE(file.append(std::string(3, 'd')));
  EXPECT_EQ(onDisk(path), "0123456789abcccd");
  ASSERT_TRUE(file.append(std::string(2, 'e')));
  ASSERT_TRUE(file.flush());  // ragged: 20 bytes
  EXPECT_EQ(onDisk(path), "0123456789abcccdddee");
  ASSERT_TRUE(file.append(std::string(20, 'f')));
  EXPECT_EQ(onDisk(path).size(), 32u);
  ASSERT_TRUE(file.close());
  EXPECT_EQ(onDisk(path), "0123456789abcccdddee" + std::string(20, 'f'));
}

TEST(WritableFile, TruncateDropsBufferedBytesOrCutsTheFile) {
  const struct {
    const char* what;
    size_t before;  // bytes appended before the cut
    size_t kept;    // the length cut to
  } rows[] = {
      {"within the buffer", 20, 18},
      {"to where the buffer begins", 20, 16},
      {"into what is written", 40, 10},
      {"to nothing", 40, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    NewFile f;
    const std::string& path = f.path;
    mv::WritableFile& file = f.file;
    ASSERT_TRUE(file.append(std::string(row.before, 'k')));
    ASSERT_TRUE(file.truncate(row.kept));
    EXPECT_EQ(file.size(), row.kept);
    EXPECT_LE(onDisk(path).size(), row.kept);
    // What follows stands where the cut bytes stood.
    ASSERT_TRUE(file.append(std::string(30, 'n')));
    EXPECT_EQ(onDisk(path).size() % kBuffer, 0u);
    ASSERT_TRUE(file.close());
    EXPECT_EQ(onDisk(path), std::string(row.kept, 'k') + std::string(30, 'n'));
  }
}

TEST(WritableFile, AFailedWriteLeavesNothingToWriteLater) {
  mvtest::TempDir dir;
  mvtest::SmallFileSystem small(dir.path(), "size=64k");
  if (!small.mounted()) GTEST_SKIP() << "needs root, to mount a small tmpfs";
  std::string path = dir.file("f");
  mv::WritableFile file(4096);
  ASSERT_TRUE(file.open(path, mv::File::Mode::kCreate));
  ASSERT_TRUE(file.append(std::string(100, 'a')));
  mv::IoResult full = file.append(std::string(1 << 20, 'b'));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.reason(), "No space left on device");
  EXPECT_EQ(file.buffered(), "");
  std::string left = onDisk(path);
  // Closing writes nothing more.
  EXPECT_TRUE(file.close());
  EXPECT_EQ(onDisk(path), left);
}

TEST(WritableFile, AbandonClosesWithoutWritingWhatIsBuffered) {
  mvtest::TempDir dir;
  std::string path = dir.file("f");
  {
    mv::WritableFile file(kBuffer);
    ASSERT_TRUE(file.open(path, mv::File::Mode::kCreate));
    ASSERT_TRUE(file.append(std::string(20, 'a')));
    file.abandon();
    EXPECT_FALSE(file.isOpen());
  }
  {
    // Destroyed unclosed: the same.
    mv::WritableFile file(kBuffer);
    ASSERT_TRUE(file.open(dir.file("g"), mv::File::Mode::kCreate));
    ASSERT_TRUE(file.append(std::string(5, 'a')));
  }
  EXPECT_EQ(onDisk(path), std::string(16, 'a'));
  EXPECT_EQ(onDisk(dir.file("g")), "");
}

}  // namespace
