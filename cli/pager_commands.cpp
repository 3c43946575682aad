#include "cli/pager_commands.h"

#include <cstdio>

#include "cli/cli.h"
#include "cli/encoding.h"
#include "cli/file_commands.h"
#include "cli/pager_session.h"
#include "cli/settings_files.h"
#include "cli/settings_view.h"
#include "platform/command_mode.h"
#include "platform/text_output.h"

namespace {

// --service: service mode on (F5) before the command's own operation; the
// read that F5 makes stands for the command's read where it needs one.
OperationResult service_on(PagerSession& session, PagerSettings& record) {
  OptionImage image;
  return operation_service_on(session.session(), record, image);
}

// --service: back to operation mode after the command. After a success F6
// as the screens send it; after a failure or a signal, once the pager took
// ENQ, F6 with the rules of PagerSession::end_service_after.
bool service_off(PagerSession& session, const OperationResult& last) {
  if (!last.ok() || command_interrupted()) return session.end_service_after(last);
  return session.succeeded(operation_service_off(session.session()));
}

// What a command ends with: its operation's result, and whether all went
// well (a failed F6 of --service fails the command after a good operation).
struct Outcome {
  OperationResult result;
  bool done = false;
};

// Says how the operation went and ends --service with its F6.
Outcome ended(PagerSession& session, bool service, const OperationResult& result) {
  bool done = session.succeeded(result);
  if (service && !service_off(session, result)) done = false;
  return {result, done};
}

// The command's operation after --service's F5 (when asked for), then ended.
template <typename Operation>
Outcome with_service(PagerSession& session, bool service, PagerSettings& read, Operation operation) {
  OperationResult result;
  if (service) result = service_on(session, read);
  if (result.ok()) result = operation();
  return ended(session, service, result);
}

std::string result_member(const OperationResult& result) {
  return json_result(result_number(result.code), result_message(result));
}

// --json: the result and what the command adds when it succeeded.
void print_json(const OperationResult& result, std::vector<std::string> members = {}) {
  if (!result.ok()) members.clear();
  members.insert(members.begin(), result_member(result));
  text_fputs(json_object(members).c_str(), stdout);
}

int status_of(const Outcome& outcome) {
  if (outcome.done && command_interrupted()) {
    // The signal came while a write was under way: it went on to its end, and the command stops here.
    say(command_interrupt_text());
    return command_interrupt_status();
  }
  return outcome.done ? EXIT_DONE : PagerSession::failure_status();
}

}  // namespace

bool read_pager_for_diff(const CommandLine& line, PagerSettings& record, OperationResult& result) {
  PagerSession session(line);
  load_defaults(record);
  OptionImage image;
  // F5 reads the pager as well: with --service its read is the one compared.
  Outcome outcome = ended(session, line.service,
                          line.service ? service_on(session, record) : operation_read(session.session(), record, image));
  result = outcome.result;
  return outcome.done;
}

int command_read(const CommandLine& line) {
  PagerSession session(line);
  PagerSettings record{};
  load_defaults(record);
  OptionImage image;
  // F5 reads as well: with --service there is no read of its own.
  Outcome outcome = ended(session, line.service,
                          line.service ? service_on(session, record) : operation_read(session.session(), record, image));
  if (outcome.done && !line.output.empty()) {
    outcome.done = save_settings_file(line.output, record);
    if (outcome.done && command_interrupted()) return command_interrupt_status();  // the save told the signal
  }
  if (line.json && line.output.empty())
    print_json(outcome.result, view_json_members(record, false));
  else if (outcome.done && line.output.empty())
    text_fputs(view_text(record, false).c_str(), stdout);
  return status_of(outcome);
}

int command_service(const CommandLine& line) {
  PagerSession session(line);
  PagerSettings record{};
  load_defaults(record);
  Outcome outcome = ended(session, false,
                          line.operands[0] == "on" ? service_on(session, record) : operation_service_off(session.session()));
  if (line.json) print_json(outcome.result);
  return status_of(outcome);
}

int command_write(const CommandLine& line) {
  PagerSettings record{};
  if (!load_settings_file(line.operands[0], record)) return EXIT_FAILED;
  if (!apply_assignments(record, line.assignments)) return EXIT_USAGE;
  warn_out_of_range(record);  // written as it is, but not unnoticed
  PagerSession session(line);
  // F5's read goes into a record of its own: what is written is the file's.
  PagerSettings read{};
  load_defaults(read);
  OptionImage image;
  Outcome outcome =
      with_service(session, line.service, read, [&] { return operation_write(session.session(), record, image); });
  if (line.json)
    print_json(outcome.result, {"  \"esid\": " + std::to_string(record.esid)});
  else if (outcome.result.ok())
    text_printf(stdout, "%s\n", esid_text(record.esid).c_str());
  return status_of(outcome);
}

int command_esid(const CommandLine& line) {
  PagerSession session(line);
  PagerSettings record{};
  load_defaults(record);
  Outcome outcome =
      with_service(session, line.service, record, [&] { return operation_generate_esid(session.session(), record); });
  if (line.json)
    print_json(outcome.result, {"  \"esid\": " + std::to_string(record.esid)});
  else if (outcome.result.ok())
    text_printf(stdout, "%s\n", esid_text(record.esid).c_str());
  return status_of(outcome);
}
