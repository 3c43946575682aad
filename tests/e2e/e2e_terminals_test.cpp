// The real kpap on the terminals and locales a technician may sit at: the
// Linux console's keypad against a pager in service mode, a locale without
// UTF-8, a terminal too small to show the screen, a terminal that has lost
// its contents, and no terminal type at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <vterm.h>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int CAPCODE_ROW = 4;

std::vector<std::string> all_rows(const TerminalRun& run) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(run_row(run, row));
  return rows;
}

std::string dump(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "|" + r + "|\n";
  return s;
}

// A pager in service mode whose memory differs from the start-up settings on
// screen: a write (F4) changes the memory file, a read (F3) the screen.
struct ServicePager {
  TempDir dir;
  PagerSim sim;
  bool start() { return write_file(dir.file("memory"), marked_memory()) && sim_start(sim, {"--memory", dir.file("memory"), "--mode", "service"}); }
  Bytes memory() const { return file_bytes(dir.file("memory")); }
};

// The kernel's keypad table in application mode, byte for byte.
constexpr char CONSOLE_NUMLOCK[] = "\x1bOP";
constexpr char CONSOLE_PAD_SLASH[] = "\x1bOQ";
constexpr char CONSOLE_PAD_STAR[] = "\x1bOR";
constexpr char CONSOLE_PAD_MINUS[] = "\x1bOS";
constexpr char CONSOLE_PAD_PLUS[] = "\x1bOl";
constexpr char CONSOLE_PAD_ENTER[] = "\x1bOM";
constexpr char CONSOLE_PAD_1[] = "\x1bOq";
constexpr char CONSOLE_PAD_2[] = "\x1bOr";
constexpr char CONSOLE_F4[] = "\x1b[[D";

TEST(Terminals, LinuxConsoleKeypadKeysAreKeypadKeys) {
  ServicePager pager;
  ASSERT_TRUE(pager.start());
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", pager.sim.path}, {"TERM", "linux"}}));
  const Bytes memory = pager.memory();

  // On the capcode row: keypad - * / would be F4, F3 and F2 elsewhere, NumLock F1.
  for (const char* key : {CONSOLE_PAD_MINUS, CONSOLE_PAD_STAR, CONSOLE_PAD_SLASH, CONSOLE_NUMLOCK}) {
    SCOPED_TRACE(key + 1);
    int beeps = run_beeps(run);
    const int refused = beeps + (key == CONSOLE_NUMLOCK ? 0 : 1);
    run_send(run, key);
    // Back in the key loop only once the refusal's tone is over: a key sent
    // before that would count as typed ahead.
    run_wait(run, [&] { return run_beeps(run) >= refused; });
    run_settle(run, 300);
    EXPECT_TRUE(message_area_blank(run)) << dump(all_rows(run));
    EXPECT_EQ(run_text(run, 55, CAPCODE_ROW, 11), START_CAPCODE);
    EXPECT_EQ(pager.memory(), memory);
    EXPECT_EQ(run_beeps(run), refused);  // not a key of the field: refused
  }

  // NumLock cannot be asked of a pseudo-terminal (as over ssh): keypad 1 is
  // End, refused on the capcode, keypad 2 Down. Keypad Enter confirms an entry.
  int beeps = run_beeps(run);
  run_send(run, CONSOLE_PAD_1);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 1; }));
  run_settle(run, 300);  // the tone is over: the next key is not typed ahead
  run_send(run, CONSOLE_PAD_2);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == CAPCODE_ROW + 1; }));
  EXPECT_EQ(run_text(run, 55, CAPCODE_ROW, 11), START_CAPCODE);
  run_key(run, KEY_UP);
  run_send(run, std::string("1119") + CONSOLE_PAD_ENTER);
  ASSERT_TRUE(run_wait_text(run, 55, CAPCODE_ROW, "0001119 (7)"));

  // In the name editor keypad + types '+'.
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_type(run, " ");
  run_send(run, std::string(CONSOLE_PAD_PLUS) + CONSOLE_PAD_ENTER);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[+   VARODYNE    ]")) << run_row(run, 4);
  // The page redrawn, the cursor back on the row: the key loop has the keyboard again.
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_column(run) == 54 && run_cursor_row(run) == 4; }));
  run_settle(run);

  // The console's own F4 still writes the pager: it was there all along.
  run_send(run, CONSOLE_F4);
  ASSERT_TRUE(run_wait(run, [&] { return pager.memory() != memory && message_area_blank(run); }, 15000)) << run_row(run, 20);

  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(run.output.find("\x1b[?0c\x1b[?25h") != std::string::npos);
}

