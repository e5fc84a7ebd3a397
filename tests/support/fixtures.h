// tests/support/fixtures.h: scratch directories, whole files and runs of the real binary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb::test {

/// True in the AddressSanitizer build, whose shadow memory rules out small
/// address-space limits and whose speed rules out the largest journeys.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
/// True where the program runs under an emulator (qemu-user), whose own
/// memory a measure or a limit of the program's would take in.
#if defined(NAVBLEND_EMULATED)
constexpr bool emulated = true;
#else
constexpr bool emulated = false;
#endif

/// A fresh temporary directory, removed with everything in it afterwards.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

/// Whole-file helpers; read_file of a missing file fails the test.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
bool file_exists(const std::string& path);
/// Every name in the folder, hidden ones included, sorted and joined by
/// blanks: what a run left beside its result files shows at once.
std::string folder_names(const std::string& dir);
/// The lines of a text, without their LF (a CR before it stays).
std::vector<std::string> lines_of(const std::string& text);
/// A record of a result file as navblend writes it: a blank, the seven
/// fields by column, CR LF.
std::string result_line(double t, double c2, double c3, double c4, double c5, double c6, double c7);

/// What a run of a program left: its two output streams and exit status
/// (-1 when it did not exit normally, e.g. killed by a signal).
struct run_result {
  std::string out;
  std::string err;
  int status = -1;
};

/// Runs `program` with `args` in directory `dir`, feeding `input` on its
/// standard input (closed after it), and collects everything.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, std::string_view input);

/// The navblend binary under test, run in dir with the given dialogue.
run_result run_navblend(const std::string& dir, std::string_view dialogue);

/// Copies the example journey (logs, dialogue; no results) into dir, made if missing.
void copy_example(const std::string& dir);

/// Lines joined with CR LF, each one ended: crlf({"a","b"}) == "a\r\nb\r\n".
std::string crlf(std::initializer_list<std::string_view> lines);

}  // namespace nb::test
