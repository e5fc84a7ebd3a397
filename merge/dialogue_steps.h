// merge/dialogue_steps.h: the dialogue's reads in the merge's order, written
// once: the merge runs them on the console, the check on its byte source.
#pragma once

#include <cstdint>
#include <span>

#include "textio/free_in.h"

namespace nb {

/// Where the dialogue's values go: the two name fields (name_field bytes
/// each, blank padded) and the parameter record's four values, which keep
/// what the caller put there where the record leaves them out.
struct dialogue_values {
  char* egi_field;
  char* oxts_field;
  double* par1;          // read and ignored
  double* par2;          // read and ignored
  std::int32_t* altsel;  // the logical: the EGI altitude is the 4th value (else the 8th)
  double* tau;           // the time constant
};

/// The three reads, in order, through a reader p:
///   bool p.name(char* field, int k)   name line k (1: the EGI log's, 2: the
///                                     OXTS log's) into its field; false when
///                                     the dialogue gives none;
///   bool p.params(std::span<const in_item> items)  the parameter record, as
///                                     free-format input over as many lines
///                                     as it takes; false when it is not read whole.
/// True when all three were read. The merge's reader ends the run where a
/// read fails; a check's tells of it and returns false.
template <class P>
bool read_dialogue_steps(P& p, const dialogue_values& d) {
  if (!p.name(d.egi_field, 1)) return false;
  if (!p.name(d.oxts_field, 2)) return false;
  const in_item params[] = {d.par1, d.par2, d.altsel, d.tau};
  return p.params(params);
}

}  // namespace nb
