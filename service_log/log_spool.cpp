/*
 * Keeps unsent log lines in CSV files, one per origin. spool_append adds lines, spool_files reads
 * back the files that may be sent, and spool_keep rewrites or removes a file once the caller knows
 * which lines remain. A record holds the log's columns, then database, origin and seq;
 * spool_columns, record_of and read_spool have to agree on that order.
 */
#include "service_log/log_spool.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/append_file.h"
#include "platform/process.h"
#include "service_log/run_liveness.h"
#include "service_log/service_log.h"

namespace fs = std::filesystem;

namespace {

CsvRecord spool_columns() {
  CsvRecord columns = service_log_columns();
  columns.insert(columns.end(), {"database", "origin", "seq"});
  return columns;
}

// The origin as a file name: letters, digits, '.', '-', anything else '_'.
std::string file_name_of(const std::string& origin) {
  std::string name;
  // The cast matters because isalnum is undefined for negative values. "pc1/17-42" becomes
  // "pc1_17-42.csv".
  for (char c : origin) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return name + ".csv";
}

std::string record_of(const SpooledLine& line) {
  CsvRecord fields = line.cells;
  // Short lines are filled with empty cells, so the three spool fields stand at the same positions
  // in every record.
  fields.resize(service_log_columns().size());
  fields.insert(fields.end(), {line.database, line.origin, std::to_string(line.seq)});
  for (std::string& field : fields) field = csv_guarded(field);
  return csv_record(fields);
}

// Whether the run of an origin ("HOST/RUN") still runs on this host and so still sends its own lines.
bool origin_running_here(const std::string& origin) {
  // Split at the last slash, the rest before it being the host. An origin without a slash, or of
  // another host, counts as not running here.
  size_t slash = origin.rfind('/');
  return slash != std::string::npos && origin.substr(0, slash) == host_name() && run_alive_here(origin.substr(slash + 1));
}

bool read_spool(const std::string& path, SpoolFile& file) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  file.path = path;
  size_t columns = service_log_columns().size();
  std::string all = text.str();
  bool header = true;
  // One line is parsed at a time, so a damaged line costs itself and not those after it.
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    std::string one = all.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? all.size() : end + 1;
    CsvTable table;
    std::string error;
    if (!csv_read(one, table, error) || table.records.size() != 1) continue;
    if (header) {
      // The first line that parses is taken for the header and dropped without a look at its
      // names.
      header = false;
      continue;
    }
    CsvRecord& cells = table.records[0];
    if (cells.size() != columns + 3) continue;  // cut short
    SpooledLine line;
    for (std::string& cell : cells) cell = csv_unguarded(cell);
    // The three spool fields are taken out before the resize below cuts them off, leaving the
    // log's own cells.
    line.seq = std::atoll(cells[columns + 2].c_str());
    line.origin = cells[columns + 1];
    line.database = cells[columns];
    cells.resize(columns);
    line.cells = std::move(cells);
    file.lines.push_back(std::move(line));
  }
  return true;
}

}  // namespace

std::string spool_directory() {
  char directory[4096];
  if (!state_file_path("kpap", "service-log-spool", directory, sizeof directory)) return "";
  return directory;
}

bool spool_append(const std::vector<SpooledLine>& lines, std::string& reason) {
  if (lines.empty()) return true;
  std::string directory = spool_directory();
  if (directory.empty()) {
    reason = "no directory for state files (HOME is not set)";
    return false;
  }
  // The first line's origin names the file for all of them, so a call must bring lines of a single
  // origin.
  std::string path = directory + "/" + file_name_of(lines.front().origin);
  std::string header = csv_record(spool_columns()), records;
  for (const SpooledLine& line : lines) records += record_of(line);
  PlatformResult appended = append_record(path.c_str(), header.data(), header.size(), records.data(), records.size(), true);
  if (!appended.ok()) reason = path + ": " + appended.text;
  return appended.ok();
}

std::vector<SpoolFile> spool_files(const std::string& own_origin) {
  std::vector<SpoolFile> files;
  std::string directory = spool_directory();
  std::error_code error;
  if (directory.empty() || !fs::is_directory(directory, error)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    // The extension test also leaves out a ".csv.new" file, which spool_keep writes before its
    // rename.
    if (!entry.is_regular_file(error) || entry.path().extension() != ".csv") continue;
    SpoolFile file;
    if (!read_spool(entry.path().string(), file)) continue;
    if (!file.lines.empty()) {
      const std::string& origin = file.lines.front().origin;
      // The first line's origin speaks for the whole file. A running process may still append to
      // its file, so a rewrite by another one could lose lines. A file without readable lines is
      // handed out as well, with an empty list.
      if (origin != own_origin && origin_running_here(origin)) continue;  // its run still sends them
    }
    files.push_back(std::move(file));
  }
  return files;
}

bool spool_keep(const SpoolFile& file, const std::vector<SpooledLine>& kept, std::string& reason) {
  std::error_code error;
  if (kept.empty()) {
    // Removing a file that is already gone is no error, so this can be repeated.
    fs::remove(file.path, error);
  } else {
    // Written beside the old file and then renamed over it: when the writing fails, the old file
    // still holds all its lines.
    std::string fresh = file.path + ".new";
    {
      // The block closes the stream before the rename.
      std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
      out << csv_record(spool_columns());
      for (const SpooledLine& line : kept) out << record_of(line);
      if (!out.flush()) {
        reason = fresh + ": cannot be written";
        return false;
      }
    }
    fs::rename(fresh, file.path, error);
  }
  if (error) reason = file.path + ": " + error.message();
  return !error;
}
