// The real kpap on the terminals and locales a technician may sit at: the
// Linux console's keypad against a pager in service mode, a locale without
// UTF-8, a terminal too small to show the screen, a terminal that has lost
// its contents, and no terminal type at all.
#include <gtest/gtest.h>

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

  // The keypad digits step the capcode; keypad Enter confirms an entry.
  run_send(run, CONSOLE_PAD_1);
  ASSERT_TRUE(run_wait_text(run, 55, CAPCODE_ROW, "0001112 (0)"));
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

// The same pages in the C locale: every byte written is ASCII, text cells are
// as in UTF-8, and each glyph of the PC set stands as ASCII that reads.
TEST(Terminals, CLocaleShowsThePagesInPlainAscii) {
  for (KeyCode page : {KEY_NONE, KEY_PGDN}) {
    SCOPED_TRACE(page == KEY_NONE ? "page 1" : "page 2");
    TerminalRun utf8, ascii;
    ASSERT_TRUE(kpap_start(utf8));
    ASSERT_TRUE(kpap_start(ascii, {{"LC_ALL", "C"}}));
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
}

}  // namespace
