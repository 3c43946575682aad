// Moving the option memory bank by bank, each byte with its handshake, and
// the whole read (F3, F5) and the write with its read-back check (F4).
#include <cstring>

#include "link/link.h"
#include "link/messages.h"
#include "link/protocol.h"
#include "settings/option_codec.h"

namespace {
constexpr int WRITTEN_BANKS = 7;  // bank 7, the ESID, is read but never written
}  // namespace

int read_bank(uint8_t* image, int offset) {
  uint8_t byte = 0;
  for (int i = 0; i < BANK_BYTES; ++i) {
    int got = serial_receive(&byte, REPLY_TIMEOUT);
    if (got == RESULT_DATA_TIMEOUT) {
      // A data byte did not come: ask again and judge the pager by its answer.
      serial_send(NAK);
      got = serial_receive(&byte, REPLY_TIMEOUT);
      if (got == RESULT_DATA_TIMEOUT) return RESULT_NAK_TIMEOUT;
      if (got != RESULT_OK) return got;
      return byte == NAK ? RESULT_READ_ERROR : RESULT_NAK_ERROR;
    }
    if (got != RESULT_OK) return got;
    image[offset + i] = byte;
    serial_send(ACK);
  }
  int got = serial_receive(&byte, REPLY_TIMEOUT);
  if (got == RESULT_DATA_TIMEOUT) return RESULT_ETB_TIMEOUT;
  if (got != RESULT_OK) return got;
  return byte == ETB ? RESULT_OK : byte == NAK ? RESULT_READ_ERROR : RESULT_ETB_ERROR;
}

int write_bank(uint8_t command, const uint8_t* image, int offset) {
  uint8_t reply = 0;
  serial_send(command);
  int got = serial_receive(&reply, REPLY_TIMEOUT);
  if (got == RESULT_DATA_TIMEOUT) return RESULT_ACK_TIMEOUT;
  if (got != RESULT_OK) return got;
  if (reply != ACK) return reply == NAK ? RESULT_PAGER_REFUSED : RESULT_ACK_ERROR;

  for (int i = 0; i < BANK_BYTES; ++i) {
    serial_send(image[offset + i]);
    got = serial_receive(&reply, REPLY_TIMEOUT);
    if (got == RESULT_DATA_TIMEOUT) return RESULT_ACK_NAK_TIMEOUT;
    if (got != RESULT_OK) return got;
    if (reply != ACK) return reply == NAK ? RESULT_PAGER_REFUSED : RESULT_ACK_ERROR;
  }

  serial_send(ETB);
  got = serial_receive(&reply, ETB_ACK_TIMEOUT);
  if (got == RESULT_DATA_TIMEOUT) return RESULT_ACK_NAK_TIMEOUT;
  if (got != RESULT_OK) return got;
  return reply == ACK ? RESULT_OK : reply == NAK ? RESULT_WRITE_ERROR : RESULT_ACK_ERROR;
}

int read_options(uint8_t* image) {
  show_progress(PROGRESS_CONTACTING, 0);
  int result = contact_pager();
  if (result != RESULT_OK) return result;
  for (int bank = 0; bank < OPTION_BANKS; ++bank) {
    show_progress(PROGRESS_READING_BANK, bank);
    serial_send(bank_command(BANK_READ, bank));
    result = read_bank(image, bank * BANK_BYTES);
    if (result != RESULT_OK) return result;
  }
  return RESULT_OK;
}

void write_options(uint8_t* image) {
  encode_options(image);
  show_progress(PROGRESS_CONTACTING, 0);
  int result = contact_pager();
  for (int bank = 0; result == RESULT_OK && bank < WRITTEN_BANKS; ++bank) {
    show_progress(PROGRESS_WRITING_BANK, bank);
    result = write_bank(bank_command(BANK_WRITE, bank), image, bank * BANK_BYTES);
  }
  OptionImage read_back;
  if (result == RESULT_OK) result = read_options(read_back);
  if (result == RESULT_OK && std::memcmp(image, read_back, WRITTEN_BANKS * BANK_BYTES) != 0)
    result = RESULT_VERIFY_ERROR;
  if (result != RESULT_OK) {
    show_result(result, "");
    return;
  }
  decode_esid(read_back, ESID_OFFSET);
}
