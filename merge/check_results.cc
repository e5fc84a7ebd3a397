// merge/check_results.cc: what the check says of the way each result file
// will be written: replaced by a new file, or written in place, and why.
#include <string>

#include "merge/check.h"
#include "textio/platform.h"

namespace nb {

void look_at_result_ways(results_view& v) {
  for (result_place& r : v.files) {
    platform::file_info info;
    char target[platform::max_path];
    const bool found = platform::query_name(r.name, info) == 0 && info.exists && info.regular &&
                       info.writable && platform::link_target(r.name, target, sizeof target) == 0;
    if (found) r.in_place = platform::rename_would_lose(target, info);
    // A result file written in place needs no new file beside it.
    if (r.in_place != platform::keep::none && r.verdict.verdict == open_verdict::no_new_file)
      r.verdict = {};
  }
}

namespace {

const char* why(platform::keep k) {
  switch (k) {
    case platform::keep::links:
      return "it has other names (hard links), which a new file renamed over it would leave "
             "with the old results";
    case platform::keep::owner:
      return "its owner or group is one this user cannot give a new file";
    case platform::keep::folder:
      return "its folder takes no new file from this user";
    case platform::keep::sticky:
      return "its folder has the sticky bit and the file is another user's, so a rename over "
             "it would be refused";
    case platform::keep::none:
      break;
  }
  return "";
}

}  // namespace

void note_result_ways(findings& f, const results_view& v) {
  for (const result_place& r : v.files) {
    if (r.in_place == platform::keep::none) continue;
    f.add(f.add_file(r.name), 0, 0, severity::note, finding_kind::result_way,
          std::string("the merge writes this file in place, not as a new file renamed over it: ") +
              why(r.in_place) +
              "; a program that reads it during the merge may see old and new records mixed, "
              "and a failed merge leaves whole records of its own");
  }
}

}  // namespace nb
