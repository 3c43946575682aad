// The local spool of a log kept by a database server: lines that could not
// be sent while the server was unreachable wait here, one file per run (or
// command) beside the default log, each line with the database it is for,
// its origin and its sequence number, so that sending it twice stores it once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service_log/csv.h"

struct SpooledLine {
  CsvRecord cells;  // in the order of service_log_columns(), unguarded
  std::string database;  // the log's URI with its password masked
  std::string origin;
  int64_t seq = 0;
};

// The spool's directory: service-log-spool beside the default log ("" when
// there is no directory for state files).
std::string spool_directory();

// Appends the lines to the spool file of their origin, in one write.
bool spool_append(const std::vector<SpooledLine>& lines, std::string& reason);

// One spool file as read back: its lines (a line cut short is passed over).
struct SpoolFile {
  std::string path;
  std::vector<SpooledLine> lines;
};
// The spool files that may be sent now: this origin's own, and those whose
// run has ended (its process is gone on this host).
std::vector<SpoolFile> spool_files(const std::string& own_origin);
// Rewrites a spool file with only the lines kept, removing it when none are.
bool spool_keep(const SpoolFile& file, const std::vector<SpooledLine>& kept, std::string& reason);
