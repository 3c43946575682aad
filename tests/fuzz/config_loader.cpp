// Any content of a settings file through F1, then both pages drawn and every
// field's editor run once on what the file brought.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/pages.h"
#include "tests/support/program_state.h"
#include "editors/editors.h"
#include "platform/screen.h"
#include "platform/virtual/virtual_platform.h"
#include "app/file_commands.h"
#include "settings/config_file.h"
#include "settings/pager_settings.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/key_script.h"

namespace {

constexpr int record_offset = 4;
constexpr int file_bytes = record_offset + SETTINGS_BYTES;

std::string scratch_dir;

void remove_scratch() {
  std::remove((scratch_dir + "/f.cfg").c_str());
  rmdir(scratch_dir.c_str());
}

// The typed name of the file the input is written to (F1 adds ".cfg").
const std::string& typed_name() {
  static std::string name;
  if (name.empty()) {
    char dir[] = "/tmp/kpap-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) fuzz_fail("cannot make a scratch directory");
    scratch_dir = dir;
    std::atexit(remove_scratch);
    name = scratch_dir + "/f";
  }
  return name;
}

void write_input(const uint8_t* data, size_t size) {
  FILE* f = std::fopen((typed_name() + ".cfg").c_str(), "wb");
  if (f == nullptr) fuzz_fail("cannot write the input file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fuzz_fail("cannot write the input file");
  std::fclose(f);
}

enum class FileKind { foreign, incomplete, complete };

// What a load must make of the file: the stored form undone (0x0D 0x0A is
// one 0x0A), a record only when the signature and all 199 bytes are there.
FileKind file_kind(const uint8_t* data, size_t size, uint8_t record[SETTINGS_BYTES]) {
  uint8_t bytes[file_bytes];
  int count = 0;
  for (size_t i = 0; i < size && count < file_bytes; ++i) {
    if (data[i] == 0x0D && i + 1 < size && data[i + 1] == 0x0A) ++i;
    bytes[count++] = data[i];
  }
  if (count < 4 || std::memcmp(bytes, config_signature, 4) != 0) return FileKind::foreign;
  if (count < file_bytes) return FileKind::incomplete;
  std::memcpy(record, bytes + record_offset, SETTINGS_BYTES);
  return FileKind::complete;
}

// What an editor may change besides nothing: the field under it and the
// fields that follow it.
enum class Kind { capcode, protocol, choice, data_rate, esid, hex, name, none };

struct Field {
  int page;
  int row;
  Kind kind;
  int count;  // entries Space steps through
};

const Field fields[] = {
    {0, 4, Kind::capcode, 0},  {0, 5, Kind::capcode, 0},   {0, 6, Kind::capcode, 0},
    {0, 7, Kind::protocol, 4}, {0, 8, Kind::protocol, 4},  {0, 9, Kind::protocol, 4},
    {0, 10, Kind::data_rate, 2}, {0, 11, Kind::choice, 2}, {0, 12, Kind::choice, 2},
    {0, 13, Kind::esid, 0},    {0, 14, Kind::hex, 0},      {0, 15, Kind::none, 0},
    {1, 4, Kind::name, 0},     {1, 5, Kind::name, 0},      {1, 6, Kind::choice, 2},
    {1, 7, Kind::choice, 2},   {1, 8, Kind::choice, 2},    {1, 9, Kind::choice, 2},
    {1, 10, Kind::choice, 7},  {1, 11, Kind::choice, 4},   {1, 12, Kind::choice, 4},
    {1, 13, Kind::choice, 4},  {1, 3, Kind::none, 0},
};

int16_t* code_field(PagerSettings& s, const Field& f) {
  if (f.page == 0) {
    switch (f.row) {
      case 7: return &s.protocol_a;
      case 8: return &s.protocol_b;
      case 9: return &s.protocol_c;
      case 10: return &s.data_rate;
      case 11: return &s.news_reception;
      case 12: return &s.unread_reminder;
      case 14: return &s.security_command;
      default: return nullptr;
    }
  }
  switch (f.row) {
    case 6: return &s.data_polarity;
    case 7: return &s.news_bank_mode;
    case 8: return &s.news_error_mode;
    case 9: return &s.key_beep;
    case 10: return &s.in_range_timeout;
    case 11: return &s.reminder_timer;
    case 12: return &s.scroll_delay;
    case 13: return &s.alert_duration;
    default: return nullptr;
  }
}

// The entry Space steps a stored value to; a negative value (only a file
// brings one) may go to any stepped entry, so -1 stands for "any".
int stepped_entry(const Field& f, int16_t value, int16_t rate_fixed) {
  if (f.kind == Kind::data_rate && rate_fixed != 0) return value;
  if (value < 0) return -1;
  int next = (value + 1) % f.count;
  return f.kind == Kind::protocol && next == 2 ? 3 : next;
}

// The record as it must be after the field's keys, given what it was before;
// a choice that may step anywhere is taken as it came, and checked apart.
PagerSettings expected_after(const PagerSettings& before, const Field& f) {
  PagerSettings e = before;
  switch (f.kind) {
    case Kind::capcode:
      if (f.row == 4) e.capcode_a = 8;
      if (f.row == 5) e.capcode_b = 8;
      if (f.row == 6) e.capcode_c = e.capcode_d = 8;
      break;
    case Kind::hex: e.security_command = 5; break;
    case Kind::protocol:
    case Kind::choice:
    case Kind::data_rate: {
      int16_t* code = code_field(e, f);
      int next = stepped_entry(f, *code, before.rate_fixed);
      *code = next < 0 ? *code_field(settings, f) : static_cast<int16_t>(next);
      if (f.page == 0 && f.row == 9) e.protocol_d = e.protocol_c;
      break;
    }
    case Kind::name: {
      // Del at 0, End, Backspace, x, Home, x: the first byte goes, x at both ends.
      uint8_t* name = f.row == 4 ? e.customer_name : e.user_name;
      std::memmove(name + 1, name + 2, NAME_LENGTH - 2);
      name[0] = name[NAME_LENGTH - 1] = 'x';
      name[NAME_LENGTH] = 0;
      break;
    }
    case Kind::esid:
    case Kind::none: break;
  }
  return e;
}

void queue_keys(const Field& f) {
  switch (f.kind) {
    case Kind::capcode: virt_keys({0x0938, KEY_ENTER}); break;  // 8
    case Kind::hex: virt_keys({0x0635, KEY_ENTER}); break;      // 5
    case Kind::esid: virt_keys({KEY_SPACE, KEY_ESC}); break;
    // Open the copy, delete and type at both ends, and write it back.
    case Kind::name:
      virt_keys({KEY_SPACE, KEY_DEL, KEY_END, KEY_BACKSPACE, 0x2D78, KEY_HOME, 0x2D78, KEY_ENTER});
      break;
    default: virt_keys({KEY_SPACE}); break;
  }
}

void run_field(const Field& f) {
  settings_pages[f.page].cursor_row = static_cast<int16_t>(f.row);
  con_goto(54, f.row);
  PagerSettings before = settings;
  queue_keys(f);
  dispatch_field(screens, f.page, 54, f.row);
  auto where = [&f] { return "page " + std::to_string(f.page) + " row " + std::to_string(f.row); };
  if (virt_keys_waiting() != 0) fuzz_fail("editor left keys unread", where());
  if (virt_cursor_column() != 54 || virt_cursor_row() != f.row) fuzz_fail("cursor not back on the field", where());
  if (screen_attr != 7 || virt_cursor_shape() != 1) fuzz_fail("attribute or cursor shape not restored", where());

  if (f.kind == Kind::protocol || f.kind == Kind::choice || (f.kind == Kind::data_rate && before.rate_fixed == 0)) {
    int16_t v = *code_field(settings, f);
    bool in_steps = f.kind == Kind::protocol ? v == 0 || v == 1 || v == 3 : v >= 0 && v < f.count;
    if (!in_steps) fuzz_fail("Space stepped a choice outside its stepped entries", where() + " value " + std::to_string(v));
  }
  PagerSettings expect = expected_after(before, f);
  if (!same_record(settings, expect))
    fuzz_fail("editor changed the wrong field or value", where() + ": " + first_difference(settings, expect));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_reset();
  write_input(data, size);
  PagerSettings start = settings;

  type_ahead(typed_name().c_str());
  virt_keys({KEY_ENTER, KEY_F10});  // F10 dismisses a message, if one comes
  try {
    load_config(settings);
  } catch (const VirtualHalt&) {
    fuzz_fail("the load waited for more keys than the name, Enter and one dismissal");
  }

  // A foreign file is refused with a message, a complete record taken
  // without one; a record cut short may or may not be reported, but is never
  // taken in part.
  uint8_t record[SETTINGS_BYTES];
  FileKind kind = file_kind(data, size, record);
  bool messaged = virt_keys_waiting() == 0;
  if (kind == FileKind::foreign && !messaged) fuzz_fail("no message for a file without the signature");
  if (kind == FileKind::complete && messaged) fuzz_fail("a message after a complete record");
  if (!messaged) key_read();
  if (kind == FileKind::complete) {
    if (record_image(settings) != std::string(reinterpret_cast<char*>(record), SETTINGS_BYTES))
      fuzz_fail("loaded record differs from the file's record");
  } else if (!same_record(settings, start)) {
    fuzz_fail("a refused file changed the settings", first_difference(settings, start));
  }

  // Each page drawn from what the file brought, every field's editor run on
  // it, then the page as the editors left it, and drawn again from the result.
  try {
    for (int page = 0; page < 2; ++page) {
      draw_and_check_page(page);
      int last_row = 4;
      for (const Field& f : fields) {
        if (f.page != page) continue;
        run_field(f);
        last_row = f.row;
      }
      check_page_screen(page, last_row);
      draw_and_check_page(page);
    }
  } catch (const VirtualHalt&) {
    fuzz_fail("an editor waited for more keys than it was given");
  }
  return 0;
}
