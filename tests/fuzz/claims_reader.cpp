// Any text as the service log a batch looks at before it claims a row: the
// counts are never negative, the same log gives the same counts, and a claim
// counts as held only as long as its run may still be running.
#include <cstdint>
#include <string>
#include <string_view>

#include "service_log/row_claims.h"
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Claimant self{"fuzzhost", "1000-1"};
  const auto everyone = [](long) { return true; };
  const auto nobody = [](long) { return false; };
  for (const char* values : {"capcode_a=1001", "capcode_a=1001,user_name=A"}) {
    const ClaimQuery query{"/plans/a.csv", values, 0, 1000000};
    RowClaims alive = row_claims(text, query, self, everyone);
    RowClaims again = row_claims(text, query, self, everyone);
    RowClaims dead = row_claims(text, query, self, nobody);
    fuzz_check(alive.held >= 0 && alive.done_since >= 0 && dead.held >= 0, "a negative count");
    fuzz_check(alive.held == again.held && alive.done_since == again.done_since, "one log, two answers");
    fuzz_check(dead.held <= alive.held && dead.done_since == alive.done_since,
               "a claim held by a run that no longer runs, or done lines that depend on runs");
  }
  return 0;
}
