// Every kind of field edited on the real kpap with the keys a terminal sends:
// a capcode typed, a protocol stepped, a name edited, the security command in
// hexadecimal, and capcodes A and B stepped from the keypad in both the
// xterm (SS3) and the kitty form.
#include <gtest/gtest.h>

#include <string>
#include <vterm.h>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"

namespace {

const std::string CONFIRM_BAR = "                    <Enter>-Confirm     <Esc>-Abort                             ";

bool beeps_reach(TerminalRun& run, int count) {
  return run_wait(run, [&] { return run_beeps(run) >= count; });
}

bool cursor_at(TerminalRun& run, int column, int row) {
  return run_wait(run, [&] { return run_cursor_column(run) == column && run_cursor_row(run) == row; });
}

// The value area of a field row, columns 55 to 72.
std::string value_of(const TerminalRun& run, int row) { return run_text(run, 55, row, 18); }

bool value_becomes(TerminalRun& run, int row, const std::string& text) {
  std::string padded = text + std::string(18 - text.size(), ' ');
  return run_wait(run, [&] { return value_of(run, row) == padded; });
}

TEST(Editing, CapcodeTypedWithBackspaceAndItsRangeEnforced) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));

  run_type(run, "1");  // a main-keyboard digit starts the entry
  ASSERT_TRUE(run_wait_text(run, 1, 24, CONFIRM_BAR));
  EXPECT_EQ(run_row(run, 22), std::string(80, ' '));
  EXPECT_EQ(run_attr(run, 1, 22), 31);
  ASSERT_TRUE(value_becomes(run, 4, "1"));
  for (int column = 55; column <= 72; ++column) ASSERT_EQ(run_attr(run, column, 4), 112) << column;
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);

  run_type(run, "2345");
  run_key(run, KEY_BACKSPACE);
  ASSERT_TRUE(value_becomes(run, 4, "1234"));
  ASSERT_TRUE(cursor_at(run, 59, 4));
  run_type(run, "6");
  run_key(run, KEY_ENTER);
  ASSERT_TRUE(value_becomes(run, 4, "0012346 (2)"));
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));
  EXPECT_EQ(run_attr(run, 55, 4), 7);
  EXPECT_EQ(run_attr(run, 72, 4), 7);
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  ASSERT_TRUE(cursor_at(run, 54, 4));
  EXPECT_EQ(run_beeps(run), 0);

  // Too large: refused with one beep; abandoned with Esc: one beep. The value stays.
  struct {
    const char* typed;
    KeyCode last;
  } const refused[] = {{"3000000", KEY_ENTER}, {"7", KEY_ENTER}, {"55", KEY_ESC}};
  int beeps = 0;
  for (const auto& r : refused) {
    run_type(run, r.typed);
    run_key(run, r.last);
    ASSERT_TRUE(beeps_reach(run, ++beeps)) << r.typed;
    ASSERT_TRUE(value_becomes(run, 4, "0012346 (2)")) << r.typed;
  }
  // An eighth digit is refused; the seven before it stand.
  run_type(run, "12345678");
  run_key(run, KEY_ENTER);
  ASSERT_TRUE(value_becomes(run, 4, "1234567 (7)"));
  EXPECT_EQ(run_beeps(run), beeps + 1);
}

