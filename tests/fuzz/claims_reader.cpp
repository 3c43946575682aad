// Any text as the service log a batch looks at before it claims a row: one
// text gives one answer, read whole or line by line as it grows; a claim is
// live only while its run may still run, and the claims that are open do not
// depend on which runs still run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service_log/log_index.h"
#include "service_log/log_store.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

const char PLAN[] = "a.csv";
const char VALUES[] = "capcode_a=1001";

bool same_claims(const std::vector<OpenClaim>& a, const std::vector<OpenClaim>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].host != b[i].host || a[i].run != b[i].run || a[i].row != b[i].row || a[i].values != b[i].values ||
        a[i].live != b[i].live)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ClaimLiveness alive{{"fuzzhost", "1000-1"}, 1000000, [](const std::string&) { return true; }};
  ClaimLiveness ended = alive;
  ended.local_run_alive = [](const std::string&) { return false; };

  std::vector<OpenClaim> live = log_claims_parse(text, PLAN, alive);
  std::vector<OpenClaim> dead = log_claims_parse(text, PLAN, ended);
  fuzz_check(same_claims(live, log_claims_parse(text, PLAN, alive)), "one log, two answers");
  fuzz_check(live.size() == dead.size(), "which claims are open depends on which runs still run");
  for (size_t i = 0; i < live.size(); ++i) {
    fuzz_check(!dead[i].live || live[i].live, "a claim live only when its run has ended");
    fuzz_check(live[i].row >= 0, "a claim of a negative row");
  }

  // The same text read in two parts, split after a line end, as a log that grew.
  size_t split = text.find('\n', text.size() / 2);
  if (split == std::string_view::npos || text.find('\n') == split) return 0;
  LogIndex whole, grown;
  std::string error;
  bool read_whole = whole.read(text, alive.now_ms, error);
  bool read_first = grown.read(text.substr(0, split + 1), alive.now_ms, error);
  if (read_first && !grown.has_header()) return 0;  // blank lines alone: the header is in the second part
  fuzz_check(read_whole == read_first, "a header judged by what follows it");
  if (!read_whole) return 0;
  fuzz_check(grown.read(text.substr(split + 1), alive.now_ms, error), "more lines refused after the header");
  fuzz_check(same_claims(whole.claims(PLAN, alive), grown.claims(PLAN, alive)), "claims read at once differ from read as the log grew");
  KeyState at_once = whole.key_state(PLAN, VALUES, alive), as_grown = grown.key_state(PLAN, VALUES, alive);
  fuzz_check(at_once.held == as_grown.held && at_once.done_since == as_grown.done_since,
             "a row's claims read at once differ from read as the log grew");
  return 0;
}
