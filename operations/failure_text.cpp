/*
 * Builds a result's text in layers: failure_line puts the code number behind result_message, while
 * failure_message appends what a write left in the pager.
 */
#include "operations/failure_text.h"

#include "platform/command_mode.h"

std::string result_message(const OperationResult& result) {
  if (result.stopped) return STOPPED_BY_OPERATOR;
  std::string text = result_text(result.code);
  if (!result.reason.empty()) text += " (" + result.reason + ")";
  return text;
}

std::string failure_line(const OperationResult& result) {
  return result_message(result) + " (code " + std::to_string(result_number(result.code)) + ")";
}

std::string failure_message(const OperationResult& result) {
  // An interrupt replaces the whole message, reason included, but the held text still follows it.
  std::string text = command_interrupted() ? command_interrupt_text() : result_message(result);
  if (result.held[0]) text += "; " + std::string(result.held);
  return text;
}