TEST(Editing, ProtocolAndChoicesStepWithSpaceOnly) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  for (int i = 0; i < 3; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(cursor_at(run, 54, 7));
  for (const char* text : {"Numeric (_U -][)", "Numeric (ABCDE )", "Alphanumeric"})
    ASSERT_TRUE(kpap_step_choice(run, 7, text));
  for (int i = 0; i < 4; ++i) run_key(run, KEY_DOWN);  // news reception
  ASSERT_TRUE(cursor_at(run, 54, 11));
  ASSERT_TRUE(kpap_step_choice(run, 11, "Enable"));

  // A seven-entry list on the second page wraps from its last entry to the first.
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  for (int i = 0; i < 6; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(cursor_at(run, 54, 10));
  for (const char* text : {"8 minutes", "Always on", "Always off", "Simultaneous"})
    ASSERT_TRUE(kpap_step_choice(run, 10, text));
  EXPECT_EQ(run_beeps(run), 0);

  // Any other key is refused with a beep and changes nothing.
  run_key(run, KEY_ENTER);
  run_type(run, "a");
  ASSERT_TRUE(beeps_reach(run, 2));
  EXPECT_EQ(value_of(run, 10), "Simultaneous      ");
  ASSERT_TRUE(cursor_at(run, 54, 10));
}

TEST(Editing, NameEditorOverwritesClearsAndAbandons) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));

  run_type(run, " ");
  ASSERT_TRUE(run_wait_text(run, 41, 22, "F3-Clear            F4-Set Default"));
  EXPECT_EQ(run_row(run, 24), CONFIRM_BAR);
  ASSERT_TRUE(cursor_at(run, 56, 4));
  for (int column = 56; column <= 71; ++column) ASSERT_EQ(run_attr(run, column, 4), 112) << column;
  EXPECT_EQ(run_attr(run, 55, 4), 7);
  EXPECT_EQ(run.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);

  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[                ]"));
  run_type(run, "ACME PAGERS LTD.");
  run_type(run, "!");  // a seventeenth character
  ASSERT_TRUE(beeps_reach(run, 1));
  run_key(run, KEY_HOME);
  run_key(run, KEY_RIGHT);
  run_key(run, KEY_DEL);  // removes the C
  run_key(run, KEY_END);
  run_key(run, KEY_BACKSPACE);  // removes the blank that came in at the end
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[AME PAGERS LTD. ]"));
  ASSERT_TRUE(cursor_at(run, 71, 4));
  run_key(run, KEY_ENTER);
  // The page is redrawn whole, with the main help bar and the stored name.
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[AME PAGERS LTD. ]"));
  EXPECT_EQ(run_attr(run, 60, 4), 7);
  ASSERT_TRUE(cursor_at(run, 54, 4));

  // Esc abandons the user name with a beep; F4 on it sets the default at once.
  run_key(run, KEY_DOWN);
  run_type(run, " ");
  ASSERT_TRUE(run_wait_text(run, 41, 22, "F3-Clear"));
  run_type(run, "XYZ");
  ASSERT_TRUE(run_wait_text(run, 55, 5, "[XYZESTRELWAVE   ]"));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(beeps_reach(run, 2));
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));
  ASSERT_TRUE(run_wait_text(run, 55, 5, "[  KESTRELWAVE   ]"));
  run_type(run, " ");
  run_key(run, KEY_F3);
  run_key(run, KEY_F4);
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));
  ASSERT_TRUE(run_wait_text(run, 55, 5, "[  KESTRELWAVE   ]"));
  EXPECT_EQ(run_beeps(run), 2);
}

TEST(Editing, SecurityCommandInHexadecimal) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  run_key(run, KEY_UP);
  ASSERT_TRUE(cursor_at(run, 54, 14));

  run_type(run, "7e");
  ASSERT_TRUE(run_wait_text(run, 55, 14, "7e"));
  EXPECT_EQ(run_attr(run, 55, 14), 112);
  run_key(run, KEY_ENTER);
  ASSERT_TRUE(value_becomes(run, 14, "7E (Hex)"));
  ASSERT_TRUE(cursor_at(run, 54, 14));

  // Out of range (00, 7F) and erased to nothing: each one beep, the value stays.
  int beeps = 0;
  for (const std::string typed : {"00", "7F", "A\x7f"}) {
    run_type(run, typed);
    run_key(run, KEY_ENTER);
    ASSERT_TRUE(beeps_reach(run, ++beeps)) << typed;
    ASSERT_TRUE(value_becomes(run, 14, "7E (Hex)")) << typed;
  }
  // Inside the entry a keypad digit counts as a hexadecimal digit.
  run_type(run, "1");
  run_send(run, kitty_key(KEY_PAD_2));
  run_key(run, KEY_ENTER);
  ASSERT_TRUE(value_becomes(run, 14, "12 (Hex)"));
  EXPECT_EQ(run_beeps(run), beeps);
}

