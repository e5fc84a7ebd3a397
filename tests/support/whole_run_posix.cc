// tests/support/whole_run_posix.cc: the POSIX runner of whole-run rows: stages
// the rows' faults, starts the program and plays the FIFO steps.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/whole_run.h"

namespace nb::test {

namespace {

// A file system of 16 KB. Mounting needs a privilege that not every machine
// grants: without it the row is skipped.
class small_file_system {
 public:
  explicit small_file_system(const std::string& at) : at_(at) {
    if (::mount("navblend-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") ==
        0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~small_file_system() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_;
};

// Links, permissions and the FIFOs, made before the start.
void stage(const posix_setup& p, const scratch_dir& dir, const std::string& run_dir) {
  for (const std::string& name : p.fifos) {
    ASSERT_EQ(::mkfifo((run_dir + "/" + name).c_str(), 0644), 0) << name;
  }
  for (const auto& [name, target] : p.links) {
    ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
  }
  for (const auto& [name, existing] : p.hard_links) {
    ASSERT_EQ(::link(dir.file(existing).c_str(), dir.file(name).c_str()), 0) << name;
  }
  if (!p.read_only.empty()) {
    ASSERT_EQ(::chmod(dir.file(p.read_only).c_str(), 0444), 0) << p.read_only;
  }
  if (!p.fifo.name.empty()) {
    ASSERT_EQ(::mkfifo(dir.file(p.fifo.name).c_str(), 0644), 0) << p.fifo.name;
  }
}

launch launch_of(const whole_run& row, const std::string& run_dir) {
  const posix_setup& p = row.posix;
  launch how{.command = {row.small_build ? NAVBLEND_BIN_SMALL : NAVBLEND_BIN},
             .dir = run_dir,
             .input = row.dialogue,
             .environment = row.environment,
             .file_size_limit = p.file_size_limit,
             .memory_limit = p.memory_limit,
             .ignored = p.ignored};
  how.command.insert(how.command.end(), row.args.begin(), row.args.end());
  if (!row.shell.empty())
    how.command = {"/bin/sh", "-c", "NAVBLEND='" + how.command[0] + "'; " + row.shell};
  if (p.input_closed) how.in = via::closed;
  if (p.output_to != nullptr) {
    how.out = via::path;
    how.out_path = p.output_to;
  }
  if (p.error_closed) how.err = via::closed;
  return how;
}

// Once the program waits at the FIFO: the removal and the renamings, the
// FIFO's bytes, and the signal at its moment. Returns the FIFO's write end
// when it must stay open until the run has ended, else -1.
int play_fifo(const fifo_log& f, const scratch_dir& dir, started_program& p, bool& played) {
  played = false;
  const int fd = open_fifo_for_writing(dir.file(f.name), p);
  if (fd < 0) {
    ADD_FAILURE() << "the run never opened " << f.name;
    return -1;
  }
  if (!f.remove.empty()) {
    EXPECT_EQ(::unlink(dir.file(f.remove).c_str()), 0) << f.remove;
  }
  for (const auto& [from, to] : f.renames) {
    EXPECT_EQ(::rename(dir.file(from).c_str(), dir.file(to).c_str()), 0) << from;
  }
  for (const auto& [name, target] : f.links) {
    EXPECT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
  }
  for (const auto& [name, existing] : f.hard_links) {
    EXPECT_EQ(::link(dir.file(existing).c_str(), dir.file(name).c_str()), 0) << name;
  }
  played = true;
  if (f.signal == 0) {
    EXPECT_TRUE(write_and_close(fd, f.feed)) << "writing " << f.name;
    return -1;
  }
  EXPECT_TRUE(write_all(fd, f.feed)) << "writing " << f.name;
  const pid_t pid = p.pid();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!waits_reading(pid, dir.file(f.name))) {
    if (!p.running() || std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the run never came to wait for more of " << f.name;
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(p.send_signal(f.signal));
  if (!f.rest) return fd;
  EXPECT_TRUE(write_and_close(fd, *f.rest)) << "writing the rest of " << f.name;
  return -1;
}

}  // namespace

run_seen run_row(const whole_run& row, const scratch_dir& dir, const std::string& run_dir) {
  const posix_setup& p = row.posix;
  run_seen seen;
  if (p.memory_limit >= 0 && sanitized) {
    seen.skipped = "the sanitizer's shadow memory needs far more room";
    return seen;
  }
  if (p.small_file_system) {
    if (row.old_dif || row.old_coo) {
      ADD_FAILURE() << "the mount would hide the old result files";
      seen.ran = false;
      return seen;
    }
    auto fs = std::make_shared<small_file_system>(run_dir);
    if (!fs->mounted()) {
      seen.skipped = "cannot mount a small file system here: " + fs->why();
      return seen;
    }
    seen.staged = fs;
  }
  stage(p, dir, run_dir);
  if (testing::Test::HasFatalFailure()) {
    seen.ran = false;
    return seen;
  }
  launch how = launch_of(row, run_dir);
  // /usr/bin/time starts the program from its own small process and reports
  // the program's peak memory; one forked straight from this large test
  // process would count the test's pages too.
  scratch_dir peak;
  const bool measured = row.peak_kib_below > 0 && !sanitized && file_exists("/usr/bin/time");
  if (measured)
    how.command.insert(how.command.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak.file("kib")});
  started_program program(how);
  int held_open = -1;
  if (!p.fifo.name.empty()) {
    bool played = false;
    held_open = play_fifo(p.fifo, dir, program, played);
    if (!played) {
      seen.ran = false;
      return seen;
    }
  }
  seen.streams = program.finish();
  if (held_open >= 0) ::close(held_open);
  seen.out_collected = how.out == via::pipe;
  seen.err_collected = how.err == via::pipe;
  if (measured) seen.peak_kib = std::stol(read_file(peak.file("kib")));
  return seen;
}

}  // namespace nb::test