// A Latin-1 locale made with localedef in dir (the machine need not have
// one installed); the environment that selects it, empty when it cannot be made.
Environment latin1_locale(const TempDir& dir) {
  const std::string made = dir.file("en_US.ISO-8859-1");
  if (std::system(("localedef -i en_US -f ISO-8859-1 '" + made + "' >/dev/null 2>&1").c_str()) != 0 ||
      !std::filesystem::exists(made))
    return {};
  return {{"LOCPATH", dir.path}, {"LC_ALL", "en_US.ISO-8859-1"}};
}

// The same pages in locales without UTF-8: every byte written is ASCII (the
// pages hold no glyph that Latin-1 has either), text cells are as in UTF-8,
// and each glyph of the PC set stands as ASCII that reads.
TEST(Terminals, LocalesWithoutUtf8ShowThePagesInPlainAscii) {
  TempDir locales;
  // KPAP_ASCII=1 asks for the same in UTF-8, for terminals that draw the glyphs two cells wide.
  std::vector<Environment> envs = {{{"LC_ALL", "C"}}, {{"LC_ALL", "POSIX"}}, {{"KPAP_ASCII", "1"}}};
  Environment latin1 = latin1_locale(locales);
  if (!latin1.empty())
    envs.push_back(latin1);
  else
    std::cerr << "Latin-1 locale left out: localedef cannot make one here\n";
  for (const Environment& env : envs) {
    for (KeyCode page : {KEY_NONE, KEY_PGDN}) {
      SCOPED_TRACE(env.back().second + (page == KEY_NONE ? ", page 1" : ", page 2"));
      TerminalRun utf8, ascii;
      ASSERT_TRUE(kpap_start(utf8));
      ASSERT_TRUE(kpap_start(ascii, env));
      if (page != KEY_NONE) {
        for (TerminalRun* run : {&utf8, &ascii}) {
          run_key(*run, page);
          ASSERT_TRUE(run_wait_text(*run, 32, 2, "Pager Settings (2)"));
        }
      }
      run_pump(ascii, 100);
      for (char c : ascii.output) ASSERT_EQ(static_cast<uint8_t>(c) & 0x80, 0) << "a byte beyond ASCII";
      int stand_ins = 0;
      for (int row = 1; row <= 25; ++row) {
        std::string want = run_row(utf8, row), got = run_row(ascii, row);
        for (size_t i = 0; i < want.size(); ++i) {
          auto pc = static_cast<uint8_t>(want[i]);
          if (pc >= 0x20 && pc < 0x7F) {
            ASSERT_EQ(got[i], want[i]) << "column " << i + 1 << ", row " << row << "\n" << got;
          } else {
            ASSERT_NE(std::string("-|+#^v<>? ").find(got[i]), std::string::npos) << "column " << i + 1 << ", row " << row;
            ++stand_ins;
          }
          ASSERT_EQ(run_attr(ascii, static_cast<int>(i) + 1, row), run_attr(utf8, static_cast<int>(i) + 1, row));
        }
      }
      EXPECT_GT(stand_ins, 0) << "the pages have glyphs beyond ASCII to stand in for";
    }
  }
}

// The page's colours are the same cell by cell in each colour mode the
// environment selects; only the way they are sent differs.
TEST(Terminals, EveryColourModeShowsThePageInTheSameColours) {
  TerminalRun palette;  // TERM=xterm-256color
  ASSERT_TRUE(kpap_start(palette));
  const struct {
    Environment env;
    const char* sent;      // a colour as this mode sends it
    const char* not_sent;  // and as it does not
  } modes[] = {
      {{{"COLORTERM", "truecolor"}}, "\x1b[38;2;", "\x1b[38;5;"},
      {{{"TERM", "xterm"}}, "\x1b[97;", "\x1b[38;"},
      {{{"KPAP_COLORS", "16"}, {"COLORTERM", "24bit"}}, "\x1b[97;", "\x1b[38;"},
      {{{"KPAP_COLORS", "truecolor"}}, "\x1b[38;2;", "\x1b[38;5;"},
  };
  EXPECT_NE(palette.output.find("\x1b[38;5;"), std::string::npos);
  for (const auto& m : modes) {
    SCOPED_TRACE(m.env.back().first + "=" + m.env.back().second);
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run, m.env));
    run_settle(run);
    EXPECT_NE(run.output.find(m.sent), std::string::npos);
    EXPECT_EQ(run.output.find(m.not_sent), std::string::npos);
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(run_attr(run, column, row), run_attr(palette, column, row)) << column << ", " << row;
  }
}

