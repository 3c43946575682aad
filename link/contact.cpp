// The SYN handshake that begins every exchange, entering service mode (F5)
// and the one-byte mode commands (F6, ESID generation).
#include "link/link.h"
#include "link/link_state.h"
#include "link/messages.h"
#include "link/protocol.h"

namespace {
constexpr int CONTACT_ATTEMPTS = 30;
constexpr int EXCHANGES_PER_ATTEMPT = 2;
constexpr int ENQ_TRIES = 3;
}  // namespace

int contact_pager() {
  int result = serial_reopen();
  if (result != RESULT_OK) return result;
  for (int attempt = 0; attempt < CONTACT_ATTEMPTS; ++attempt) {
    // The outcome of an attempt is that of its last exchange.
    for (int exchange = 0; exchange < EXCHANGES_PER_ATTEMPT; ++exchange) {
      serial_send(SYN);
      uint8_t reply = 0;
      int got = serial_receive(&reply, REPLY_TIMEOUT);
      if (got == RESULT_DATA_TIMEOUT) {
        result = RESULT_SYN_TIMEOUT;
        break;
      }
      if (got != RESULT_OK) return got;
      if (reply == SYN)
        result = RESULT_OK;
      else if (reply == NOT_IN_SERVICE)
        result = RESULT_NOT_IN_SERVICE;
      else if (reply == NAK)
        return RESULT_SERIAL_ERROR;
      else
        result = RESULT_SYN_ERROR;
    }
    if (result == RESULT_OK || result == RESULT_NOT_IN_SERVICE) return result;
  }
  return result;
}

int enter_service_mode() {
  show_progress(PROGRESS_CONTACTING, 0);
  int result = contact_pager();
  if (result != RESULT_OK && result != RESULT_NOT_IN_SERVICE) {
    show_result(result, "");
    return 0;
  }
  show_progress(PROGRESS_ENTERING, 0);
  for (int attempt = 0; attempt < ENQ_TRIES; ++attempt) {
    serial_send(ENQ);
    uint8_t reply = 0;
    int got = serial_receive(&reply, REPLY_TIMEOUT);
    if (got == RESULT_OK && reply == ACK) return 1;
    if (got == RESULT_OK)
      result = reply == NAK ? RESULT_ENTER_FAILED : RESULT_ACK_ERROR;
    else if (got == RESULT_DATA_TIMEOUT)
      result = RESULT_ACK_NAK_TIMEOUT;
    else {
      result = got;  // Ctrl-B or a port fault: no further try
      break;
    }
  }
  show_result(result, "");
  return 0;
}

int send_mode_command(uint8_t command) {
  show_progress(PROGRESS_CONTACTING, 0);
  claim_link();
  int result = contact_pager();
  if (result != RESULT_OK) {
    show_result(result, "");
    link_busy = 0;
    return result;
  }
  show_progress(command, 0);
  serial_send(command);
  uint8_t reply = 0;
  result = serial_receive(&reply, MODE_COMMAND_TIMEOUT);
  int verdict = result;
  if (result == RESULT_OK)
    verdict = reply == ACK ? RESULT_OK : reply == NAK ? RESULT_FUNCTION_FAILED : RESULT_ACK_ERROR;
  show_result(verdict, "");
  link_busy = 0;
  return result;
}
