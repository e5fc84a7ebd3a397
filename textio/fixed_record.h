// textio/fixed_record.h: records of a format known when the program is
// built, laid out by a walk unrolled at build time.
//
// Contract. Takes a format of literals and short fields only (fixed_plan::
// valid; any other format does not compile) and one record's values, in
// the order the format takes them. Hands back the record as
// write_formatted would write it, byte for byte, laid straight into the
// unit's block. A record the SIMD path declines is laid again one field
// after another; one with a value a short field declines (see
// short_field.h) goes whole to the general path, write_formatted, and so
// does every record of the reference build.
//
// Technique: the format is walked once at build time (fixed_plan) into
// steps of known places, and consecutive fields into groups that are laid
// out together (a lookup group, four or two fields in SIMD registers, or
// one alone); the record's width and places come from the format, which
// the caller owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

#include "textio/decimal.h"
#include "textio/format.h"
#include "textio/record_text.h"
#include "textio/records.h"
#include "textio/short_field.h"
#include "textio/unit.h"

namespace nb {

/// One step of a record whose format is known when the program is built: a
/// literal, or a short field taking one value.
struct fixed_step {
  bool literal = false;
  std::size_t at = 0;  // where it starts in the record
  std::string_view text;
  int w = 0, d = 0;
  std::size_t item = 0;  // the value it takes
};

/// Fields laid out together: up to eight (render_lookup_group), up to four
/// (render_short_quad), up to two (render_short_pair), or one through
/// render_short_field.
enum class group_kind { single, pair, quad, lookup };
struct fixed_group {
  group_kind kind = group_kind::single;
  std::size_t count = 0;
  std::array<std::size_t, 8> steps{};  // past count, the last one again
};

/// The steps of a format of literals and short fields only, one record
/// long: a repeated field is one step per value.
template <const auto& format>
struct fixed_plan {
  static constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const edit& e : format)
      n += e.kind == edit_kind::fixed_field ? static_cast<std::size_t>(e.r) : 1;
    return n;
  }();
  static constexpr auto steps = [] {
    std::array<fixed_step, count> s{};
    std::size_t k = 0, at = 0, item = 0;
    for (const edit& e : format) {
      if (e.kind == edit_kind::literal) {
        s[k++] = {true, at, e.text, 0, 0, 0};
        at += e.text.size();
        continue;
      }
      for (int r = 0; r < e.r; ++r) {
        s[k++] = {false, at, {}, e.w, e.d, item++};
        at += static_cast<std::size_t>(e.w);
      }
    }
    return s;
  }();
  static constexpr std::size_t length = [] {
    std::size_t at = 0;
    for (const fixed_step& s : steps)
      at += s.literal ? s.text.size() : static_cast<std::size_t>(s.w);
    return at;
  }();
  static constexpr std::size_t values = [] {
    std::size_t n = 0;
    for (const fixed_step& s : steps) n += !s.literal;
    return n;
  }();
  // The fields in groups laid out together, in order: consecutive fields
  // of the kind a group takes, as many as it takes; a field no group takes
  // alone.
  static constexpr auto grouping = [] {
    std::array<fixed_group, count> g{};
    std::size_t n = 0;
    fixed_group open{};
    auto close = [&] {
      if (open.count == 0) return;
      for (std::size_t k = open.count; k < 8; ++k) open.steps[k] = open.steps[open.count - 1];
      g[n++] = open;
      open = {};
    };
    for (std::size_t i = 0; i < count; ++i) {
      const fixed_step& s = steps[i];
      if (s.literal) continue;
      const group_kind kind = is_lookup_field(s.w, s.d)   ? group_kind::lookup
                              : is_quad_field(s.w, s.d)   ? group_kind::quad
                              : is_paired_field(s.w, s.d) ? group_kind::pair
                                                          : group_kind::single;
      if (open.count > 0 && open.kind != kind) close();
      open.kind = kind;
      open.steps[open.count++] = i;
      const std::size_t room = kind == group_kind::lookup ? 8
                               : kind == group_kind::quad ? 4
                               : kind == group_kind::pair ? 2
                                                          : 1;
      if (open.count == room) close();
    }
    close();
    return std::pair{g, n};
  }();
  static constexpr std::size_t group_count = grouping.second;
  static constexpr auto groups = grouping.first;
  static constexpr bool valid = [] {
    for (const edit& e : format) {
      if (e.kind == edit_kind::literal) continue;
      if (e.kind != edit_kind::fixed_field || e.r < 1 || !is_short_field(e.w, e.d)) return false;
    }
    return true;
  }();
};

