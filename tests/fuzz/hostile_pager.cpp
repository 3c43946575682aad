// F3, F4, F5, F6 or the ESID generation through the key loop against a pager
// that answers each byte the program sends as the fuzz data says.
//
// The first input byte picks the operation (its value modulo 5) and the state
// it starts from: (value / 5) bit 0 gives capcode D another frame, bit 1 has
// the pager put into service mode before. Then, for every byte the program
// sends, one control byte c: c & 3 reply bytes follow it in the input, each
// arriving (c >> 2) * 250 ms after the byte sent; no reply is silence, and
// c = 0xFC instead has the operator press Ctrl-B. When the input runs out the
// pager falls silent. The clock is virtual, so every time-out is free.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/pages.h"
#include "tests/support/program_state.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "settings/option_codec.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/pager_settings.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

constexpr uint8_t ctrl_b_control = 0xFC;
constexpr uint64_t reply_step_us = 250000;
constexpr KeyCode dismiss_key = KEY_F10;
constexpr int esid_row = 13;
// Far beyond the longest operation: 30 contact attempts, then every byte of
// eight banks read and seven written, each waiting its whole time-out.
constexpr uint64_t longest_operation_us = 7200ull * 1000000;

enum Operation { op_read, op_write, op_service, op_end_service, op_esid, operation_count };
const char* const operation_names[] = {"F3", "F4", "F5", "F6", "ESID generation"};

struct HostilePager : VirtualPeer {
  const uint8_t* script = nullptr;
  size_t size = 0;
  size_t next = 0;
  uint64_t last_arrival_us = 0;  // when the latest reply scheduled so far arrives

  void on_byte(uint8_t, std::vector<PeerReply>& out) override {
    if (next >= size) return;
    uint8_t control = script[next++];
    uint64_t now = virt_now_us();
    if (control == ctrl_b_control) {
      // Only with nothing more on its way, so that the wait after this byte
      // sees the key and not a reply.
      if (now >= last_arrival_us) virt_key(KEY_CTRL_B);
      return;
    }
    uint64_t delay = (control >> 2) * reply_step_us;
    for (int i = 0; i < (control & 3) && next < size; ++i) {
      out.push_back({script[next++], delay});
      last_arrival_us = std::max(last_arrival_us, now + delay);
    }
  }
};

// The operator: answers each result message with a key, starts the
// operation at the first wait of the key loop and leaves it with Esc at the
// next. Every result message is counted.
struct Operator {
  Operation op;
  bool started = false;
  int results = 0;
  int waits = 0;
};
Operator who;

bool result_waiting() { return virt_text_at(1, 21, 28) == "Press any key to continue..."; }

void answer_wait() {
  if (++who.waits > 50) return;  // a runaway: the wait throws VirtualHalt
  if (result_waiting()) {
    ++who.results;
    virt_key(dismiss_key);
    return;
  }
  if (who.started) {
    virt_key(KEY_ESC);
    return;
  }
  who.started = true;
  switch (who.op) {
    case op_read: virt_key(KEY_F3); break;
    case op_write: virt_key(KEY_F4); break;
    case op_service: virt_key(KEY_F5); break;
    case op_end_service: virt_key(KEY_F6); break;
    case op_esid: virt_keys({KEY_SPACE, KEY_F1}); break;
    case operation_count: break;
  }
}

PagerSettings without_esid(PagerSettings s, const PagerSettings& esid_from) {
  s.esid = esid_from.esid;
  s.esid_word = esid_from.esid_word;
  std::memcpy(s.esid_bytes, esid_from.esid_bytes, sizeof s.esid_bytes);
  return s;
}

// Every read command of banks 0 to 7 went out, in order: a read that succeeded
// did take all eight banks.
bool read_all_banks() {
  int bank = 0;
  for (const LineEvent& e : virt_line('1'))
    if (e.to_pager && bank < OPTION_BANKS && e.byte == bank_command(BANK_READ, bank)) ++bank;
  return bank == OPTION_BANKS;
}

