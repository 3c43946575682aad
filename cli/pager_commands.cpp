#include "cli/pager_commands.h"

#include <cstdio>

#include "cli/cli.h"
#include "cli/file_commands.h"
#include "cli/pager_session.h"
#include "cli/settings_files.h"
#include "cli/encoding.h"
#include "cli/settings_view.h"
#include "platform/command_mode.h"
#include "platform/text_output.h"

namespace {

// --service: service mode on (F5) before the command's own operation; the
// read that F5 makes stands for the command's read where it needs one.
bool service_on(PagerSession& session, PagerSettings& record) {
  OptionImage image;
  return session.succeeded(operation_service_on(session.session(), record, image));
}

// --service: back to operation mode after the command, whatever it did,
// unless a signal asked the command to end.
bool service_off(PagerSession& session) {
  if (command_interrupted()) return false;
  return session.succeeded(operation_service_off(session.session()));
}

std::string result_member(const OperationResult& result) {
  return "  \"result\": {\"code\": " + std::to_string(result_number(result.code)) +
         ", \"text\": " + json_string(result_message(result)) + "}";
}

// --json on a failure: the result alone, so that a script sees why.
void print_json_result(const OperationResult& result) { text_fputs(json_object({result_member(result)}).c_str(), stdout); }

int finish(bool done, bool service, PagerSession& session) {
  if (done && command_interrupted()) {
    // The signal came while a write was under way: it went on to its end, and the command stops here.
    say(command_interrupt_text());
    return command_interrupt_status();
  }
  if (service && !service_off(session)) done = false;
  return done ? EXIT_DONE : PagerSession::failure_status();
}

}  // namespace

bool read_pager_for_diff(const CommandLine& line, PagerSettings& record) {
  PagerSession session(line);
  load_defaults(record);
  OptionImage image;
  return session.succeeded(operation_read(session.session(), record, image));
}

int command_read(const CommandLine& line) {
  PagerSession session(line);
  PagerSettings record{};
  load_defaults(record);
  OperationResult result;
  OptionImage image;
  if (line.service) {
    result = operation_service_on(session.session(), record, image);  // F5 reads as well
  } else {
    result = operation_read(session.session(), record, image);
  }
  bool done = session.succeeded(result);
  if (done && !line.output.empty()) done = save_settings_file(line.output, record);
  if (line.json && line.output.empty()) {
    if (done) {
      std::vector<std::string> members = {result_member(result)};
      for (std::string& m : view_json_members(record, false)) members.push_back(std::move(m));
      text_fputs(json_object(members).c_str(), stdout);
    } else {
      print_json_result(result);
    }
  } else if (done && line.output.empty()) {
    text_fputs(view_text(record, false).c_str(), stdout);
  }
  return finish(done, line.service && result.ok(), session);
}

int command_service(const CommandLine& line) {
  PagerSession session(line);
  if (line.operands[0] == "on") {
    PagerSettings record{};
    load_defaults(record);
    OptionImage image;
    return session.succeeded(operation_service_on(session.session(), record, image)) ? EXIT_DONE : PagerSession::failure_status();
  }
  return session.succeeded(operation_service_off(session.session())) ? EXIT_DONE : PagerSession::failure_status();
}

int command_write(const CommandLine& line) {
  PagerSettings record{};
  if (!load_settings_file(line.operands[0], record)) return EXIT_FAILED;
  if (!apply_assignments(record, line.assignments)) return EXIT_USAGE;
  warn_out_of_range(record);  // written as it is, but not unnoticed
  PagerSession session(line);
  if (line.service) {
    // F5's read goes into a record of its own: what is written is the file's.
    PagerSettings read{};
    load_defaults(read);
    if (!service_on(session, read)) return PagerSession::failure_status();
  }
  OptionImage image;
  bool done = session.succeeded(operation_write(session.session(), record, image));
  if (done) text_printf(stdout, "%s\n", esid_text(record.esid).c_str());
  return finish(done, line.service, session);
}

int command_esid(const CommandLine& line) {
  PagerSession session(line);
  PagerSettings record{};
  load_defaults(record);
  if (line.service && !service_on(session, record)) return PagerSession::failure_status();
  OperationResult result = operation_generate_esid(session.session(), record);
  bool done = session.succeeded(result);
  if (line.json)
    text_fputs(json_object(done ? std::vector<std::string>{result_member(result), "  \"esid\": " + std::to_string(record.esid)}
                                : std::vector<std::string>{result_member(result)})
                   .c_str(),
               stdout);
  else if (done)
    text_printf(stdout, "%s\n", esid_text(record.esid).c_str());
  return finish(done, line.service, session);
}
