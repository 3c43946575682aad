/*
 * Drives the program's key loop on the virtual platform and checks what each key does to the
 * screen, the cursor, the settings and the number of beeps. Most tests go through run_loop, which
 * hands over a key whenever the program waits for one and takes a snapshot just before, so
 * snapshot i shows the effect of the first i keys. The loop ends either by returning, as on Esc,
 * or by VirtualHalt when no key is left. Settings, page positions and port are globals, so a test
 * with several cases resets the program state before it sets up each of them.
 */
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/pages.h"
#include "tests/support/program_state.h"
#include "link/link_state.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/key_script.h"

namespace {

using Keys = std::vector<KeyCode>;

// The screen each time the program waits for a key.
struct Snapshot {
  // Indexed by screen row, 1 to 25; entry 0 stays empty.
  std::string rows[26];
  int column;
  int row;
  int shape;
  uint16_t link_busy;
  bool esc_quits;  // what the loop told the platform of Esc
};

// A run of n keys that are all taken has n + 1 waits. row uses at(), so a wait that did not happen
// throws instead of reading past the end.
struct LoopRun {
  std::vector<Snapshot> waits;  // waits[i]: before key i; the last one: after all keys
  bool returned = false;        // main_loop ended by itself (rather than waiting for more keys)
  const std::string& row(int wait, int r) const { return waits.at(wait).rows[r]; }
};

// Runs main_loop, giving it the keys one by one, each only when the program waits for one.
LoopRun run_loop(const Keys& keys) {
  LoopRun run;
  size_t next = 0;
  // The snapshot comes before the key is queued, so it still shows the screen as the previous key
  // left it. Once the keys have run out the hook queues nothing, and the platform ends the wait
  // with VirtualHalt.
  virt_idle_hook = [&] {
    Snapshot s;
    for (int r = 1; r <= 25; ++r) s.rows[r] = virt_row(r);
    s.column = virt_cursor_column();
    s.row = virt_cursor_row();
    s.shape = virt_cursor_shape();
    s.link_busy = link_busy;
    s.esc_quits = virt_esc_quits();
    run.waits.push_back(s);
    if (next < keys.size()) virt_key(keys[next++]);
  };
  try {
    main_loop(screens);
    run.returned = true;
  } catch (const VirtualHalt&) {
  }
  // The hook refers to locals of this function and must not outlive the call.
  virt_idle_hook = nullptr;
  return run;
}

// Row 2 carries the title, which is how the tests tell the two pages apart.
const std::string page_1_title = full_row("                               Pager Settings (1)");
const std::string page_2_title = full_row("                               Pager Settings (2)");

using MainLoop = ProgramTest;

TEST_F(MainLoop, StartsOnPageOneWithTheSolidBlockAndEscReturnsWithTheUnderline) {
  LoopRun run = run_loop({KEY_ESC});
  ASSERT_TRUE(run.returned);
  ASSERT_EQ(run.waits.size(), 1u);
  EXPECT_EQ(run.row(0, 2), page_1_title);
  EXPECT_EQ(run.waits[0].column, 54);
  EXPECT_EQ(run.waits[0].row, 4);
  EXPECT_EQ(run.waits[0].shape, 1);
  EXPECT_EQ(virt_cursor_shape(), 2);
  EXPECT_EQ(virt_beeps(), 0);
}

// Esc quits only where the loop waits for its own next key; inside an editor
// it abandons the entry. The platform is told which, for a screen out of sight.
TEST_F(MainLoop, TellsThePlatformWhereEscQuits) {
  LoopRun run = run_loop({ascii_key_code('1'), KEY_ESC, KEY_PGDN, KEY_SPACE, KEY_ESC, KEY_ESC});
  ASSERT_TRUE(run.returned);
  // '1' opens the number editor (wait 1), and Esc leaves it for the loop (wait 2). After PgDn,
  // Space opens the text editor (wait 4), Esc leaves that too (wait 5), and the last Esc quits.
  const bool expected[] = {true, false, true, true, false, true};
  ASSERT_EQ(run.waits.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(run.waits[i].esc_quits, expected[i]) << "wait " << i;
  EXPECT_FALSE(virt_esc_quits());
}

// Up on the first field goes to the last one and Down comes back, on either page. Page 1 is left
// on row 6 and page 2 on row 12; PgUp and PgDn then return to just those rows. The row is the
// field number plus 4, which gives fields 2 and 8 at the end.
TEST_F(MainLoop, FieldsWrapAndEachPageKeepsItsField) {
  LoopRun run = run_loop({KEY_UP, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_PGDN, KEY_UP, KEY_DOWN, KEY_UP, KEY_UP, KEY_PGUP,
                      KEY_PGDN});
  ASSERT_FALSE(run.returned);
  const struct {
    const std::string& title;
    int row;
  } expected[] = {
      {page_1_title, 4},  {page_1_title, 14}, {page_1_title, 4}, {page_1_title, 5},
      {page_1_title, 6},  {page_2_title, 4},  {page_2_title, 13}, {page_2_title, 4},
      {page_2_title, 13}, {page_2_title, 12}, {page_1_title, 6}, {page_2_title, 12},
  };
  ASSERT_EQ(run.waits.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.row(i, 2), expected[i].title);
    EXPECT_EQ(run.waits[i].column, 54);
    EXPECT_EQ(run.waits[i].row, expected[i].row);
  }
  EXPECT_EQ(settings_pages[0].current_field, 2);
  EXPECT_EQ(settings_pages[1].current_field, 8);
  EXPECT_EQ(settings_pages[1].cursor_row, 12);
  EXPECT_EQ(virt_beeps(), 0);
}

// Keys 1, 2 and 3 change the first capcode by +1, -1 and +8; keys 4, 5 and 6 do the same to the
// second. Values stay within 8 to 2097151, and a step that would leave the range is dropped, not
// shortened: 2097144 + 8 is one too many, so 2097144 stays, while 2097143 + 8 just fits.
TEST_F(MainLoop, KeypadStepsCapcodesWithinTheirLimits) {
  struct Case {
    KeyCode key;
    int32_t a, b;          // before
    int32_t a_after, b_after;
    int field;             // current field of page 0 afterwards, the cursor on it
  };
  const Case cases[] = {
      {KEY_PAD_1, 2097151, 100, 2097151, 100, 0},  // limit: no change, no beep, the cursor goes with the field
      {KEY_PAD_1, 2097150, 100, 2097151, 100, 0},
      {KEY_PAD_3, 2097144, 100, 2097144, 100, 0},
      {KEY_PAD_3, 2097143, 100, 2097151, 100, 0},
      {KEY_PAD_2, 8, 100, 8, 100, 0},
      {KEY_PAD_2, 9, 100, 8, 100, 0},
      {KEY_PAD_4, 100, 65535, 100, 65536, 1},  // carries into the upper half
      {KEY_PAD_4, 100, 2097151, 100, 2097151, 1},
      {KEY_PAD_5, 100, 8, 100, 8, 1},
      {KEY_PAD_5, 100, 65536, 100, 65535, 1},
      {KEY_PAD_6, 100, 65535, 100, 65543, 1},
      {KEY_PAD_6, 100, 2097144, 100, 2097144, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << std::dec << " a " << c.a << " b " << c.b);
    reset_program_state();
    settings.capcode_a = c.a;
    settings.capcode_b = c.b;
    // The cursor starts on a field that is neither capcode, so its move to row 4 or 5 can be seen
    // even where the value stays the same.
    settings_pages[0].current_field = 5;
    settings_pages[0].cursor_row = 9;
    LoopRun run = run_loop({c.key});
    EXPECT_EQ(settings.capcode_a, c.a_after);
    EXPECT_EQ(settings.capcode_b, c.b_after);
    EXPECT_EQ(settings_pages[0].current_field, c.field);
    EXPECT_EQ(settings_pages[0].cursor_row, c.field + 4);
    EXPECT_EQ(run.waits.back().row, c.field + 4);
    EXPECT_EQ(run.waits.back().column, 54);
    EXPECT_EQ(virt_beeps(), 0);
    char shown[20];
    // Seven digits and the frame in brackets, 11 characters: 65543 shows as "0065543 (7)". The
    // twelfth character compared is the blank after it.
    std::snprintf(shown, sizeof shown, "%07d (%d)", c.a_after, c.a_after % 8);
    EXPECT_EQ(virt_text_at(55, 4, 12), std::string(shown) + " ");
    std::snprintf(shown, sizeof shown, "%07d (%d)", c.b_after, c.b_after % 8);
    EXPECT_EQ(virt_text_at(55, 5, 12), std::string(shown) + " ");
  }
}

TEST_F(MainLoop, KeypadOnPageTwoBeepsOncePerKey) {
  // The capcodes are on page 1, so with page 2 showing the six keys may change neither them nor
  // page 1's field.
  LoopRun run = run_loop({KEY_PGDN, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4, KEY_PAD_5, KEY_PAD_6});
  EXPECT_EQ(virt_beeps(), 6);
  EXPECT_EQ(settings.capcode_a, 1111);
  EXPECT_EQ(settings.capcode_b, 101111);
  EXPECT_EQ(settings_pages[0].current_field, 0);
  EXPECT_EQ(run.row(7, 2), page_2_title);
}

TEST_F(MainLoop, F7SwitchesThePortAndRedrawsOnlyTheFooter) {
  LoopRun run = run_loop({KEY_DOWN, KEY_F7, KEY_F7});
  ASSERT_EQ(run.waits.size(), 4u);
  // The port shown at each wait: at the start, after Down, and after each of the two F7 presses.
  const char digits[] = {'1', '1', '2', '1'};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.row(i, 25).substr(64, 12), std::string("  COM port ") + digits[i]);
    EXPECT_EQ(run.waits[i].row, i == 0 ? 4 : 5);
    EXPECT_EQ(run.waits[i].column, 54);
  }
  // Wait 1 is just before the first F7 and wait 2 just after it.
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(run.row(2, r), run.row(1, r)) << r;
  EXPECT_EQ(port_digit, '1');
  EXPECT_EQ(link_busy, 1);
  EXPECT_EQ(service_mode, 0);
  EXPECT_EQ(virt_beeps(), 0);
}