bool sent(uint8_t byte) {
  for (const LineEvent& e : virt_line('1'))
    if (e.to_pager && e.byte == byte) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz_reset();
  HostilePager pager;
  pager.script = data + 1;
  pager.size = size - 1;
  virt_attach('1', &pager);

  who = Operator{};
  who.op = static_cast<Operation>(data[0] % operation_count);
  int variant = data[0] / operation_count;
  bool frames_differ = variant & 1;
  if (frames_differ) settings.capcode_d = settings.capcode_a ^ 1;
  uint16_t start_service_mode = variant & 2 ? 1 : 0;
  if (start_service_mode) {
    service_mode = 1;
    link_busy = 0;
  }
  virt_idle_hook = answer_wait;
  if (who.op == op_esid) {
    settings_pages[0].current_field = esid_row - 4;
    settings_pages[0].cursor_row = esid_row;
  }
  const PagerSettings before = settings;
  const std::string op = operation_names[who.op];

  try {
    main_loop(screens);
  } catch (const VirtualHalt&) {
    fuzz_fail("waited for keys beyond one per result message", op);
  }
  virt_idle_hook = nullptr;
  virt_attach('1', nullptr);

  if (virt_now_us() > longest_operation_us) fuzz_fail("the operation outlasted its time-outs", op);
  if (virt_beeps() != who.results) fuzz_fail("a beep without a result message, or a message without one", op);
  // F6 always tells its verdict; the ESID generation its verdict too, and a
  // second message when the bank-7 read after it breaks off (or cannot begin).
  bool told = who.op == op_end_service || who.op == op_esid;
  int most = who.op == op_esid ? 2 : 1;
  if ((told && who.results < 1) || who.results > most)
    fuzz_fail(told ? "not the result messages the operation tells" : "more than one result message",
              op + ": " + std::to_string(who.results));
  check_page_screen(0, settings_pages[0].cursor_row);

  bool failed = who.results != 0;
  if (std::getenv("KPAP_FUZZ_TRACE"))
    std::fprintf(stderr, "%s: %d result(s), %llu s, %zu line bytes, service mode %d\n", op.c_str(), who.results,
                 static_cast<unsigned long long>(virt_now_us() / 1000000), virt_line('1').size(), service_mode);
  switch (who.op) {
    case op_read:
    case op_service:
      if (failed && !same_record(settings, before))
        fuzz_fail("a failed read changed the settings", op + ": " + first_difference(settings, before));
      if (!failed && !read_all_banks()) fuzz_fail("a read succeeded without all eight banks", op);
      if (who.op == op_read && (link_busy != 0 || service_mode != start_service_mode))
        fuzz_fail("after F3 the line is busy or service mode changed");
      // Accepted: service mode set and the line free; refused: the line stays
      // busy, service mode as it was, and no read.
      if (who.op == op_service) {
        bool accepted = link_busy == 0;
        if (service_mode != (accepted ? 1 : start_service_mode)) fuzz_fail("after F5 the line and service mode disagree");
        if (!failed && !accepted) fuzz_fail("F5 succeeded but the line is still busy");
        if (!accepted && sent(bank_command(BANK_READ, 0))) fuzz_fail("F5 read the pager although it refused");
        if (accepted && !sent(ENQ)) fuzz_fail("service mode set without an ENQ");
      }
      break;
    case op_write:
      if (!same_record(settings, failed ? before : without_esid(before, settings)))
        fuzz_fail(failed ? "a failed write changed the settings" : "a write changed more than the ESID",
                  first_difference(settings, before));
      if (!failed && !read_all_banks()) fuzz_fail("a write was verified without reading all eight banks back");
      if (link_busy != 0 || service_mode != start_service_mode)
        fuzz_fail("after F4 the line is busy or service mode changed");
      if (frames_differ && (!failed || !virt_line('1').empty())) fuzz_fail("F4 with differing frames went to the pager");
      break;
    case op_end_service:
      if (!same_record(settings, before)) fuzz_fail("F6 changed the settings", first_difference(settings, before));
      if (service_mode != 0 || link_busy != 1) fuzz_fail("after F6 service mode is set or the line free");
      break;
    case op_esid:
      if (!same_record(settings, without_esid(before, settings)))
        fuzz_fail("the ESID generation changed more than the ESID", first_difference(settings, before));
      if (link_busy != 0) fuzz_fail("the line is still busy after the ESID generation");
      // Bytes after the command's answer fail the read before its command goes out.
      if (who.results == 2 && !sent(bank_command(BANK_READ, 7)) && !screen_link.line_noise)
        fuzz_fail("a second message without a bank-7 read to tell of");
      break;
    case operation_count: break;
  }
  return 0;
}
