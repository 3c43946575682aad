// The leading options of kpap and the simulator's start-up checks, as a user
// meets them in a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/other_user.h"

namespace {

// One run of kpap with the answer it must give. Both texts are compared as beginnings only, so an
// empty one matches whatever was printed: ShortHelp, for example, leaves standard error unchecked.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_start;  // what standard output begins with
  std::string err_start;  // and standard error
};
// GoogleTest finds this through the namespace of OptionCase, so it has to stay beside the type; a
// failure then shows the case's name instead of its raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AnswerAsTheUserExpects) {
  const OptionCase& c = GetParam();
  PlainRun run = run_plain(KPAP_BINARY, c.args);
  // WEXITSTATUS means something only after a normal exit, so a run ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), c.status);
  // substr shortens its count to what is there, so output shorter than expected fails the
  // comparison instead of throwing.
  EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start) << run.out;
  EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start) << run.err;
  if (c.status == 2) {
    EXPECT_NE(run.err.find("Try 'kpap --help'"), std::string::npos) << run.err;
  }
}

// The closing newline matters in a comparison of beginnings: without it an expected 1.2 would also
// accept 1.20.
const std::string VERSION = std::string("kpap ") + KPAP_VERSION + "\n";

INSTANTIATE_TEST_SUITE_P(
    Invocation, Options,
    ::testing::Values(OptionCase{"ShortHelp", {"-h"}, 0, "Usage: kpap", ""},
                      OptionCase{"ShortVersion", {"-V"}, 0, VERSION, ""},
                      OptionCase{"VersionAfterAPort", {"--com1", "/dev/ttyUSB0", "-V"}, 0, VERSION, ""},
                      OptionCase{"UnknownLongOption", {"--x"}, 2, "", "kpap: unknown option '--x'\nUsage: kpap"},
                      OptionCase{"UnknownOptionWithValue", {"--speed=9600"}, 2, "", "kpap: unknown option '--speed'\n"},
                      OptionCase{"UnknownShortOption", {"-q"}, 2, "", "kpap: unknown option '-q'\n"},
                      OptionCase{"PortWithoutDevice", {"--com2"}, 2, "", "kpap: option '--com2' needs a device\n"},
                      OptionCase{"PortWithEmptyDevice", {"--com1="}, 2, "", "kpap: option '--com1' needs a device\n"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// --com1 and --com2 name the devices over KPAP_COM1/KPAP_COM2, both forms.
TEST(Invocation, PortOptionsWinOverTheEnvironment) {
  TerminalRun run;
  // The first port is named by both the option and the variable. Neither path exists, so opening
  // it fails and the error text tells which of the two was taken.
  ASSERT_TRUE(run_start(run, KPAP_BINARY, {"--com1", "/nonexistent/by-option", "--com2=/nonexistent/second"},
                        {{"KPAP_COM1", "/nonexistent/by-variable"}}));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue..."));
  run_send(run, " ");
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  run_key(run, KEY_F3);
  ASSERT_TRUE(shows_result(run, "Error in serial communication!"));
  EXPECT_EQ(trimmed(run_row(run, 19)), "/nonexistent/by-option: No such file or directory: try kpap --list-ports");
  // The error is dismissed before F7 moves on to the other port; waiting for the footer then makes
  // sure that the next F3 uses COM port 2.
  run_send(run, " ");
  run_key(run, KEY_F7);
  ASSERT_TRUE(run_wait_text(run, 67, 25, "COM port 2"));
  run_key(run, KEY_F3);
  ASSERT_TRUE(shows_result(run, "Error in serial communication!"));
  EXPECT_EQ(trimmed(run_row(run, 19)), "/nonexistent/second: No such file or directory: try kpap --list-ports");
}

TEST(Invocation, SimulatorShowsItsVersionAndNamesAWrongOption) {
  PlainRun run = run_plain(KPAP_SIM_BINARY, {"--version"});
  // This is the raw wait status: zero means both a normal exit and exit code 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("kpap-pager-sim ") + KPAP_VERSION + "\n");

  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"--speed=9600"}, "kpap-pager-sim: unknown option '--speed'\n"},
      {{"--mode", "service", "--memory"}, "kpap-pager-sim: option '--memory' needs an argument\n"},
  };
  for (const auto& [args, message] : wrong) {
    run = run_plain(KPAP_SIM_BINARY, args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status;
    EXPECT_EQ(run.err.substr(0, message.size()), message);
    EXPECT_EQ(run.out, "") << "served a terminal";
  }
}

// A memory file the simulator could not save to is refused before it serves
// anything, and an existing one is left as it was.
TEST(Invocation, SimulatorRefusesAMemoryFileItCannotWrite) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char name[] = "/tmp/kpap-sim-memory-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string locked_dir = dir + "/locked";
  ASSERT_EQ(mkdir(locked_dir.c_str(), 0755), 0);
  // The temporary stream closes at the end of this statement, so all 128 bytes are written before
  // a simulator starts.
  std::ofstream(locked_dir + "/pager.mem") << std::string(128, '\x5a');
  struct Case {
    std::string memory, reason;
    bool as_nobody;
  };
  const Case cases[] = {
      {dir + "/missing/pager.mem", "No such file or directory", false},
      {dir, "Is a directory", false},
      {locked_dir + "/pager.mem", "Permission denied", true},  // the file and its directory are root's
  };
  for (const Case& c : cases) {
    PlainRun run;
    if (c.as_nobody) {
      std::string unavailable = other_user_unavailable(KPAP_SIM_BINARY);
      if (!unavailable.empty()) {
        std::printf("read-only memory file skipped: %s\n", unavailable.c_str());
        continue;
      }
      // mkdtemp makes the directory with mode 0700. Left so, nobody would be refused at this outer
      // directory with the same "Permission denied", and the file's own permissions would never be
      // tested.
      ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
      run = run_plain(SETPRIV, as_other_user(KPAP_SIM_BINARY, {"--memory", c.memory}));
    } else {
      run = run_plain(KPAP_SIM_BINARY, {"--memory", c.memory});
    }
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << c.memory << ": " << run.status;
    EXPECT_EQ(run.out, "") << "served a terminal";
    EXPECT_EQ(run.err, "kpap-pager-sim: cannot write " + c.memory + ": " + c.reason + "\n");
  }
  // Opening the file with truncation before refusing it would show here as fewer than 128 bytes.
  EXPECT_EQ(file_bytes(locked_dir + "/pager.mem"), std::vector<uint8_t>(128, 0x5a));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
