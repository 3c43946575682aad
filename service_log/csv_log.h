// The service log as a CSV file: the first back end of ServiceLog. A run
// reads the file once when it begins and afterwards only what was appended
// since, by offset; every append is one write under the file's lock, after
// a log begun by an older kpap has been given today's header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/append_file.h"
#include "service_log/log_index.h"
#include "service_log/log_store.h"

// The lines as the file holds them, each guarded against spreadsheet formulas.
std::string csv_log_text(const std::vector<LogRecord>& lines);

// The log's text with today's header when it has an older, shorter one:
// every line kept as it was, a whole line given empty cells for the new
// columns. False when the text needs nothing (today's header, or none).
bool csv_log_upgraded(std::string_view text, std::string& upgraded);

// Appends the lines to the file at path in one locked append.
PlatformResult csv_log_append(const std::string& path, const std::vector<LogRecord>& lines, bool make_directories);

class CsvServiceLog : public ServiceLog {
 public:
  CsvServiceLog(std::string path, bool make_directories);

  std::string name() const override { return path_; }
  bool begin(const RunIdentity& self, std::string& reason) override;
  bool append(const std::vector<LogRecord>& lines, std::string& reason) override;
  bool rows_done(const std::string& plan, const std::vector<RowKey>& rows, std::vector<RowDone>& done,
                 std::string& reason) override;
  ClaimResult claim(const ClaimRequest& request) override;
  bool release(const ClaimRequest& request, std::string& reason) override;
  bool claims(const std::string& plan, std::vector<OpenClaim>& open, std::string& reason) override;

  // The reader's own clock (ms, monotonic) and the judge of this host's runs; tests set their own.
  std::function<int64_t()> clock;
  std::function<bool(const std::string& run)> local_run_alive;

 private:
  // Takes what was appended since the last read (again: the file was
  // replaced, and text is all of it).
  bool take(const FileIdentity& identity, bool again, std::string_view text, std::string& reason);
  bool refresh(std::string& reason);
  ClaimLiveness liveness() const;

  std::string path_;
  bool make_directories_;
  LogIndex index_;
  bool read_any_ = false;
  FileIdentity identity_;
  uint64_t offset_ = 0;
};
