// Moving the option memory bank by bank, each byte with its handshake, and
// the whole read (F3, F5) and the write with its read-back check (F4).
#include <cstring>

#include "link/command_signals.h"
#include "link/link.h"
#include "link/observer.h"
#include "link/protocol.h"
#include "settings/option_codec.h"

namespace {

constexpr int WRITTEN_BANKS = 7;  // bank 7, the ESID, is read but never written

}  // namespace

namespace {

LinkTask<ResultCode> read_bank_bytes(Link& link, uint8_t* image, int offset) {
  uint8_t byte = 0;
  for (int i = 0; i < BANK_BYTES; ++i) {
    ResultCode got = co_await steps::serial_receive(link, &byte, REPLY_TIMEOUT);
    if (got == ResultCode::data_timeout) {
      // A data byte did not come: ask again and judge the pager by its answer.
      got = co_await steps::serial_send(link, NAK);
      if (got == ResultCode::ok) got = co_await steps::serial_receive(link, &byte, REPLY_TIMEOUT);
      if (got == ResultCode::data_timeout) co_return ResultCode::nak_timeout;
      if (got != ResultCode::ok) co_return got;
      co_return byte == NAK ? ResultCode::read_error : ResultCode::nak_error;
    }
    if (got != ResultCode::ok) co_return got;
    image[offset + i] = byte;
    got = co_await steps::serial_send(link, ACK);
    if (got != ResultCode::ok) co_return got;
  }
  ResultCode got = co_await steps::serial_receive(link, &byte, REPLY_TIMEOUT);
  if (got == ResultCode::data_timeout) co_return ResultCode::etb_timeout;
  if (got != ResultCode::ok) co_return got;
  co_return byte == ETB ? ResultCode::ok : byte == NAK ? ResultCode::read_error : ResultCode::etb_error;
}

// The pager's answer to one byte of a bank write.
LinkTask<ResultCode> acknowledged(Link& link, int timeout_seconds, ResultCode on_timeout, ResultCode on_nak) {
  // Silence and NAK mean different things at different steps, so the caller names the code for
  // each; a byte that is neither ACK nor NAK is ack_error everywhere.
  uint8_t reply = 0;
  ResultCode got = co_await steps::serial_receive(link, &reply, timeout_seconds);
  if (got == ResultCode::data_timeout) co_return on_timeout;
  if (got != ResultCode::ok) co_return got;
  co_return reply == ACK ? ResultCode::ok : reply == NAK ? on_nak : ResultCode::ack_error;
}

LinkTask<ResultCode> write_bank_bytes(Link& link, uint8_t command, const uint8_t* image, int offset, WriteStage* stage) {
  ResultCode got = co_await steps::serial_send(link, command);
  if (stage) stage->command_sent = got == ResultCode::ok;
  if (got == ResultCode::ok) got = co_await acknowledged(link, REPLY_TIMEOUT, ResultCode::ack_timeout, ResultCode::pager_refused);
  if (stage) stage->command_taken = got == ResultCode::ok;
  for (int i = 0; got == ResultCode::ok && i < BANK_BYTES; ++i) {
    got = co_await steps::serial_send(link, image[offset + i]);
    if (got == ResultCode::ok) got = co_await acknowledged(link, REPLY_TIMEOUT, ResultCode::ack_nak_timeout, ResultCode::pager_refused);
  }
  if (got == ResultCode::ok) got = co_await steps::serial_send(link, ETB);
  if (got == ResultCode::ok) got = co_await acknowledged(link, ETB_ACK_TIMEOUT, ResultCode::ack_nak_timeout, ResultCode::write_error);
  co_return got;
}

}  // namespace

LinkTask<ResultCode> steps::read_bank(Link& link, uint8_t* image, int offset) {
  ResultCode got = co_await read_bank_bytes(link, image, offset);
  co_return transfer_failure(link, got, ResultCode::read_error);
}

LinkTask<ResultCode> steps::write_bank(Link& link, uint8_t command, const uint8_t* image, int offset, WriteStage* stage) {
  ResultCode got = co_await write_bank_bytes(link, command, image, offset, stage);
  co_return transfer_failure(link, got, ResultCode::write_error);
}

LinkTask<ResultCode> steps::read_options(Link& link, uint8_t* image, int* bank) {
  if (bank) *bank = -1;
  report_progress(link, ProgressCode::contacting);
  ResultCode result = co_await steps::contact_pager(link);
  for (int n = 0; result == ResultCode::ok && n < OPTION_BANKS; ++n) {
    if (bank) *bank = n;
    report_progress(link, ProgressCode::reading_bank, n);
    result = co_await steps::serial_send(link, bank_command(BANK_READ, n));
    result = result == ResultCode::ok ? co_await steps::read_bank(link, image, n * BANK_BYTES)
                                      : transfer_failure(link, result, ResultCode::read_error);
  }
  // The last bank is whole only if nothing follows it.
  if (result == ResultCode::ok) result = transfer_failure(link, co_await steps::serial_quiet(link), ResultCode::read_error);
  if (result == ResultCode::ok && bank) *bank = -1;
  co_return result;
}

LinkTask<ResultCode> steps::write_options(Link& link, const uint8_t* image, uint8_t* read_back, WriteStage* stage) {
  WriteStage local;
  WriteStage& at = stage ? *stage : local;
  at = WriteStage{};
  report_progress(link, ProgressCode::contacting);
  ResultCode result = co_await steps::contact_pager(link);
  // A signal once the banks are under way lets the write and its read-back finish.
  InterruptHold hold(link, result == ResultCode::ok);
  for (int n = 0; result == ResultCode::ok && n < WRITTEN_BANKS; ++n) {
    at.bank = n;
    report_progress(link, ProgressCode::writing_bank, n);
    result = co_await steps::write_bank(link, bank_command(BANK_WRITE, n), image, n * BANK_BYTES, &at);
  }
  if (result != ResultCode::ok) co_return result;
  at.all_written = true;
  result = co_await steps::read_options(link, read_back, &at.bank);
  if (result != ResultCode::ok) co_return result;
  for (int n = 0; n < WRITTEN_BANKS; ++n)
    if (std::memcmp(image + n * BANK_BYTES, read_back + n * BANK_BYTES, BANK_BYTES) != 0) {
      at.bank = n;
      co_return ResultCode::verify_error;
    }
  at.bank = -1;
  co_return ResultCode::ok;
}

// The plain functions from here on pass the matching steps coroutine to link_run and return its
// result, for callers that are not coroutines themselves.
ResultCode read_bank(Link& link, uint8_t* image, int offset) { return link_run(link, steps::read_bank(link, image, offset)); }

ResultCode write_bank(Link& link, uint8_t command, const uint8_t* image, int offset, WriteStage* stage) {
  return link_run(link, steps::write_bank(link, command, image, offset, stage));
}

ResultCode read_options(Link& link, uint8_t* image, int* bank) {
  return link_run(link, steps::read_options(link, image, bank));
}

ResultCode write_options(Link& link, const uint8_t* image, uint8_t* read_back, WriteStage* stage) {
  return link_run(link, steps::write_options(link, image, read_back, stage));
}