/// One group of a record's fields into out. simd_only: only what the
/// vector lanes take, false for the rest, with no call to a fallback.
template <const auto& format, std::size_t g, bool simd_only>
[[gnu::always_inline]] inline bool lay_group(const double* values, char* out) {
  using plan = fixed_plan<format>;
  constexpr fixed_group group = plan::groups[g];
  constexpr fixed_step a = plan::steps[group.steps[0]];
  constexpr fixed_step b = plan::steps[group.steps[1]];
  if constexpr (group.kind == group_kind::single) {
    return render_short_field<a.d>(values[a.item], a.w, out + a.at);
  } else if constexpr (group.kind == group_kind::pair) {
    return render_short_pair<a.w, a.d, b.w, b.d, group.count == 1, simd_only>(
        values[a.item], values[b.item], out + a.at, out + b.at);
  } else if constexpr (group.kind == group_kind::quad) {
    constexpr fixed_step c = plan::steps[group.steps[2]];
    constexpr fixed_step d = plan::steps[group.steps[3]];
    return render_short_quad<a.w, a.d, b.w, b.d, c.w, c.d, d.w, d.d, group.count, simd_only>(
        values[a.item], values[b.item], values[c.item], values[d.item], out + a.at, out + b.at,
        out + c.at, out + d.at);
  } else {
    return [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
      return render_lookup_group<
          simd_only,
          lookup_field<plan::steps[group.steps[k]].w, plan::steps[group.steps[k]].d,
                       plan::steps[group.steps[k]].at, plan::steps[group.steps[k]].item>...>(values,
                                                                                             out);
    }
    (std::make_index_sequence<group.count>{});
  }
}

/// The literals of a record into out.
template <const auto& format>
[[gnu::always_inline]] inline void lay_literals(char* out) {
  using plan = fixed_plan<format>;
  [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
    auto step = [&]<std::size_t i>(std::integral_constant<std::size_t, i>)
        __attribute__((always_inline)) {
      constexpr fixed_step s = plan::steps[i];
      if constexpr (s.literal) std::memcpy(out + s.at, s.text.data(), s.text.size());
    };
    (step(std::integral_constant<std::size_t, k>{}), ...);
  }
  (std::make_index_sequence<plan::count>{});
}

/// Pure core of write_fixed_record: the record into out (room for its
/// length and field_slack more), false when a value is not short.
/// simd_only: false as well for a value the vector lanes do not take, the
/// record then partly laid.
template <const auto& format, bool simd_only = false>
[[gnu::always_inline]] inline bool build_fixed_record(const double* values, char* out) {
  using plan = fixed_plan<format>;
  static_assert(plan::valid, "only literals and short Fw.d fields can be laid out in advance");
  // Every field, left to right: each may scribble past its end, on the
  // places of what follows, which are laid afterwards. So the literals
  // come last.
  const bool laid = [&]<std::size_t... g>(std::index_sequence<g...>)
      __attribute__((always_inline)) {
    return (lay_group<format, g, simd_only>(values, out) && ...);
  }
  (std::make_index_sequence<plan::group_count>{});
  if (!laid) return false;
  lay_literals<format>(out);
  return true;
}

/// Whether a laid record of the format shows asterisks in a field: a field
/// that does not fit is asterisks only, so its first byte tells. One byte a
/// field, unrolled, before the account is asked.
template <const auto& format>
[[gnu::always_inline]] inline bool shows_asterisks(const char* record) {
  using plan = fixed_plan<format>;
  return [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
    return (static_cast<int>(!plan::steps[k].literal && record[plan::steps[k].at] == '*') | ...) !=
           0;
  }
  (std::make_index_sequence<plan::count>{});
}

/// What write_fixed_record does with a record the SIMD path does not lay in the
/// unit's block: room, where record_room gave it, or nullptr. Out of line,
/// so that the common path makes no call after its room check and keeps
/// few registers.
///
/// Only here can a value too wide for its field meet its record: the lanes
/// turn it away. Its asterisks go into the unit's account, the record's
/// line found from the file offset (every record of the format is as long).
template <const auto& format>
[[gnu::cold, gnu::noinline]] void write_fixed_aside(unit& u, const double* values, char* room,
                                                    std::source_location where) {
  using plan = fixed_plan<format>;
  const long line = static_cast<long>((u.position + static_cast<std::int64_t>(u.used)) /
                                      static_cast<std::int64_t>(plan::length + 2)) +
                    1;
  if (!reference_io) {
    // Built in one place, so that the unrolled walk is inlined once.
    char text[plan::length + field_slack];
    char* const out = room != nullptr ? room : text;
    if (build_fixed_record<format>(values, out)) {
      if (shows_asterisks<format>(out)) [[unlikely]]
        note_asterisks(u.in.account, format, {out, plan::length}, line);
      if (room != nullptr) return commit_record(u, plan::length);
      return write_record(u, std::string_view(text, plan::length), where);
    }
  }
  // The general walk, its record seen on its way to the unit.
  struct counted {
    unit_target target;
    long line;
  } sink{{&u, where}, line};
  const auto to_unit_counted = [](void* ctx, std::string_view record) {
    auto& c = *static_cast<counted*>(ctx);
    if (record.size() < plan::length || shows_asterisks<format>(record.data()))
      note_asterisks(c.target.u->in.account, format, record, c.line);
    to_unit(&c.target, record);
  };
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    const out_item items[] = {out_item(values[k])...};
    build_formatted(format, items, to_unit_counted, &sink);
  }
  (std::make_index_sequence<plan::values>{});
}

