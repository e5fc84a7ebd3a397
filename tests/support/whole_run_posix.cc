// tests/support/whole_run_posix.cc: the POSIX runner of whole-run rows: stages
// the rows' faults, starts the program and plays the FIFO steps.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/whole_run.h"

namespace nb::test {

namespace {

// A file system of 16 KB, empty; read-only, it takes no file at all.
// Mounting needs a privilege that not every machine grants: without it the
// row is skipped.
class small_file_system {
 public:
  small_file_system(const std::string& at, bool read_only) : at_(at) {
    if (::mount("navblend-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") !=
        0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (read_only && ::mount(nullptr, at.c_str(), nullptr,
                             MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
      why_ = std::strerror(errno);
      ::umount2(at_.c_str(), MNT_DETACH);
      mounted_ = false;
    }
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

// What a row gives its files besides their bytes, as read back: each
// attribute's value, each ACL'd file's whole ACL, each file's mode and owner.
struct carried {
  std::vector<std::string> values;
  std::vector<std::string> acls;
  std::vector<std::pair<unsigned, std::pair<long, long>>> modes_owners;
};

std::string attribute_of(const std::string& path, const char* name) {
  char value[65536];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value, n);
}

carried read_carried(const posix_setup& p, const std::string& run_dir) {
  carried c;
  for (const attribute& a : p.attributes)
    c.values.push_back(attribute_of(run_dir + "/" + a.file, a.name.c_str()));
  for (const auto& [file, entry] : p.acls)
    c.acls.push_back(attribute_of(run_dir + "/" + file, "system.posix_acl_access"));
  auto stat_of = [&](const std::string& file) {
    struct stat st {};
    ::stat((run_dir + "/" + file).c_str(), &st);
    return std::pair{static_cast<unsigned>(st.st_mode & 07777),
                     std::pair{static_cast<long>(st.st_uid), static_cast<long>(st.st_gid)}};
  };
  for (const auto& [file, mode] : p.modes) c.modes_owners.push_back(stat_of(file));
  for (const auto& [file, owner] : p.owners) c.modes_owners.push_back(stat_of(file));
  return c;
}

// Gives the files what the row says they carry; why it cannot here, or "".
std::string give_carried(const posix_setup& p, const std::string& run_dir) {
  for (const attribute& a : p.attributes)
    if (::setxattr((run_dir + "/" + a.file).c_str(), a.name.c_str(), a.value.data(), a.value.size(),
                   0) != 0)
      return "no extended attribute here: " + std::string(std::strerror(errno));
  for (const auto& [file, entry] : p.acls) {
    if (!file_exists("/usr/bin/setfacl")) return "no setfacl (apt-get install acl)";
    const std::string command = "setfacl -m '" + entry + "' '" + run_dir + "/" + file + "'";
    if (std::system(command.c_str()) != 0) return "no ACL here: " + command + " failed";
  }
  for (const auto& [file, mode] : p.modes)
    if (::chmod((run_dir + "/" + file).c_str(), mode) != 0) return std::strerror(errno);
  for (const auto& [file, owner] : p.owners)
    if (::chown((run_dir + "/" + file).c_str(), static_cast<uid_t>(owner.first),
                static_cast<gid_t>(owner.second)) != 0)
      return "cannot give a file away: " + std::string(std::strerror(errno));
  return {};
}

// After the run: everything given is read back as it was given.
void expect_carried(const posix_setup& p, const std::string& run_dir, const carried& before) {
  const carried after = read_carried(p, run_dir);
  for (std::size_t k = 0; k < p.attributes.size(); ++k)
    EXPECT_EQ(after.values[k], p.attributes[k].value)
        << p.attributes[k].file << "'s attribute " << p.attributes[k].name;
  for (std::size_t k = 0; k < p.acls.size(); ++k)
    EXPECT_TRUE(after.acls[k] == before.acls[k]) << p.acls[k].first << "'s ACL changed";
  for (std::size_t k = 0; k < p.modes.size(); ++k)
    EXPECT_EQ(after.modes_owners[k].first, p.modes[k].second) << p.modes[k].first << "'s mode";
  for (std::size_t k = 0; k < p.owners.size(); ++k)
    EXPECT_EQ(after.modes_owners[p.modes.size() + k].second, p.owners[k].second)
        << p.owners[k].first << "'s owner and group";
}

#if defined(NAVBLEND_FAILING_SYNC)
// Whether the program at path names a dynamic loader (a preload reaches
// only such a program).
bool loaded_dynamically(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr head{};
  if (!in.read(reinterpret_cast<char*>(&head), sizeof head) ||
      std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 || head.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  for (int k = 0; k < head.e_phnum; ++k) {
    Elf64_Phdr part{};
    in.seekg(static_cast<std::streamoff>(head.e_phoff + k * std::size_t{head.e_phentsize}));
    if (!in.read(reinterpret_cast<char*>(&part), sizeof part)) return false;
    if (part.p_type == PT_INTERP) return true;
  }
  return false;
}
#endif

bool fails_to_disk(const posix_setup& p) {
  return !p.failing_sync.empty() || !p.failing_writeback.empty();
}

// Why the row's failing syncs cannot be staged here, or "".
std::string cannot_fail_syncs([[maybe_unused]] const std::string& program) {
#if defined(NAVBLEND_FAILING_SYNC)
  if (!loaded_dynamically(program))
    return "the program is linked statically: no preload reaches it";
  return {};
#else
  return "no library to preload on this system";
#endif
}

// "NAME=" followed by a list of the new files' name prefixes
// (".navblend.coo." for navblend.coo), as the preloaded library reads it.
std::string fresh_prefixes(const char* name, const std::vector<std::string>& results) {
  std::string s = std::string(name) + "=";
  const char* separator = "";
  for (const std::string& r : results) {
    s += separator + ("." + r + ".");
    separator = ":";
  }
  return s;
}

// The row's environment with the library preloaded. The sanitizers'
// runtime insists on coming first among the libraries; this one takes
// nothing of it, so the check is turned off.
std::vector<std::string> failing_environment(const whole_run& row) {
  std::vector<std::string> env;
  if (row.environment) {
    env = *row.environment;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  std::string preload = "LD_PRELOAD=";
  std::string asan = "ASAN_OPTIONS=";
#if defined(NAVBLEND_FAILING_SYNC)
  preload += NAVBLEND_FAILING_SYNC;
#endif
  std::erase_if(env, [&](const std::string& v) {
    if (v.starts_with("LD_PRELOAD=")) preload += ":" + v.substr(11);
    if (v.starts_with("ASAN_OPTIONS=")) asan += v.substr(13) + ":";
    return v.starts_with("LD_PRELOAD=") || v.starts_with("ASAN_OPTIONS=") ||
           v.starts_with("NAVBLEND_FAILING_");
  });
  env.push_back(preload);
  if (sanitized) env.push_back(asan + "verify_asan_link_order=0");
  env.push_back(fresh_prefixes("NAVBLEND_FAILING_FSYNC", row.posix.failing_sync));
  env.push_back(fresh_prefixes("NAVBLEND_FAILING_WRITEBACK", row.posix.failing_writeback));
  return env;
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
  if (fails_to_disk(p)) how.environment = failing_environment(row);
  if (p.run_as >= 0)
    how.command.insert(how.command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + std::to_string(p.run_as),
                        "--regid=" + std::to_string(p.run_as), "--clear-groups"});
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
  if (p.memory_limit >= 0 && emulated) {
    seen.skipped = "the limit would bind the emulator, not the program";
    return seen;
  }
  if (fails_to_disk(p) && emulated) {
    seen.skipped = "a preloaded library would reach the emulator, not the program";
    return seen;
  }
  if (p.run_as >= 0 && (::geteuid() != 0 || !file_exists("/usr/bin/setpriv"))) {
    seen.skipped = "running as another user needs root and setpriv";
    return seen;
  }
  if (p.small_file_system || p.read_only_file_system) {
    if (p.read_only_file_system && (row.old_dif || row.old_coo)) {
      ADD_FAILURE() << "the read-only mount would hide the old result files";
      seen.ran = false;
      return seen;
    }
    auto fs = std::make_shared<small_file_system>(run_dir, p.read_only_file_system);
    if (!fs->mounted()) {
      seen.skipped = "cannot mount a small file system here: " + fs->why();
      return seen;
    }
    seen.staged = fs;
    // The old result files go onto it, taking its room.
    for (const auto& [name, old] :
         {std::pair{"navblend.dif", &row.old_dif}, std::pair{"navblend.coo", &row.old_coo}})
      if (*old) write_file(run_dir + "/" + name, **old);
  }
  if (fails_to_disk(p)) {
    seen.skipped = cannot_fail_syncs(row.small_build ? NAVBLEND_BIN_SMALL : NAVBLEND_BIN);
    if (!seen.skipped.empty()) return seen;
  }
  stage(p, dir, run_dir);
  if (testing::Test::HasFatalFailure()) {
    seen.ran = false;
    return seen;
  }
  seen.skipped = give_carried(p, run_dir);
  if (!seen.skipped.empty()) return seen;
  const carried before = read_carried(p, run_dir);
  if (p.folder_mode >= 0) ::chmod(run_dir.c_str(), static_cast<mode_t>(p.folder_mode));
  launch how = launch_of(row, run_dir);
  // /usr/bin/time starts the program from its own small process and reports
  // the program's peak memory; one forked straight from this large test
  // process would count the test's pages too.
  scratch_dir peak;
  const bool measured =
      row.peak_kib_below > 0 && !sanitized && !emulated && file_exists("/usr/bin/time");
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
  if (p.folder_mode >= 0) ::chmod(run_dir.c_str(), 0700);
  expect_carried(p, run_dir, before);
  seen.out_collected = how.out == via::pipe;
  seen.err_collected = how.err == via::pipe;
  if (measured) seen.peak_kib = std::stol(read_file(peak.file("kib")));
  return seen;
}

}  // namespace nb::test