// Two presses end on '1' again, as if nothing had happened; a single one shows that the port
// variable itself changes.
TEST_F(MainLoop, F7OnceSelectsComTwo) {
  run_loop({KEY_F7});
  EXPECT_EQ(port_digit, '2');
}

TEST_F(MainLoop, F8RestoresTheDefaultsAfterEditsAndRedrawsThePage) {
  // The fourth capcode is given a value of its own, so that its equality with the third below can
  // only come from F8.
  settings.capcode_d = 5;
  Keys keys = {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_SPACE, KEY_PGDN, KEY_SPACE};
  for (KeyCode k : keys_of("Q\r")) keys.push_back(k);
  keys.push_back(KEY_DOWN);
  keys.push_back(KEY_F8);
  LoopRun run = run_loop(keys);
  ASSERT_EQ(run.waits.size(), keys.size() + 1);
  // Wait 4 follows the Space on the protocol field and wait 8 the Enter after "Q". Both edits are
  // checked to have taken effect, since otherwise the defaults found after F8 would prove nothing.
  EXPECT_EQ(run.row(4, 7).substr(54, 17), "Numeric (_U -][) ");
  EXPECT_EQ(run.row(8, 4).substr(54, 18), "[Q   VARODYNE    ]");
  EXPECT_EQ(settings.protocol_a, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(settings.customer_name), 16), "    VARODYNE    ");
  EXPECT_EQ(settings.capcode_d, settings.capcode_c);
  const Snapshot& last = run.waits.back();
  EXPECT_EQ(last.rows[2], page_2_title);
  EXPECT_EQ(last.rows[4].substr(54, 18), "[    VARODYNE    ]");
  // F8 keeps the page and the field: the last Down had moved to row 5.
  EXPECT_EQ(last.row, 5);
  EXPECT_EQ(virt_beeps(), 0);
}

