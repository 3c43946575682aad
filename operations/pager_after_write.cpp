#include "operations/pager_after_write.h"

#include <cstdio>
#include <cstring>

#include "link/link.h"
#include "link/link_state.h"
#include "link/observer.h"
#include "link/protocol.h"
#include "settings/page_fields.h"

namespace {

constexpr int WRITTEN_BANKS = 7;  // banks 0-6; bank 7 holds the ESID and is never written

using Field = PagerAfterWrite::Field;

// The described fields of a record, each as one comparable text.
std::string field_value(const PagerSettings& s, int field) {
  switch (field) {
    case Field::capcode_a: return std::to_string(s.capcode_a);
    case Field::capcode_b: return std::to_string(s.capcode_b);
    case Field::capcode_c: return std::to_string(s.capcode_c);
    case Field::customer_name: return std::string(reinterpret_cast<const char*>(s.customer_name), NAME_LENGTH);
    default: return std::string(reinterpret_cast<const char*>(s.user_name), NAME_LENGTH);
  }
}

// As the message shows it: a capcode's seven digits, a name in brackets by its glyphs.
std::string shown_value(const PagerSettings& s, int field) {
  if (field <= Field::capcode_c) {
    const int32_t capcodes[3] = {s.capcode_a, s.capcode_b, s.capcode_c};
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", static_cast<int>(capcodes[field]));
    return digits;
  }
  const PageField* f = find_page_field(field == Field::customer_name ? "customer_name" : "user_name");
  return field_value_text(*f, s);
}

const char* const LABELS[] = {"capcode A ", "B ", "C ", "customer ", "user "};

PagerSettings decoded(const PagerSettings& before, const uint8_t* image) {
  PagerSettings s = before;
  decode_options(s, image);
  s.esid = before.esid;
  return s;
}

// Which banks the failed write left new, and the one that may be half written (-1 none).
struct Banks {
  int new_count = 0;
  int unknown = -1;
  bool unverified = false;  // all written, the read-back did not confirm them
};

Banks banks_of(const OperationResult& failure) {
  const WriteStage& stage = failure.stage;
  Banks b;
  if (stage.all_written) {
    b.new_count = WRITTEN_BANKS;
    b.unverified = true;
  } else if (stage.bank >= 0) {
    b.new_count = stage.bank;
    if (stage.command_taken) b.unknown = stage.bank;
  }
  return b;
}

std::string describe(const PagerAfterWrite& held, const PagerSettings& before, const PagerSettings& written,
                     const Banks& banks) {
  std::string text = "ESID " + esid_text(held.settings.esid);
  for (int f = 0; f < Field::FIELD_COUNT; ++f) {
    text += ", " + std::string(LABELS[f]);
    if (!held.known[f]) {
      text += "unknown";
      continue;
    }
    text += shown_value(held.settings, f);
    std::string now = field_value(held.settings, f);
    if (!held.read_back && field_value(before, f) != field_value(written, f))
      text += now == field_value(written, f) ? (banks.unverified ? " (new, not verified)" : " (new)") : " (as before)";
  }
  if (held.read_back) return text + ", read back";
  if (banks.unknown >= 0) text += ", bank " + std::to_string(banks.unknown) + " unknown";
  return text;
}

// Banks 0-6 with the contact before them, into image.
LinkTask<ResultCode> read_written_banks(Link& link, uint8_t* image) {
  report_progress(link, ProgressCode::contacting);
  ResultCode code = co_await steps::contact_pager(link);
  for (int n = 0; code == ResultCode::ok && n < WRITTEN_BANKS; ++n) {
    report_progress(link, ProgressCode::reading_bank, n);
    code = co_await steps::serial_send(link, bank_command(BANK_READ, n));
    if (code == ResultCode::ok) code = co_await steps::read_bank(link, image, n * BANK_BYTES);
  }
  co_return code;
}

// A failure after which nothing is there to answer a read.
bool pager_gone(ResultCode code) { return code == ResultCode::syn_timeout || code == ResultCode::serial_error; }

}  // namespace

PagerAfterWrite pager_after_write_by_banks(const OperationResult& failure, const PagerSettings& before,
                                           const OptionImage& before_image, const PagerSettings& written) {
  Banks banks = banks_of(failure);
  OptionImage new_image;
  encode_options(written, new_image);
  // The pager's image as far as known: new banks, then the banks as read before.
  OptionImage image;
  std::memcpy(image, before_image, IMAGE_BYTES);
  std::memcpy(image, new_image, static_cast<size_t>(banks.new_count) * BANK_BYTES);
  PagerAfterWrite held;
  held.settings = decoded(before, image);
  for (bool& k : held.known) k = true;
  if (banks.unknown >= 0) {
    // Each byte of the bank in doubt may hold anything: a field that changes
    // with any of them is unknown, even where the old and new bytes agree.
    uint8_t* bank = image + banks.unknown * BANK_BYTES;
    for (int i = 0; i < BANK_BYTES; ++i) {
      const uint8_t kept = bank[i];
      for (uint8_t value : {0x00, 0x55, 0xAA, 0xFF}) {
        bank[i] = value;
        PagerSettings maybe = decoded(before, image);
        for (int f = 0; f < Field::FIELD_COUNT; ++f)
          if (field_value(maybe, f) != field_value(held.settings, f)) held.known[f] = false;
      }
      bank[i] = kept;
    }
  }
  held.text = describe(held, before, written, banks);
  return held;
}

LinkTask<PagerAfterWrite> steps::operation_read_after_write(Session& session, const OperationResult& failure,
                                                            const PagerSettings& before,
                                                            const OptionImage& before_image,
                                                            const PagerSettings& written) {
  if (pager_gone(failure.code)) co_return pager_after_write_by_banks(failure, before, before_image, written);
  Link& link = session.link;
  LineClaim claim(link);
  OptionImage image;
  std::memcpy(image, before_image, IMAGE_BYTES);  // bank 7 as read before
  ResultCode code = co_await read_written_banks(link, image);
  PagerAfterWrite held;
  if (code == ResultCode::ok) {
    held.read_back = true;
    held.settings = decoded(before, image);
    for (bool& k : held.known) k = true;
    held.text = describe(held, before, written, banks_of(failure));
  } else {
    held = pager_after_write_by_banks(failure, before, before_image, written);
  }
  bool interrupted = code == ResultCode::ctrl_b && link.cancel.cause() == CancelCause::signal;
  service_log_operation(session.log, {"read-after-write", link.device.c_str(), result_number(code), result_text(code),
                                      code == ResultCode::serial_error ? link.serial_fault.c_str() : "", interrupted,
                                      held.read_back ? &held.settings : nullptr, &before.esid});
  co_return held;
}

PagerAfterWrite operation_read_after_write(Session& session, const OperationResult& failure,
                                           const PagerSettings& before, const OptionImage& before_image,
                                           const PagerSettings& written) {
  return link_run(session.link,
                  steps::operation_read_after_write(session, failure, before, before_image, written));
}