// --ascii is KPAP_ASCII=1: the banner's box and the help bar's arrows in ASCII.
TEST(Terminals, AsciiOptionDrawsOnlyAscii) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {"--ascii"}));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait_text(run, 1, 24, "^/v/PgUp/PgDn"));
  for (char c : run.output) ASSERT_EQ(static_cast<uint8_t>(c) & 0x80, 0) << "a byte beyond ASCII";
}

// In a Latin-1 locale a name's characters that Latin-1 has are written as its
// own bytes (never as UTF-8, never as C1 controls), the others as ASCII; a
// typed Latin-1 byte is the PC's character: é in a file name is refused as
// one key, once.
TEST(Terminals, Latin1LocaleWritesAndReadsItsOwnBytes) {
  TempDir locales;
  Environment latin1 = latin1_locale(locales);
  if (latin1.empty()) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, latin1));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_key(run, KEY_F2);
  ASSERT_TRUE(run_wait_text(run, 1, 21, "<Save Config>"));
  int beeps = run_beeps(run);
  run_send(run, "a\xe9" "b\r");
  ASSERT_TRUE(run_wait(run, [&] { return std::filesystem::exists(run.temp_dir + "/ab.cfg") && message_area_blank(run); }));
  EXPECT_EQ(run_beeps(run), beeps + 1);
  run_settle(run);

  // The customer name as PC bytes: é ß £ ° ─ α.
  Bytes record = record_of_file(file_bytes(run.temp_dir + "/ab.cfg"));
  const std::string old_name = "    VARODYNE    ", new_name = "Caf\x82 \xe1\x9c\xf8 \xc4\xe0     ";
  auto at = std::search(record.begin(), record.end(), old_name.begin(), old_name.end());
  ASSERT_NE(at, record.end());
  std::copy(new_name.begin(), new_name.end(), at);
  ASSERT_TRUE(write_file(run.temp_dir + "/cafe.cfg", file_of_record(record)));
  size_t before_load = run.output.size();
  run_key(run, KEY_F1);
  ASSERT_TRUE(run_wait_text(run, 1, 21, "<Load Config>"));
  run_type(run, "cafe\r");
  ASSERT_TRUE(run_wait(run, [&] { return run.output.find("Caf\xe9 \xdf\xa3\xb0 -?", before_load) != std::string::npos; }))
      << run.output.substr(before_load);
  for (char c : run.output) {
    auto b = static_cast<uint8_t>(c);
    ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "a C1 control or a UTF-8 continuation byte";
  }
}

// Behind the notice of a terminal too small, keys that would act are refused;
// Esc where the key loop takes it still quits.
TEST(Terminals, TooSmallTerminalRefusesKeysAndEscQuits) {
  ServicePager pager;
  ASSERT_TRUE(pager.start());
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", pager.sim.path}}));
  const Bytes memory = pager.memory();
  const std::vector<std::string> page = all_rows(run);
  const auto look = screen_look(run);

  for (int columns : {40, 79}) {
    SCOPED_TRACE(columns);
    run_resize(run, columns, 25);
    const std::string want = "kpap needs a terminal of 80 x 25 characters; this one is " + std::to_string(columns) +
                             " x 25: enlarge the window to go on; Esc quits.";
    std::string notice;
    ASSERT_TRUE(run_wait(run, [&] {
      notice.clear();
      for (int row = 1; row <= 4; ++row) {
        std::string line = trimmed(run_text(run, 1, row, columns));
        if (!line.empty()) notice += (notice.empty() ? "" : " ") + line;
      }
      return notice == want;
    })) << notice;

    int beeps = run_beeps(run);
    run_key(run, KEY_F4);
    run_key(run, KEY_DOWN);
    ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 2; })) << run_beeps(run) - beeps;
    run_pump(run, 300);
    EXPECT_EQ(pager.memory(), memory);

    run_resize(run, 80, 25);
    ASSERT_TRUE(run_wait(run, [&] { return all_rows(run) == page && run_cursor_row(run) == CAPCODE_ROW; })) << dump(all_rows(run));
    EXPECT_TRUE(screen_look(run) == look);
  }

  run_resize(run, 60, 20);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; }));
  int beeps = run_beeps(run);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run)) << run_beeps(run) - beeps << dump(all_rows(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  expect_terminal_restored(run);
}

// Ctrl-B still breaks off a wait for the pager behind the notice; other
// keys typed meanwhile are refused, and the message waits to be read.
TEST(Terminals, TooSmallTerminalStillTakesCtrlB) {
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--fault", "16:silent"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}}));
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait_text(run, 1, 20, "Contacting pager. Please wait."));
  run_resize(run, 70, 20);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; }));
  int beeps = run_beeps(run);
  run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 1; }));
  run_key(run, KEY_CTRL_B);
  run_key(run, KEY_ESC);  // the message's key: refused, unseen
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) >= beeps + 3; }));
  run_resize(run, 80, 25);
  ASSERT_TRUE(shows_result(run, "Ctrl-B pressed, function terminated !"));
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(run_text(run, 55, CAPCODE_ROW, 11), START_CAPCODE);
}