// The frame is the capcode modulo 8: 1000, 1008 and 1016 all give 0, while 1001, 1009 and 1017
// give 1. Each case puts the odd one at a different address.
TEST_F(MainLoop, F4WithDifferentFramesShowsCode23AndSendsNothing) {
  struct Case {
    int32_t a, b, c, d;
  };
  const Case cases[] = {
      {1000, 1008, 1016, 1001},  // only the hidden fourth address differs
      {1000, 1009, 1016, 1000},
      {1000, 1008, 1017, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    reset_program_state();
    settings.capcode_a = c.a;
    settings.capcode_b = c.b;
    settings.capcode_c = c.c;
    settings.capcode_d = c.d;
    // The cursor is on the protocol field, where Space would change the value. If the Space that
    // dismisses the message also reached the loop, protocol_a would no longer be 3.
    settings_pages[0].current_field = 3;
    settings_pages[0].cursor_row = 7;
    LoopRun run = run_loop({KEY_F4, KEY_SPACE});
    ASSERT_EQ(run.waits.size(), 3u);
    EXPECT_EQ(run.row(1, 20), full_row("Frame values of all addresses must be the same!"));
    EXPECT_EQ(run.row(1, 21), full_row("Press any key to continue..."));
    EXPECT_EQ(run.waits[1].link_busy, 1);
    // The key that dismissed the message started nothing; the page is redrawn.
    EXPECT_EQ(run.row(2, 20), full_row(""));
    EXPECT_EQ(run.waits[2].row, 7);
    EXPECT_EQ(settings.protocol_a, 3);
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_TRUE(virt_line('1').empty());
    EXPECT_EQ(link_busy, 0);
    EXPECT_EQ(settings.capcode_d, c.d);
  }
}

TEST_F(MainLoop, ARefusedKeyCostsExactlyOneBeep) {
  struct Case {
    // Also the index of the page, since one PgDn leads from page 0 to page 1.
    int page_key_count;  // PgDn presses first
    int field;
    KeyCode key;
  };
  const Case cases[] = {
      {0, 0, ascii_key_code('x')}, {0, 7, KEY_F9},    {0, 14, 0x0000 + 'g'}, {1, 0, KEY_F10},
      {1, 5, KEY_ENTER},           {1, 1, KEY_HOME},  {0, 2, KEY_PAD_9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " " << std::hex << c.key);
    reset_program_state();
    settings_pages[c.page_key_count].current_field = static_cast<int16_t>(c.field);
    // The position is set directly rather than by keys, so the row has to be set along with the
    // field, always as field + 4.
    settings_pages[c.page_key_count].cursor_row = static_cast<int16_t>(c.field + 4);
    const PagerSettings before = settings;
    Keys keys(c.page_key_count, KEY_PGDN);
    keys.push_back(c.key);
    LoopRun run = run_loop(keys);
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    EXPECT_EQ(run.waits.back().row, c.field + 4);
    EXPECT_EQ(run.waits.back().column, 54);
  }
}

// The digits typed so far are dropped and the old capcode is shown again, with one beep for the
// abandoned entry. That the following Down still moves to row 5 proves the loop went on.
TEST_F(MainLoop, EscInsideAnEditorEndsOnlyTheEditor) {
  Keys keys = keys_of("12");
  keys.push_back(KEY_ESC);
  keys.push_back(KEY_DOWN);
  LoopRun run = run_loop(keys);
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(settings.capcode_a, 1111);
  EXPECT_EQ(virt_beeps(), 1);
  EXPECT_EQ(run.waits.back().row, 5);
  EXPECT_EQ(virt_text_at(55, 4, 11), "0001111 (7)");
}

TEST_F(MainLoop, AnyKeyWithCharacter27EndsTheLoopAfterItsField) {
  for (int field : {0, 3}) {
    reset_program_state();
    settings_pages[0].current_field = static_cast<int16_t>(field);
    settings_pages[0].cursor_row = static_cast<int16_t>(field + 4);
    // The low byte of 0x1A1B is 0x1B, which is 27, though the code is not KEY_ESC. The field
    // refuses the key with a beep, and then the loop ends; Down is never asked for, so there is
    // one wait.
    LoopRun run = run_loop({0x1A1B, KEY_DOWN});
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.waits.size(), 1u);
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_EQ(virt_cursor_shape(), 2);
    EXPECT_EQ(settings.protocol_a, 3);
  }
}

// run_loop would hold each key back until the program waits, so here the keys are queued
// beforehand. With no hook to supply more, VirtualHalt is the normal end once the queue is empty.
TEST_F(MainLoop, KeysTypedAheadWhileAnEditorRuns) {
  // A choice field takes one key; the next, already waiting, is refused; the third is a new Space.
  settings_pages[0].current_field = 3;
  settings_pages[0].cursor_row = 7;
  virt_keys({KEY_SPACE, KEY_SPACE, KEY_SPACE});
  EXPECT_THROW(main_loop(screens), VirtualHalt);
  EXPECT_EQ(settings.protocol_a, 1);
  EXPECT_EQ(virt_beeps(), 1);

  // The number editor takes what it is typed up to Enter; the key after it is refused.
  reset_program_state();
  type_ahead("1234\rx\r");
  EXPECT_THROW(main_loop(screens), VirtualHalt);
  EXPECT_EQ(settings.capcode_a, 1234);
  EXPECT_EQ(virt_beeps(), 2);  // 'x' after the entry, then Enter refused on the capcode row
  EXPECT_EQ(virt_text_at(55, 4, 11), "0001234 (2)");
}

}  // namespace
