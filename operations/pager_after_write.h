// What a pager holds after a write that ended unverified, found out once
// for every front end: read back when the pager still answers, else worked
// out from the banks known written and the pager as read before the write.
// A value that depends on a bank that may be half written is never given as
// certain.
#pragma once

#include <string>

#include "operations/operations.h"

struct PagerAfterWrite {
  // The fields a message names, in the order of known[].
  enum Field { capcode_a, capcode_b, capcode_c, customer_name, user_name, FIELD_COUNT };
  bool read_back = false;      // banks 0-6 were read after the failure
  PagerSettings settings{};    // what the pager holds as far as known; the ESID as read before
  bool known[FIELD_COUNT] = {};
  bool certain() const {
    for (bool k : known)
      if (!k) return false;
    return true;
  }
  // "ESID 2020000, capcode A 1500046, B 0101111, C 0201111, names [..] [..], read back";
  // unread: "... capcode A 1500046 (new), ..., bank 2 unknown".
  std::string text;
};

// After operation_write failed with failure: before and before_image are the
// pager as read before the write, written the record the write sent. When
// the failure leaves a pager that can hear, banks 0-6 are read (logged as
// "read-after-write"); a read that cannot be made or breaks off (the link's
// cancel token ends it too) leaves the description by banks.
namespace steps {
LinkTask<PagerAfterWrite> operation_read_after_write(Session& session, const OperationResult& failure,
                                                     const PagerSettings& before, const OptionImage& before_image,
                                                     const PagerSettings& written);
}
PagerAfterWrite operation_read_after_write(Session& session, const OperationResult& failure,
                                           const PagerSettings& before, const OptionImage& before_image,
                                           const PagerSettings& written);

// The description by banks alone, without the pager: what the function above
// says when no read can be made.
PagerAfterWrite pager_after_write_by_banks(const OperationResult& failure, const PagerSettings& before,
                                           const OptionImage& before_image, const PagerSettings& written);
