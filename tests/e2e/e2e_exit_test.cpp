// Esc after a working session: status 0 and the terminal exactly as it was,
// whatever the session changed on the way (cursor shapes, keypad mode, kitty
// keyboard, an open serial line).
#include <gtest/gtest.h>

#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "tests/e2e/harness.h"

namespace {

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The modes a new pseudo-terminal starts with, as the program found them.
termios fresh_terminal_modes() {
  int master, slave;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
  }
  return modes;
}

TEST(Exit, EscAfterAWorkingSessionGivesTheTerminalBackExactly) {
  const std::string shell = "technician@bench:~$ build/kpap";
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim));
  TerminalRun run;
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {}, {{"KPAP_COM1", sim.path}}, shell));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, kitty_key(KEY_ENTER));
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));

  // The serial line in use, an entry open and abandoned, the other page.
  run_key(run, KEY_F5);
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 55, 13, 7) == "7654321" && run_row(run, 20) == std::string(80, ' '); },
                       10000));
  run_type(run, "12");
  ASSERT_TRUE(run_wait(run, [&] { return run.cursor_shape == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  run_send(run, kitty_key(KEY_ESC));
  ASSERT_TRUE(run_wait(run, [&] { return run_beeps(run) == 1 && run.cursor_shape == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_send(run, kitty_key(KEY_ESC));

  ASSERT_TRUE(run_wait_exit(run));
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);

  // The shell's screen, with the cursor shown in the terminal's own shape.
  EXPECT_FALSE(run.alternate_screen);
  EXPECT_EQ(run_row(run, 1), shell + std::string(80 - shell.size(), ' '));
  EXPECT_TRUE(run.cursor_visible);
  size_t last_shape = run.output.rfind(" q");
  ASSERT_NE(last_shape, std::string::npos);
  EXPECT_EQ(run.output.substr(last_shape - 3, 5), "\x1b[1 q");  // as the emulator answered at start

  // Every keyboard mode taken is given back: the kitty protocol popped as
  // often as pushed, the keypad numeric again after the last application mode.
  EXPECT_EQ(count_of(run.output, "\x1b[>13u"), count_of(run.output, "\x1b[<u"));
  EXPECT_GT(run.output.rfind("\x1b>"), run.output.rfind("\x1b="));

  termios now{};
  ASSERT_EQ(tcgetattr(run.master, &now), 0);
  termios before = fresh_terminal_modes();
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(now.c_cc), NCCS), std::string(reinterpret_cast<char*>(before.c_cc), NCCS));

  int status = sim_stop(sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