// Inside an editor Esc would abandon unseen: it is refused, as every key is.
TEST(Terminals, TooSmallTerminalRefusesEscInsideAnEditor) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  run_type(run, "12");
  ASSERT_TRUE(run_wait_text(run, 55, CAPCODE_ROW, "12"));
  run_resize(run, 50, 10);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; }));
  int beeps = run_beeps(run);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 1; }));
  run_type(run, "3");
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 2; }));
  run_resize(run, 80, 25);
  ASSERT_TRUE(run_wait_text(run, 55, CAPCODE_ROW, "12 "));
  run_type(run, "\r");
  ASSERT_TRUE(run_wait_text(run, 55, CAPCODE_ROW, "0000012 (4)"));
  EXPECT_FALSE(run.exited);
}

// A terminal too small from the start (80 x 24 is many a terminal's first
// size): the notice's Esc quits from the banner, with one press.
TEST(Terminals, TooSmallFromTheStartEscQuitsAtTheBanner) {
  TerminalRun run;
  ASSERT_TRUE(run_start(run, KPAP_BINARY));
  run_resize(run, 80, 24);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; })) << run_row(run, 1);
  run_type(run, "x");  // the banner's key, unseen: refused
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == 1; }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(run_beeps(run), 1);
  expect_terminal_restored(run);
}

// Every prompt behind the notice: Esc and a typed character are refused, and
// once enlarged the prompt is there as it was, still taking keys.
struct PromptCase {
  const char* what;
  std::vector<KeyCode> open;  // from the first field of page 1
  int row;                    // a row the open prompt shows
  const char* shows;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.what; }

class TooSmallPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(TooSmallPrompt, RefusesEveryKeyAndIsThereOnceEnlarged) {
  const PromptCase& c = GetParam();
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  for (KeyCode key : c.open) run_key(run, key);
  ASSERT_TRUE(run_wait_rows(run, c.row, c.row, c.shows)) << run_row(run, c.row);
  run_settle(run);
  const std::vector<std::string> open = all_rows(run);
  const int column = run_cursor_column(run), row = run_cursor_row(run);

  run_resize(run, 40, 25);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 1, 1, 10) == "kpap needs"; }));
  int beeps = run_beeps(run);
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 1; }));  // alone, not Alt with the next key
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == beeps + 2; })) << run_beeps(run) - beeps;
  run_resize(run, 80, 25);
  ASSERT_TRUE(run_wait(run, [&] { return all_rows(run) == open; })) << dump(all_rows(run));
  EXPECT_EQ(run_cursor_column(run), column);
  EXPECT_EQ(run_cursor_row(run), row);
  // Still open: its own Esc closes it and the main help bar is back.
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));
  EXPECT_FALSE(run.exited);
}

