// tests/support/fixtures.cc: scratch directories, whole files and runs of the real binary.
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace nb::test {

scratch_dir::scratch_dir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer of
  // its own; the made name is what path_ keeps.
  std::string tmpl = (std::filesystem::temp_directory_path() / "navblend-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

// Errors go into ec because a destructor must not throw; a failed removal leaves the directory
// behind without notice.
scratch_dir::~scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  // Opening with ate puts the position at the end, so tellg gives the size without a separate
  // stat.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  EXPECT_TRUE(f.good()) << "cannot read " << path;
  // A regular file in one read: the tests' largest run to 80 MB.
  const std::streamoff size = f.tellg();
  // tellg gives -1 when no position can be reported, as on a failed open or an unseekable stream;
  // then the bytes are copied through rdbuf instead. resize to gcount keeps only the bytes
  // actually read.
  if (size >= 0) {
    std::string s(static_cast<std::size_t>(size), '\0');
    f.seekg(0);
    f.read(s.data(), size);
    s.resize(static_cast<std::size_t>(f.gcount()));
    return s;
  }
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // ASSERT_TRUE returns only from this void helper; the calling test goes on unless it checks for
  // a fatal failure.
  ASSERT_TRUE(f.good()) << "cannot write " << path;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string folder_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Sorting makes the result independent of directory order: entries b and a give "a b".
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, std::string_view input) {
  // The command is the program followed by args in their order.
  launch how{.command = {program}, .dir = dir, .input = std::string(input)};
  how.command.insert(how.command.end(), args.begin(), args.end());
  return run(how);
}

run_result run_navblend(const std::string& dir, std::string_view dialogue) {
  return run_program(NAVBLEND_BIN, {}, dir, dialogue);
}

void copy_example(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(std::string(NAVBLEND_SOURCE_DIR) + "/examples")) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // Both result files are skipped, so each run starts without earlier results.
    if (name == "navblend.dif" || name == "navblend.coo") continue;
    fs::copy_file(e.path(), dir + "/" + name);
  }
}

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s.append(l);
    s.append("\r\n");
  }
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string result_line(double t, double c2, double c3, double c4, double c5, double c6,
                        double c7) {
  char line[80];
  // The field widths add to 1+10+12+13+10+8+8+9 = 71 characters, plus CR LF: the 73-byte record
  // that record_count checks. A value too wide for its field widens the line.
  std::snprintf(line, sizeof line, " %10.7f%12.7f%13.7f%10.3f%8.3f%8.3f%9.3f\r\n", t, c2, c3, c4,
                c5, c6, c7);
  return line;
}

}  // namespace nb::test