/// The common path of write_fixed_record after its room check: the record
/// laid by the SIMD path in room and handed on, or whatever write_fixed_aside
/// makes of it. Out of line and calling nothing on its way, so that it
/// saves no register; the room check, with its interrupt check, is the
/// caller's.
template <const auto& format>
[[gnu::noinline]] void lay_fixed_record(unit& u, const double* values, char* room,
                                        std::source_location where) {
  using plan = fixed_plan<format>;
  if (room != nullptr && build_fixed_record<format, have_simd>(values, room)) [[likely]]
    return commit_record(u, plan::length);
  write_fixed_aside<format>(u, values, room, where);
}

/// write_formatted for values of a format known when the program is built
/// (literals and short Fw.d fields, one record): the same record, laid out
/// by a walk unrolled at build time. A value the short fields cannot take
/// sends the whole record through write_formatted.
template <const auto& format>
[[gnu::always_inline]] inline void write_fixed_record(
    unit& u, const double (&values)[fixed_plan<format>::values],
    std::source_location where = std::source_location::current()) {
  using plan = fixed_plan<format>;
  // Laid straight into the unit's block when it has room for the record,
  // its line end and the fields' scratch, and the SIMD path takes every value;
  // aside and copied otherwise.
  static_assert(field_slack >= 2, "the line end goes into the fields' scratch");
  char* const room = reference_io ? nullptr : record_room(u, plan::length + field_slack);
  lay_fixed_record<format>(u, values, room, where);
}

/// Whether two records of the format are laid out as one lookup group:
/// its fields are one group from the text tables, and the SIMD path is built in.
template <const auto& format>
inline constexpr bool pairs_as_lookup_group = [] {
  using plan = fixed_plan<format>;
  return have_simd && plan::valid && plan::group_count == 1 &&
         plan::groups[0].kind == group_kind::lookup && plan::groups[0].count <= 8;
}();

/// Pure core of write_fixed_records: two records of such a format by the
/// lanes alone, the first at out and the second one record and its line
/// end on, from values and the values that follow them (room for both and
/// field_slack more). False, the records partly laid, when the SIMD path turns a
/// value of either away.
template <const auto& format>
[[gnu::always_inline]] inline bool build_fixed_pair(const double* values, char* out) {
  using plan = fixed_plan<format>;
  static_assert(pairs_as_lookup_group<format>);
  constexpr fixed_group group = plan::groups[0];
  constexpr std::size_t stride = plan::length + 2;
  const bool laid = [&]<std::size_t... k>(std::index_sequence<k...>)
      __attribute__((always_inline)) {
    return render_lookup_group<
        true,
        lookup_field<plan::steps[group.steps[k]].w, plan::steps[group.steps[k]].d,
                     plan::steps[group.steps[k]].at, plan::steps[group.steps[k]].item>...,
        lookup_field<plan::steps[group.steps[k]].w, plan::steps[group.steps[k]].d,
                     stride + plan::steps[group.steps[k]].at,
                     plan::values + plan::steps[group.steps[k]].item>...>(values, out);
  }
  (std::make_index_sequence<group.count>{});
  if (!laid) return false;
  lay_literals<format>(out);
  lay_literals<format>(out + stride);
  return true;
}

/// write_fixed_record for n records in turn: the same file, each record
/// checked for an interrupt before it is handed on, at the same moments.
/// Where the format allows (pairs_as_lookup_group), two records are rounded and
/// tested together, which shares one pair of lanes and the tests between
/// them.
template <const auto& format>
void write_fixed_records(unit& u, const double (*values)[fixed_plan<format>::values], int n,
                         std::source_location where = std::source_location::current()) {
  using plan = fixed_plan<format>;
  constexpr std::size_t stride = plan::length + 2;
  int b = 0;
  while (b < n) {
    if constexpr (pairs_as_lookup_group<format>) {
      // Room for both records, the second's scratch past it. No room: the
      // first alone, and the second tried with the one after it.
      char* const room = b + 1 < n ? record_room(u, stride + plan::length + field_slack) : nullptr;
      if (room != nullptr) [[likely]] {
        if (build_fixed_pair<format>(values[b], room)) [[likely]] {
          commit_record(u, plan::length);
          // The second record's room is there already; its interrupt check
          // is record_room's.
          if (record_may_start()) [[likely]]
            commit_record(u, plan::length);
          else
            write_fixed_aside<format>(u, values[b + 1], nullptr, where);
          b += 2;
          continue;
        }
        // The first record in the room checked for it, the second with the
        // one after it.
        write_fixed_aside<format>(u, values[b], room, where);
        ++b;
        continue;
      }
    }
    write_fixed_record<format>(u, values[b], where);
    ++b;
  }
}

}  // namespace nb
