// tests/support/whole_run.cc: the files before a whole run and the one check
// of everything it leaves; the run itself is the platform runner's.
#include "support/whole_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace nb::test {

file_want holding(std::string text) { return {.is = file_is::holding, .text = std::move(text)}; }
file_want whole_records(std::size_t n) { return {.is = file_is::whole_records, .records = n}; }
file_want unchanged() { return {}; }
file_want absent() { return {.is = file_is::absent}; }
file_want a_directory() { return {.is = file_is::directory}; }
file_want link_to(std::string target) { return {.is = file_is::link, .text = std::move(target)}; }
file_want a_fifo() { return {.is = file_is::fifo}; }

namespace {

namespace fs = std::filesystem;

// A line of text for a message: at most 120 characters, control characters
// shown as escapes.
std::string shown(std::string_view line) {
  std::string s;
  for (char ch : line.substr(0, 120)) {
    if (ch == '\r') {
      s += "\\r";
    } else if (ch == '\n') {
      s += "\\n";
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      s += "\\x" + std::string(1, "0123456789abcdef"[ch >> 4]) + "0123456789abcdef"[ch & 15];
    } else {
      s += ch;
    }
  }
  return line.size() > 120 ? s + "..." : s;
}

// The "\n"-ended line of text around byte at.
std::string_view line_at(std::string_view text, std::size_t at) {
  const std::size_t begin = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
  const std::size_t end = text.find('\n', begin);
  return text.substr(begin, end == std::string_view::npos ? end : end + 1 - begin);
}

// Short texts go to EXPECT_EQ, which shows both whole; long ones (a result
// file, a report holding a 10 MB record) only where they first differ.
void expect_text(std::string_view what, const std::string& got, const std::string& want) {
  if (got == want) return;
  if (got.size() + want.size() < 8192) {
    EXPECT_EQ(got, want) << what;
    return;
  }
  const std::size_t at =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  ADD_FAILURE() << what << ": " << got.size() << " bytes, expected " << want.size()
                << "; they first differ at byte " << at << ", line "
                << std::count(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1
                << "\n  got:      " << shown(line_at(got, at))
                << "\n  expected: " << shown(line_at(want, at));
}

// What a path is, for messages.
std::string what_is(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return "missing";
  if (fs::is_symlink(st)) return "a link to " + fs::read_symlink(p, ec).string();
  if (fs::is_directory(st)) return "a directory";
  if (fs::is_regular_file(st))
    return "a file of " + std::to_string(fs::file_size(p, ec)) + " bytes";
  if (fs::is_fifo(st)) return "a FIFO";
  return "neither file, directory nor link";
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// One path against what the row wants of it; before: its bytes before the
// run, nullopt when it did not exist.
void expect_path(const std::string& name, const std::string& path, const file_want& want,
                 const std::optional<std::string>& before) {
  const std::string is = what_is(path);
  switch (want.is) {
    case file_is::unchanged:
      if (!before) {
        EXPECT_EQ(is, "missing") << name << " was not there before the run";
        return;
      }
      if (!is_regular(path)) {
        ADD_FAILURE() << name << " must be the file it was before the run; it is " << is;
        return;
      }
      expect_text(name + " must be as it was before the run", read_file(path), *before);
      return;
    case file_is::absent:
      EXPECT_EQ(is, "missing") << name;
      return;
    case file_is::holding:
      if (!is_regular(path)) {
        ADD_FAILURE() << name << " must be a file; it is " << is;
        return;
      }
      expect_text(name, read_file(path), dos(want.text));
      return;
    case file_is::whole_records: {
      if (!is_regular(path)) {
        ADD_FAILURE() << name << " must be a file; it is " << is;
        return;
      }
      const std::optional<std::size_t> n = record_count(read_file(path));
      EXPECT_TRUE(n == want.records)
          << name << " must be " << want.records << " whole records; it is " << is
          << (n ? ", " + std::to_string(*n) + " whole records" : ", not only whole records");
      return;
    }
    case file_is::directory:
      EXPECT_EQ(is, "a directory") << name;
      return;
    case file_is::link:
      EXPECT_EQ(is, "a link to " + want.text) << name;
      return;
    case file_is::fifo:
      EXPECT_EQ(is, "a FIFO") << name;
      return;
  }
}

// The marks a row carries are what a runner for another platform goes by:
// a row that needs POSIX must say so.
void expect_marks(const whole_run& row) {
  const posix_setup& p = row.posix;
  const bool needs_posix =
      !p.links.empty() || !p.hard_links.empty() || !p.read_only.empty() || p.input_closed ||
      p.output_to != nullptr || p.error_closed || p.file_size_limit >= 0 || p.memory_limit >= 0 ||
      p.small_file_system || p.read_only_file_system || !p.fifo.name.empty() || !p.fifos.empty() ||
      !p.ignored.empty() || !p.failing_sync.empty() || !p.failing_writeback.empty() || row.killed ||
      !p.attributes.empty() || !p.acls.empty() || !p.modes.empty() || !p.owners.empty() ||
      p.folder_mode >= 0 || p.run_as >= 0 || !row.shell.empty() ||
      row.dialogue.find("/dev/") != std::string::npos ||
      row.dialogue.find("/proc/") != std::string::npos;
  EXPECT_TRUE(!needs_posix || row.posix_only) << "the row needs POSIX: mark it .posix_only = true";
  EXPECT_TRUE(row.out.empty() || row.out_lines.empty()) << "give .out or .out_lines, not both";
}

// Each line must be a whole CR LF line of the output.
void expect_lines(const std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string whole = "\r\n" + line + "\r\n";
    const bool first = out.starts_with(line + "\r\n");
    EXPECT_TRUE(first || out.find(whole) != std::string::npos)
        << "standard output holds no line \"" << line << "\":\n"
        << out.substr(0, 4096);
  }
}

void put_files(const whole_run& row, const scratch_dir& dir, const std::string& run_dir) {
  for (const auto& [name, log] : {std::pair{"oxts.txt", &row.oxts}, std::pair{"egi.txt", &row.egi}})
    if (*log) write_file(dir.file(name), **log);
  for (const auto& [name, bytes] : row.more_files) write_file(dir.file(name), bytes);
  for (const std::string& name : row.dirs) fs::create_directories(dir.file(name));
  if (!row.run_in.empty()) fs::create_directories(run_dir);
  const std::string results_dir = row.results_in.empty() ? run_dir : dir.file(row.results_in);
  fs::create_directories(results_dir);
  for (const auto& [name, old] :
       {std::pair{"navblend.dif", &row.old_dif}, std::pair{"navblend.coo", &row.old_coo}})
    if (*old) write_file(results_dir + "/" + name, **old);
}

// The logs and the other files made before the run are only ever read; a
// file the row's FIFO step removes must be gone.
void expect_inputs_kept(const whole_run& row, const scratch_dir& dir) {
  auto expect_kept = [&](const std::string& name, const std::optional<std::string>& bytes) {
    if (!bytes) return;
    const bool removed = name == row.posix.fifo.remove;
    expect_path(name, dir.file(name), removed ? absent() : unchanged(), bytes);
  };
  expect_kept("oxts.txt", row.oxts);
  expect_kept("egi.txt", row.egi);
  for (const auto& [name, bytes] : row.more_files) expect_kept(name, bytes);
}

// A new result file that a killed run leaves: ".navblend.dif.PID.new".
bool left_by_a_killed_run(const std::string& name) {
  for (const char* result : {".navblend.dif.", ".navblend.coo."})
    if (name.starts_with(result) && name.ends_with(".new") &&
        name.size() > std::string_view(result).size() + 4)
      return true;
  return false;
}

// Every name in the run's folder after the run must have been there before
// it, be a result file, or come from the row's own setup.
// Returns how many new files of a killed run it found.
int expect_nothing_else(const whole_run& row, const std::string& run_dir,
                        const std::vector<std::string>& before) {
  std::vector<std::string> allowed = before;
  allowed.insert(allowed.end(), {"navblend.dif", "navblend.coo"});
  const posix_setup& p = row.posix;
  for (const auto* pairs : {&p.links, &p.hard_links, &p.fifo.links, &p.fifo.hard_links})
    for (const auto& [name, other] : *pairs) allowed.push_back(name);
  for (const auto& [from, to] : p.fifo.renames) allowed.push_back(to);
  allowed.push_back(p.fifo.name);
  allowed.insert(allowed.end(), p.fifos.begin(), p.fifos.end());
  for (const auto& [name, text] : row.made) allowed.push_back(name);
  std::error_code ec;
  int left = 0;
  for (const auto& e : fs::directory_iterator(run_dir, ec)) {
    const std::string name = e.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
    if (row.killed && left_by_a_killed_run(name)) {
      ++left;
      continue;
    }
    ADD_FAILURE() << "the run left " << name << " in its folder";
  }
  return left;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  return names;
}

// After a killed run: the next run in the folder, with the journey's
// dialogue (egi.txt and oxts.txt), merges as usual, each result file whole
// records, and leaves nothing of the killed one.
void expect_next_run_sweeps(const whole_run& row, const scratch_dir& dir,
                            const std::string& run_dir, const std::vector<std::string>& before) {
  SCOPED_TRACE("the run after it");
  const whole_run next{.name = row.name + ", then a run of the journey"};
  const run_seen seen = run_row(next, dir, run_dir);
  if (!seen.ran) return;
  EXPECT_EQ(seen.streams.status, 0) << seen.streams.err;
  EXPECT_EQ(seen.streams.err, "");
  for (const char* name : {"navblend.dif", "navblend.coo"}) {
    EXPECT_TRUE(is_regular(run_dir + "/" + name) &&
                record_count(read_file(run_dir + "/" + name)).has_value())
        << name << " must be whole records; it is " << what_is(run_dir + "/" + name);
  }
  whole_run swept = row;
  swept.killed = false;
  expect_nothing_else(swept, run_dir, before);
}

// The row's run and every check of it; what kept it from running on this
// platform, or "" when it ran.
std::string run_and_check(const whole_run& row) {
  SCOPED_TRACE(row.name);
  expect_marks(row);
  scratch_dir dir;
  const std::string run_dir = row.run_in.empty() ? dir.path() : dir.file(row.run_in);
  put_files(row, dir, run_dir);
  if (testing::Test::HasFatalFailure()) return {};
  const std::vector<std::string> before = names_in(run_dir);
  const run_seen seen = run_row(row, dir, run_dir);
  if (!seen.skipped.empty()) return seen.skipped;
  if (!seen.ran) return {};
  const run_result& r = seen.streams;
  EXPECT_EQ(r.status, row.status);
  if (!seen.out_collected) {
    EXPECT_EQ(row.out, "") << "the row's standard output goes elsewhere: nothing to compare";
  } else if (row.out_lines.empty()) {
    expect_text("standard output", r.out, dos(row.out));
  } else {
    expect_lines(r.out, row.out_lines);
  }
  if (!seen.err_collected) {
    EXPECT_EQ(row.err, "") << "the row's standard error goes elsewhere: nothing to compare";
  } else {
    // The folder where a missing log was looked for is the scratch one;
    // navblend.exe under wine names it as Windows does ("Z:\\tmp\\...").
    std::string err = mark_locations(r.err);
    auto mark_folder = [&err](const std::string& path, const char* mark) {
      std::string windows = "Z:" + path;
      std::replace(windows.begin(), windows.end(), '/', '\\');
      for (const std::string& spelling : {path, windows})
        for (std::size_t at; (at = err.find(spelling)) != std::string::npos;)
          err.replace(at, spelling.size(), mark);
    };
    mark_folder(run_dir, "@dir");
    mark_folder(dir.path(), "@scratch");
    expect_text("standard error", err, dos(row.err));
  }
  const std::string results_dir = row.results_in.empty() ? run_dir : dir.file(row.results_in);
  expect_path("navblend.dif", results_dir + "/navblend.dif", row.dif, row.old_dif);
  expect_path("navblend.coo", results_dir + "/navblend.coo", row.coo, row.old_coo);
  if (results_dir != run_dir) {
    for (const char* name : {"navblend.dif", "navblend.coo"})
      expect_path(std::string(name) + " in the working directory", run_dir + "/" + name, absent(),
                  std::nullopt);
  }
  expect_inputs_kept(row, dir);
  for (const auto& [name, text] : row.made) {
    if (is_regular(run_dir + "/" + name))
      expect_text(name, read_file(run_dir + "/" + name), text);
    else
      ADD_FAILURE() << name << " must be a file; it is " << what_is(run_dir + "/" + name);
  }
  const int left = expect_nothing_else(row, run_dir, before);
  if (row.killed) {
    // Both new files were made at the opens, before the kill.
    EXPECT_EQ(left, 2) << "new files left by the killed run";
    expect_next_run_sweeps(row, dir, run_dir, before);
  }
  if (row.peak_kib_below > 0 && seen.peak_kib) {
    testing::Test::RecordProperty("peak_memory_kib", std::to_string(*seen.peak_kib));
    EXPECT_LT(*seen.peak_kib, row.peak_kib_below) << "peak resident memory in KiB";
  }
  return {};
}

}  // namespace

void check_run(const whole_run& row) {
  const std::string skipped = run_and_check(row);
  if (!skipped.empty()) GTEST_SKIP() << row.name << ": " << skipped;
}

void check_rows(std::span<const whole_run> rows) {
  std::size_t ran = 0;
  std::string not_run;
  for (const whole_run& row : rows) {
    const std::string skipped = run_and_check(row);
    if (skipped.empty()) {
      ++ran;
      continue;
    }
    not_run += "\n  could not run here: " + row.name + " (" + skipped + ")";
  }
  const std::string summary =
      std::to_string(ran) + " of " + std::to_string(rows.size()) + " rows ran" + not_run;
  testing::Test::RecordProperty("rows_ran", static_cast<int>(ran));
  testing::Test::RecordProperty("rows", static_cast<int>(rows.size()));
  if (ran == 0 && !rows.empty()) GTEST_SKIP() << summary;
  std::printf("%s\n", summary.c_str());
}

}  // namespace nb::test