// Keypad 1, 2, 3 step capcode A by +1, -1, +8; keypad 4, 5, 6 capcode B,
// where the terminal reports the keypad's digits as such (kitty's protocol).
// A main-keyboard digit is not a step: it starts typing the field.
TEST(KeypadSteps, StepCapcodesAAndB) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  EXPECT_NE(run.output.find("\x1b="), std::string::npos) << "the keypad is not put into application mode";
  run_key(run, KEY_DOWN);
  run_key(run, KEY_DOWN);
  ASSERT_TRUE(cursor_at(run, 54, 6));

  struct {
    KeyCode key;
    int row;
    const char* value;
  } const steps[] = {
      {KEY_PAD_1, 4, "0001112 (0)"}, {KEY_PAD_3, 4, "0001120 (0)"}, {KEY_PAD_2, 4, "0001119 (7)"},
      {KEY_PAD_4, 5, "0101112 (0)"}, {KEY_PAD_6, 5, "0101120 (0)"}, {KEY_PAD_5, 5, "0101119 (7)"},
  };
  for (const auto& s : steps) {
    run_send(run, kitty_key(s.key));
    ASSERT_TRUE(value_becomes(run, s.row, s.value)) << std::hex << s.key;
    ASSERT_TRUE(cursor_at(run, 54, s.row)) << std::hex << s.key;
  }
  EXPECT_EQ(run_beeps(run), 0);

  run_send(run, kitty_key('1'));  // the main keyboard's 1
  ASSERT_TRUE(run_wait_text(run, 1, 24, CONFIRM_BAR));
  ASSERT_TRUE(value_becomes(run, 5, "1"));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(beeps_reach(run, 1));
  ASSERT_TRUE(value_becomes(run, 5, "0101119 (7)"));

  // On the second page the keypad steps are refused.
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_send(run, kitty_key(KEY_PAD_1));
  ASSERT_TRUE(beeps_reach(run, 2));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  ASSERT_TRUE(value_becomes(run, 4, "0001119 (7)"));
}

// urxvt, st and mlterm send the application keypad codes only with NumLock
// off: keypad 2 is Down there, as on a PC, and never steps a capcode, so the
// F4 that follows writes the capcodes on screen, unchanged.
TEST(KeypadSteps, ApplicationKeypadCodesAreTheNumLockOffKeys) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("memory"), marked_memory()));
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", dir.file("memory"), "--mode", "service"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"TERM", "rxvt-unicode"}, {"KPAP_COM1", sim.path}}));
  ASSERT_TRUE(cursor_at(run, 54, 4));
  const std::string capcodes = run_text(run, 55, 4, 11) + run_text(run, 55, 5, 11);
  run_send(run, "\x1bOr");  // keypad 2
  ASSERT_TRUE(cursor_at(run, 54, 5));
  run_send(run, "\x1bOx");  // keypad 8
  ASSERT_TRUE(cursor_at(run, 54, 4));
  run_send(run, "\x1bOs");  // keypad 3: PgDn
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_send(run, "\x1bOy");  // keypad 9: PgUp
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  run_settle(run);
  EXPECT_EQ(run_text(run, 55, 4, 11) + run_text(run, 55, 5, 11), capcodes);
  EXPECT_TRUE(run_rows_blank(run, 19, 21));
  EXPECT_EQ(file_bytes(dir.file("memory")), marked_memory());  // nothing went to the pager
  EXPECT_EQ(run_beeps(run), 0);

  run_key(run, KEY_F4);
  ASSERT_TRUE(run_wait(run, [&] { return file_bytes(dir.file("memory")) != marked_memory() && run_rows_blank(run, 19, 21); }, 15000));
  const Bytes written = file_bytes(dir.file("memory")), delivered = delivered_memory();
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 112), Bytes(delivered.begin(), delivered.begin() + 112));
}

}  // namespace