const KeyCode D = KEY_DOWN;
INSTANTIATE_TEST_SUITE_P(Terminals, TooSmallPrompt,
                         ::testing::Values(PromptCase{"FileNamePrompt", {KEY_F2}, 21, "<Save Config>"},
                                           PromptCase{"NameEditor", {KEY_PGDN, KEY_SPACE}, 22, "F3-Clear"},
                                           PromptCase{"EsidPrompt", {D, D, D, D, D, D, D, D, D, KEY_SPACE}, 22, "F1-ESID Generation"},
                                           PromptCase{"NumberEntry", {0x0231}, 24, "<Enter>-Confirm"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A character the PC set lacks (here the euro sign, as UTF-8) is refused as
// an unlisted function key is, wherever it is typed, and never stored.
TEST(Terminals, CharacterOutsideThePcSetIsRefusedEverywhere) {
  const std::string EURO = "\xe2\x82\xac";
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  // Sends bytes and waits for the beeps they cost and the key loop's cursor
  // back on row; then for the last tone to end, so that no key after it
  // counts as typed ahead.
  auto refused = [&](const std::string& bytes, int beeps, int row) {
    int before = run_beeps(run);
    run_send(run, bytes);
    bool ok = run_wait(run, [&] { return run_beeps(run) == before + beeps; }) &&
              run_wait(run, [&] { return run_cursor_column(run) == 54 && run_cursor_row(run) == row; });
    run_settle(run, 300);
    return ok && run_beeps(run) == before + beeps;
  };
  ASSERT_TRUE(refused(EURO, 1, CAPCODE_ROW));  // the key loop, on a capcode
  ASSERT_TRUE(refused(xterm_key(KEY_F9), 1, CAPCODE_ROW));
  for (int i = 0; i < 3; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == 7; }));
  ASSERT_TRUE(refused(EURO, 1, 7));  // a choice field
  EXPECT_EQ(run_text(run, 55, 7, 12), "Alphanumeric");
  for (int i = 0; i < 6; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == 13; }));
  ASSERT_TRUE(refused(" " + EURO + xterm_key(KEY_F9) + "\x1b", 2 + 2 + 1, 13));  // the ESID prompt: two each, as any key
  for (int i = 0; i < 2; ++i) run_key(run, KEY_DOWN);
  ASSERT_TRUE(run_wait(run, [&] { return run_cursor_row(run) == CAPCODE_ROW; }));
  ASSERT_TRUE(refused("12" + EURO + "3\r", 1, CAPCODE_ROW));  // number entry
  EXPECT_EQ(run_text(run, 55, CAPCODE_ROW, 11), "0000123 (3)");

  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  ASSERT_TRUE(refused(" " + EURO + "\r", 1, 4));  // the name editor: nothing typed, no '?'
  EXPECT_EQ(run_text(run, 55, 4, 18), "[    VARODYNE    ]");

  run_key(run, KEY_F2);  // the file-name prompt
  ASSERT_TRUE(run_wait_text(run, 1, 21, "<Save Config>"));
  ASSERT_TRUE(refused("a" + EURO + "b\r", 1, 4));
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.temp_dir)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"ab.cfg"});
}

// Ctrl-L redraws every cell, whatever the terminal shows meanwhile.
TEST(Terminals, CtrlLRepaintsTheWholeScreen) {
  for (const char* ctrl_l : {"\x0c", "\x1b[108;5u"}) {
    SCOPED_TRACE(ctrl_l[0] == 0x0c ? "byte" : "kitty");
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run));
    const auto look = screen_look(run);
    const std::string stray = "\x1b[H\x1b[2Jkernel: stray message\r\n";  // as if written by someone else
    vterm_input_write(run.vt, stray.data(), stray.size());
    ASSERT_FALSE(screen_look(run) == look);
    int beeps = run_beeps(run);
    run_send(run, ctrl_l);
    ASSERT_TRUE(run_wait(run, [&] { return screen_look(run) == look; })) << dump(all_rows(run));
    EXPECT_EQ(run_beeps(run), beeps);
  }
}

// Without a terminal type the screens cannot be drawn: one line why, status 1.
TEST(Terminals, NoScreensWithoutATerminalType) {
  struct Case {
    std::vector<std::string> args;  // run through env(1), which can unset TERM
  };
  const Case cases[] = {
      {{"-u", "TERM", KPAP_BINARY}},
      {{"TERM=", KPAP_BINARY}},
      {{"TERM=dumb", KPAP_BINARY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PlainRun r = run_plain("/usr/bin/env", c.args);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("TERM"), std::string::npos) << r.err;
  }
  PlainRun help = run_plain("/usr/bin/env", {"TERM=dumb", KPAP_BINARY, "--help"});
  EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
  EXPECT_NE(help.out.find("Ctrl-L"), std::string::npos);

  // What needs no screen does without a terminal type just what it does with one.
  TempDir no_ports;
  const std::string root = "KPAP_TEST_ROOT=" + no_ports.path;
  for (const char* option : {"--version", "--list-ports"}) {
    SCOPED_TRACE(option);
    PlainRun with = run_plain("/usr/bin/env", {"TERM=xterm", root, KPAP_BINARY, option});
    PlainRun without = run_plain("/usr/bin/env", {"-u", "TERM", root, KPAP_BINARY, option});
    EXPECT_EQ(without.status, with.status);
    EXPECT_EQ(without.out, with.out);
    EXPECT_EQ(without.err, with.err);
    EXPECT_EQ(without.err.find("TERM"), std::string::npos) << without.err;
  }
}

}  // namespace
