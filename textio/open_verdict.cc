// textio/open_verdict.cc: what the open of a log or of a result file meets.
#include "textio/open_verdict.h"

#include <charconv>
#include <initializer_list>

#include "textio/report.h"

namespace nb {

namespace {

// Bounded writer: never past size.
struct words_out {
  char* out;
  std::size_t size;
  std::size_t n = 0;

  void put(std::string_view s) {
    for (char c : s) {
      if (n == size) return;
      out[n++] = c;
    }
  }
  void put_all(std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) put(p);
  }
};

// Three bytes that a terminal, a file viewer and most editors show as
// nothing: a name that holds them reads as the name without.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

void put_name(words_out& w, std::string_view name) {
  for (std::size_t at; (at = name.find(byte_order_mark)) != std::string_view::npos;) {
    w.put(name.substr(0, at));
    w.put("\\xEF\\xBB\\xBF");
    name.remove_prefix(at + byte_order_mark.size());
  }
  w.put(name);
}

// The result file among results that the open file h is, or null.
const char* result_file_of(const platform::file_id& id, std::span<const char* const> results) {
  if (!id.known) return nullptr;
  for (const char* name : results) {
    platform::file_info info;
    if (platform::query_name(name, info) == 0 && info.exists && info.id == id) return name;
  }
  return nullptr;
}

}  // namespace

open_judgement look_up_log(const char* name) {
  open_judgement j;
  // As the open: a lookup that fails counts as a missing file.
  platform::query_name(name, j.info);
  if (!j.info.exists)
    j.verdict = open_verdict::missing;
  else if (j.info.directory)
    j.verdict = open_verdict::directory;
  return j;
}

open_judgement judge_log(const char* name, std::span<const char* const> results, bool keep) {
  open_judgement j = look_up_log(name);
  if (j.verdict != open_verdict::fine) return j;
  platform::handle h = platform::no_handle;
  if (int err = platform::open_existing(name, platform::access::read, h)) {
    j.verdict = open_verdict::unreadable;
    j.os_errno = err;
    return j;
  }
  j.result_file = result_file_of(platform::identity_of(h), results);
  if (keep)
    j.kept = h;
  else
    platform::close(h);
  return j;
}

open_judgement judge_result(const char* name) {
  open_judgement j;
  platform::query_name(name, j.info);
  if (j.info.exists && j.info.directory) {
    j.verdict = open_verdict::directory;
    return j;
  }
  if (j.info.exists && j.info.regular && !j.info.writable) {
    j.verdict = open_verdict::read_only;
    return j;
  }
  // A result file is written as a new file in its folder, the working one.
  if (int err = platform::folder_writable("")) {
    j.verdict = open_verdict::no_new_file;
    j.os_errno = err;
  }
  return j;
}

std::size_t compose_verdict_words(const open_judgement& j, std::string_view folder, char* out,
                                  std::size_t size) {
  words_out w{out, size};
  char desc[256];
  switch (j.verdict) {
    case open_verdict::fine:
      break;
    case open_verdict::missing:
      w.put_all({"no such file; looked for in ", folder});
      break;
    case open_verdict::directory:
      w.put_all({"a folder, not a file; looked for in ", folder});
      break;
    case open_verdict::unreadable:
      w.put_all({"the file cannot be read (", platform::describe(j.os_errno, desc, sizeof desc),
                 "); make it readable, or name another"});
      break;
    case open_verdict::read_only: {
      char status[8];
      const char* end = std::to_chars(status, status + sizeof status, exit_status::failed_io).ptr;
      w.put_all({"the file is marked read-only: the merge keeps it as it is and fails with status ",
                 {status, static_cast<std::size_t>(end - status)},
                 "; make it writable or move it away"});
    } break;
    case open_verdict::no_new_file:
      w.put_all({"the working folder takes no new file (",
                 platform::describe(j.os_errno, desc, sizeof desc),
                 "): the merge writes each result file as a new file beside the old one and "
                 "fails; run it in a folder you may write to"});
      break;
  }
  return w.n;
}

std::size_t compose_verdict_line(const open_judgement& j, int unit, std::string_view name,
                                 std::string_view folder, char* out, std::size_t size) {
  if (j.verdict == open_verdict::fine) return 0;
  words_out w{out, size};
  char num[16];
  const char* end = std::to_chars(num, num + sizeof num, unit).ptr;
  w.put_all({"navblend: unit ", std::string_view(num, static_cast<std::size_t>(end - num)), ", "});
  put_name(w, name);
  w.put(": ");
  w.n += compose_verdict_words(j, folder, out + w.n, size - w.n);
  return w.n;
}

}  // namespace nb
