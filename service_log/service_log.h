// The service log: one CSV line for every operation that reached a pager,
// from either front end, appended to a file that outlives the run. Writing
// the log never stops an operation; a log that cannot be written is reported
// once, through the reporter the front end installs (or not at all).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PagerSettings;
struct LogRecord;
class ServiceLog;
class DatabaseLog;

// Where the log goes, as the command line chose it: --log WHERE, --no-log,
// or neither (then KPAP_LOG, else the default file).
struct LogChoice {
  bool given = false;  // --log or --no-log was given
  bool off = false;    // --no-log
  std::string where;   // --log's value
  // The log in a database server, once opened for the command (see log_is_database_uri).
  std::shared_ptr<DatabaseLog> database;
};

// What the log is: --log's value, else KPAP_LOG's, else "" (the default file, or none when off).
std::string service_log_where(const LogChoice& choice);

struct ServiceLogEntry {
  std::string operation;  // service-on, read, write, service-off, esid, batch-row
  std::string device;     // the serial device the pager hangs on, as named
  int code = 0;           // the result code
  bool code_known = true;  // false: no operation gave one (a row skipped, a value refused)
  std::string text;       // its text, "interrupted" when a signal ended the operation
  bool esid_known = false;
  int32_t esid = 0;
  bool settings_known = false;  // capcodes and names below were written or read
  int32_t capcode[3] = {};
  uint8_t name[2][16] = {};  // customer, user: the record's bytes
  std::string run;         // the batch run the line belongs to ("START_MS-PID"), else ""
  std::string station;     // the port of the batch's station, as given, else ""
  std::string row_values;  // the plan row's cells as FIELD=VALUE pairs, else ""
  std::string taken_over;  // a claim's: the ended run whose claim it takes over, else ""
};

// What the lines of one session's operations are written under, passed with
// each of them: the front end, the batch plan and row, the bench's run,
// station and row values, and who is told (once) when the log cannot be
// written.
struct ServiceLogContext {
  std::string front_end = "screens";  // "screens", "command"
  std::string plan;                   // the plan file of a batch ...
  int row = 0;                        // ... and its row (from 1); 0 outside a batch
  std::string run, station, row_values;  // where an entry names none ("" outside a bench)
  // Called once with the file ("" when there is none) and the reason when the log cannot be written.
  void (*reporter)(const char* path, const char* reason) = nullptr;
  LogChoice choice;  // where the lines go
  bool reported = false;
  // Where lines go: the run's log (nullptr: the choice's database, else the file of service_log_path()),
  // or, while held is set, kept there for one append of them all (a row's).
  ServiceLog* store = nullptr;
  std::vector<LogRecord>* held = nullptr;
  // The batch row that following lines belong to; row 0 ends the batch.
  void batch(const std::string& plan_path, int plan_row) {
    plan = plan_row ? plan_path : "";
    row = plan_row;
  }
  // The bench's run, station and row values that following lines carry.
  void bench(const std::string& run_id, const std::string& station_name, const std::string& values) {
    run = run_id;
    station = station_name;
    row_values = values;
  }
};
// A batch run's id: the wall-clock time now in milliseconds, a dash and the
// process id ("1798519200123-4242").
std::string service_log_run_id();


// Whether lines are written at all (--no-log, or KPAP_LOG set empty, turns the log off).
bool service_log_on(const LogChoice& choice = {});
// The log file: --log's, else KPAP_LOG if set ("" when it is set empty: no
// log), else service-log.csv in kpap's directory of the user's state files.
std::string service_log_path(const LogChoice& choice = {});
// The log as messages and summaries name it: the file, or the database's URI
// with its password masked; "" when the log is off.
std::string service_log_name(const LogChoice& choice = {});
// A log named by --log or KPAP_LOG is where it is said to be: its directories are the user's to make.
bool log_is_named(const LogChoice& choice);

// The line of one operation that reached a pager: its result code and text
// ("interrupted" instead when a signal ended the operation), the settings it
// wrote or read and the pager's ESID (nullptr: not known). reason, when not
// empty, follows the text in brackets.
struct OperationLine {
  const char* operation;
  const char* device;
  int code;
  const char* text;
  const char* reason;
  bool interrupted;
  const PagerSettings* settings;
  const int32_t* esid;
};
void service_log_operation(ServiceLogContext& context, const OperationLine& line);

// Takes the capcodes, names and ESID of a record into the entry.
void service_log_take(ServiceLogEntry& entry, const PagerSettings& record);
// Appends the entry's line.
void service_log_write(ServiceLogContext& context, const ServiceLogEntry& entry);
// Whether a line could be appended now: the file made, with its header, if
// it is not there. False with the reason when not.
bool service_log_ready(std::string& reason, const LogChoice& choice = {});
// Text as the log holds it: each control byte as the glyph it shows, so that
// no line of the log acts on the terminal it is printed on.
std::string service_log_text(const std::string& text);

// The header and a line as they are written (time given), for the readers of the log.
// A log begun by an older kpap has a shorter header until kpap next appends
// to it; the columns added since stand at the end, in the order of
// service_log_columns.
const std::vector<std::string>& service_log_columns();
std::string service_log_header();
std::string service_log_line(const ServiceLogContext& context, const ServiceLogEntry& entry, const std::string& time);
// The entry's line as every back end stores it, stamped with the time now (or time).
LogRecord service_log_record(const ServiceLogContext& context, const ServiceLogEntry& entry);
LogRecord service_log_record(const ServiceLogContext& context, const ServiceLogEntry& entry, const std::string& time);
