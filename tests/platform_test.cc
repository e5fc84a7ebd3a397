// tests/platform_test.cc: the operating-system seam keeps the same promises
// on every platform: names, identities, new files, writes in order and the
// cut, the rename, the folder's guard that keeps a second run out but lets
// readers in, the one-line
// descriptions, the floating-point environment. Standard C++ only, so the
// same file runs on Linux and, cross-built, under Windows.
#include "textio/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace nb::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary one, removed afterwards.
class folder {
 public:
  folder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("navblend-platform-" + std::to_string(rd()));
    fs::create_directory(path_);
  }
  ~folder() {
    std::error_code ec;
    fs::permissions(path_ / "ro.txt", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;
  std::string name(std::string_view leaf) const { return (path_ / leaf).string(); }

 private:
  fs::path path_;
};

void put_file(const std::string& name, std::string_view text) {
  std::ofstream(name, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string file_text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens or fails the test; the handle is closed by its owner.
struct opened {
  handle h = no_handle;
  opened(const std::string& name, access a) { EXPECT_EQ(open_existing(name.c_str(), a, h), 0); }
  ~opened() {
    if (h != no_handle) close(h);
  }
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
};

TEST(Platform, QueryNameTellsWhatANameIs) {
  folder f;
  put_file(f.name("log.txt"), "1 2 3\n");
  put_file(f.name("ro.txt"), "x");
  fs::permissions(f.name("ro.txt"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directory(f.name("sub"));
  const struct {
    std::string name;
    bool exists, directory, regular, writable;
  } cases[] = {
      {f.name("log.txt"), true, false, true, true},
      {f.name("ro.txt"), true, false, true, false},  // no write permission: read-only
      {f.name("sub"), true, true, false, true},
      {f.name("missing.txt"), false, false, false, true},
      {f.name("no-folder/missing.txt"), false, false, false, true},  // not an error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_info info;
    info.exists = !c.exists;  // must be filled in either way
    ASSERT_EQ(query_name(c.name.c_str(), info), 0);
    EXPECT_EQ(info.exists, c.exists);
    EXPECT_EQ(info.directory, c.directory);
    EXPECT_EQ(info.regular, c.regular);
    if (c.exists) {
      EXPECT_EQ(info.writable, c.writable);
      EXPECT_TRUE(info.id.known);
    }
  }
}

TEST(Platform, OneFileHasOneIdentityWhateverNameReachesIt) {
  folder f;
  put_file(f.name("a.txt"), "a");
  put_file(f.name("b.txt"), "b");
  fs::create_directory(f.name("sub"));
  file_info a, a_again, b;
  ASSERT_EQ(query_name(f.name("a.txt").c_str(), a), 0);
  ASSERT_EQ(query_name(f.name("b.txt").c_str(), b), 0);
  EXPECT_NE(a.id, b.id);
  const opened h(f.name("a.txt"), access::read);
  EXPECT_EQ(identity_of(h.h), a.id);
  ASSERT_EQ(query_name(f.name("sub/../a.txt").c_str(), a_again), 0);
  EXPECT_TRUE(a_again.exists);
  EXPECT_EQ(a_again.id, a.id);
}

// A new result file is made only where nothing is: never over an old
// file, never through a link; a missing folder is the caller's error.
TEST(Platform, CreateNewNeverTouchesWhatIsThere) {
  folder f;
  const std::string old = f.name("old.coo");
  put_file(old, "old content\r\n");
  handle h = no_handle;
  const char* failed = nullptr;
  EXPECT_EQ(create_new(old.c_str(), nullptr, nullptr, h, failed), exists_error);
  EXPECT_EQ(failed, op.create);
  EXPECT_EQ(h, no_handle);
  EXPECT_EQ(file_text(old), "old content\r\n");
  EXPECT_NE(create_new(f.name("no-folder/new.coo").c_str(), nullptr, nullptr, h, failed), 0);
  const std::string made = f.name("new.coo");
  ASSERT_EQ(create_new(made.c_str(), nullptr, nullptr, h, failed), 0);
  std::size_t put = 0;
  EXPECT_EQ(write(h, "ab\r\n", 4, put), 0);
  EXPECT_EQ(sync_file(h), 0);
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(file_text(made), "ab\r\n");
}

// Setting a file's bytes off for the disk is a request that neither fails
// nor changes anything the program sees: the bytes, the writes after it and
// the sync stay as they are, whatever the range.
TEST(Platform, StartingTheWritebackChangesNothingSeen) {
  folder f;
  const std::string made = f.name("new.dif");
  handle h = no_handle;
  const char* failed = nullptr;
  ASSERT_EQ(create_new(made.c_str(), nullptr, nullptr, h, failed), 0);
  std::string written;
  const struct {
    const char* name;
    std::int64_t offset, length;
  } cases[] = {
      {"all written so far", 0, -1},
      {"the last block", -8192, 8192},
      {"nothing", 0, 0},
      {"past the end", 1 << 20, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block(8192, c.name[0]);
    ASSERT_EQ(write_all(h, block.data(), block.size()), 0);
    written += block;
    const auto size = static_cast<std::int64_t>(written.size());
    const std::int64_t offset = c.offset < 0 ? size + c.offset : c.offset;
    EXPECT_EQ(start_writeback(h, offset, c.length < 0 ? size : c.length), 0);
  }
  ASSERT_EQ(write_all(h, "end\r\n", 5), 0);
  EXPECT_EQ(sync_file(h), 0);
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(file_text(made), written + "end\r\n");
}

// Writes go where the file stands, one after the other; the cut happens
// only when asked.
TEST(Platform, WritesInOrderAndTheCut) {
  folder f;
  const std::string name = f.name("navblend.coo");
  put_file(name, std::string(10000, 'o'));
  const opened w(name, access::read_write);
  ASSERT_EQ(device_of(w.h), device_kind::regular);
  std::size_t put = 0;
  ASSERT_EQ(write(w.h, "ab\r\n", 4, put), 0);
  EXPECT_EQ(put, 4u);
  ASSERT_EQ(write(w.h, "cd\r\n", 4, put), 0);
  std::int64_t size = 0;
  bool writable = false;
  ASSERT_EQ(size_of(w.h, size, writable), 0);
  EXPECT_EQ(size, 10000);  // nothing is cut before the end
  EXPECT_TRUE(writable);
  ASSERT_EQ(truncate(w.h, 8), 0);
  ASSERT_EQ(size_of(w.h, size, writable), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(file_text(name), "ab\r\ncd\r\n");
}

// The rename that ends a run: the new file takes the old one's name in one
// step, and (POSIX) a reader that opened the old file keeps reading the old
// bytes.
TEST(Platform, ReplaceFilePutsTheNewFileInPlace) {
  folder f;
  const std::string old = f.name("navblend.dif"), fresh = f.name(".navblend.dif.1.new");
  put_file(old, "old\r\n");
  put_file(fresh, "new\r\n");
#ifndef _WIN32
  {
    const opened reader(old, access::read);
    ASSERT_EQ(replace_file(fresh.c_str(), old.c_str()), 0);
    char buf[16];
    std::size_t got = 0;
    ASSERT_EQ(read(reader.h, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string_view(buf, got), "old\r\n");
  }
#else
  // Windows replaces no file that is open; the rename waits for readers.
  ASSERT_EQ(replace_file(fresh.c_str(), old.c_str()), 0);
#endif
  EXPECT_EQ(file_text(old), "new\r\n");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_NE(replace_file(fresh.c_str(), old.c_str()), 0);  // nothing left to move
  EXPECT_EQ(remove_file(old.c_str()), 0);
  EXPECT_NE(remove_file(old.c_str()), 0);
}

TEST(Platform, ReadsComeInOrderAndEndWithNothing) {
  folder f;
  const std::string name = f.name("oxts.txt");
  put_file(name, "14.0 1 2\r\n14.1 3 4\n");
  const opened r(name, access::read);
  char buf[8];
  std::string all;
  for (;;) {
    std::size_t got = 99;
    ASSERT_EQ(read(r.h, buf, sizeof buf, got), 0);
    if (got == 0) break;
    all.append(buf, got);
  }
  EXPECT_EQ(all, "14.0 1 2\r\n14.1 3 4\n");  // no line end translated
}

// One guard per folder: a second taker is refused until the first lets
// go, and the folder's files stay open to everyone meanwhile.
TEST(Platform, TheFolderGuardKeepsASecondRunOut) {
  folder f;
  const std::string dir = f.name("work");
  fs::create_directory(dir);
  put_file(dir + "/navblend.dif", "old\r\n");
  handle first = no_handle, second = no_handle, third = no_handle;
  ASSERT_EQ(lock_folder(dir.c_str(), first), 0);
  EXPECT_EQ(lock_folder(dir.c_str(), second), lock_held_error);
  EXPECT_EQ(second, no_handle);
  {
    const opened writer(dir + "/navblend.dif", access::read_write);
    std::size_t put = 0;
    EXPECT_EQ(write(writer.h, "new\r\n", 5, put), 0);
  }
  EXPECT_EQ(file_text(dir + "/navblend.dif"), "new\r\n");
  EXPECT_EQ(folder_writable(dir.c_str()), 0);
  EXPECT_EQ(close(first), 0);
  ASSERT_EQ(lock_folder(dir.c_str(), third), 0);
  EXPECT_EQ(close(third), 0);
}

// What the sweep of a folder's left-overs goes by: its names, and whether
// a run holds the file.
TEST(Platform, FoldersListTheirNamesAndLeftOversTheirHold) {
  folder f;
  fs::create_directory(f.name("work"));
  put_file(f.name("work/a.txt"), "a");
  put_file(f.name("work/.b.1.new"), "b");
  std::vector<std::string> names;
  ASSERT_EQ(list_folder(
                f.name("work").c_str(),
                [](void* ctx, const char* name) {
                  static_cast<std::vector<std::string>*>(ctx)->push_back(name);
                },
                &names),
            0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".b.1.new", "a.txt"}));
  EXPECT_NE(list_folder(
                f.name("missing").c_str(), [](void*, const char*) {}, nullptr),
            0);
  // A new file is held until its maker closes it; then it is a left-over.
  const std::string made = f.name("work/.c.1.new");
  handle h = no_handle;
  const char* failed = nullptr;
  ASSERT_EQ(create_new(made.c_str(), nullptr, nullptr, h, failed), 0);
  EXPECT_EQ(remove_unheld(made.c_str()), lock_held_error);
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(remove_unheld(made.c_str()), 0);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_NE(remove_unheld(made.c_str()), 0);
}

// A file with a second name keeps the old bytes under it after a rename:
// such a file is written in place. The folders of a renamed file sync.
TEST(Platform, RenamingOverAFileWithTwoNamesWouldLoseOne) {
  folder f;
  const std::string one = f.name("navblend.coo"), two = f.name("published.coo");
  put_file(one, "old\r\n");
  file_info info;
  ASSERT_EQ(query_name(one.c_str(), info), 0);
  EXPECT_EQ(info.links, 1);
  EXPECT_EQ(rename_would_lose(one.c_str(), info), keep::none);
  fs::create_hard_link(one, two);
  ASSERT_EQ(query_name(one.c_str(), info), 0);
  EXPECT_EQ(info.links, 2);
  EXPECT_EQ(rename_would_lose(one.c_str(), info), keep::links);
  const char* failed = nullptr;
  EXPECT_EQ(sync_folder(f.name("").c_str(), failed), 0);
#ifndef _WIN32
  EXPECT_NE(sync_folder(f.name("missing").c_str(), failed), 0);
  EXPECT_EQ(failed, op.open);
#endif
}

TEST(Platform, AFolderOpensAndShowsAsOne) {
  folder f;
  fs::create_directory(f.name("navblend.coo"));
  const opened r(f.name("navblend.coo"), access::read);
  EXPECT_EQ(device_of(r.h), device_kind::directory);
}

TEST(Platform, RefusalsCarryAOneLineDescription) {
  folder f;
  handle h = no_handle;
  const int missing = open_existing(f.name("missing.txt").c_str(), access::read, h);
  EXPECT_NE(missing, 0);
  EXPECT_EQ(h, no_handle);
  for (int error : {missing, device_full_error, no_memory_error, lock_held_error}) {
    SCOPED_TRACE(error);
    char buf[256];
    const std::string text = describe(error, buf, sizeof buf);
    // The report goes on after it with " (operation, errno=...).".
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(Platform, FloatingPointIsIeeeDoubleWithoutTraps) {
  ASSERT_TRUE(set_float_environment());
  volatile double zero = 0.0, one = 1.0, tiny = DBL_MIN;
  EXPECT_EQ(one / zero, std::numeric_limits<double>::infinity());  // no trap
  EXPECT_NE(zero / zero, zero / zero);                             // NaN, no trap
  EXPECT_EQ(tiny / 4, 0x1p-1024);                                  // subnormals kept
  EXPECT_EQ(tiny * 0x1p-52, std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(one + 0x1p-53, 1.0);            // a tie goes to even
  EXPECT_EQ(one + 0x1.8p-52, 1 + 0x1p-51);  // above it goes up
}

TEST(Platform, InterruptsAreOnlyRecorded) {
  EXPECT_EQ(interrupt_received(), 0);
  catch_interrupts();
#ifndef _WIN32
  // Windows has no signals to raise here: its console events come from the
  // console alone.
  std::raise(SIGINT);
  std::raise(SIGTERM);
  EXPECT_EQ(interrupt_received(), 2);  // the first one counts
#endif
}

}  // namespace
}  // namespace nb::platform
