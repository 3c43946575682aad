// What a run knows of the log's lines, kept up to date as more are read:
// for every plan (by its known name) the done rows and the open claims, each
// found by hashing the row's set of values, so that looking a row up costs
// the same however long the log is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "service_log/csv.h"
#include "service_log/log_store.h"

// A claim of another host counts as ended after this long of the reader's
// own clock without a new line of its run.
constexpr int64_t FOREIGN_CLAIM_EXPIRY_MS = 10 * 60 * 1000;

// What judges whether a claim's run still runs.
struct ClaimLiveness {
  RunIdentity self;
  int64_t now_ms = 0;  // the reader's own clock, as given to LogIndex::read
  // Whether a run of this host other than self still runs.
  std::function<bool(const std::string& run)> local_run_alive;
};

// Where a claim decision stands for one row's values.
struct KeyState {
  int held = 0;        // live claims not given back, this run's own included
  int done_since = 0;  // done lines appended since this run began
  std::optional<OpenClaim> takeable;  // an ended run's claim not yet taken over
};

class LogIndex {
 public:
  // Reads whole lines of the log's text; the first line an index reads is
  // the header. False, with what is wrong, when it is not the log's header.
  // now_ms stamps when the lines were seen, by the reader's clock.
  bool read(std::string_view text, int64_t now_ms, std::string& error);
  // The file is read again from its start (replaced, truncated, rotated):
  // its header comes again, and lines already known are not counted twice.
  void read_again();
  // The file's text has been read again to where it was read before: lines read from now on are new.
  void read_again_done() { again_ = false; }
  // Lines read so far were there before this run began.
  void begin_run() { since_ = true; }

  bool has_header() const { return !header_.empty(); }
  const CsvRecord& header() const { return header_; }
  // Lines passed over since the last call (cut short or unreadable), by number.
  std::vector<int> take_passed_over();
  // Of the lines read since read_again, how many were known before; how many are there.
  int known_again() const { return known_again_; }
  int lines() const { return lines_; }
  size_t known_count() const { return known_.size(); }

  std::vector<RowDone> rows_done(const std::string& plan, const std::vector<RowKey>& rows,
                                 const std::string& self_run) const;
  KeyState key_state(const std::string& plan, const std::string& values, const ClaimLiveness& liveness) const;
  std::vector<OpenClaim> claims(const std::string& plan, const ClaimLiveness& liveness) const;

 private:
  struct DoneLine {
    std::string run;
    bool since;
  };
  struct LegacyDone {
    std::string fields;  // capcodes and names, each followed by a line end
    std::string run;
    bool since;
  };
  struct KeyClaims {
    std::vector<OpenClaim> open;
    std::unordered_map<std::string, int> taken_over;  // by the ended run
  };
  struct PlanLines {
    std::unordered_map<std::string, std::vector<DoneLine>> done;  // by the row's set of values
    std::vector<LegacyDone> legacy;                               // done lines without row values
    std::unordered_map<std::string, KeyClaims> claims;
  };

  const std::string& cell(const CsvRecord& line, size_t column) const;
  void take(const CsvRecord& line, int64_t now_ms);
  bool live(const OpenClaim& claim, const ClaimLiveness& liveness) const;

  CsvRecord header_;
  int lines_ = 0;
  bool since_ = false;
  bool again_ = false;
  int known_again_ = 0;
  std::vector<int> passed_over_;
  std::unordered_set<size_t> known_;  // each line read, hashed
  std::unordered_map<std::string, PlanLines> plans_;
  std::unordered_map<std::string, int64_t> run_seen_;  // when a run's newest line was read
};

// The open claims of a plan in a log's whole text, for a reader that has no
// index yet: the claims reader as a function of its text.
std::vector<OpenClaim> log_claims_parse(std::string_view text, const std::string& plan,
                                        const ClaimLiveness& liveness);
