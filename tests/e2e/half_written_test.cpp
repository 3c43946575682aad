// kpap write broken off part way: by the pager (refusal, silence, garbage,
// a wrong read-back), by the line going away, or by signals. The simulator's
// memory is compared bank by bank with what standard error and the service
// log say the pager now holds; and a write that survives a stop of the program.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/e2e/command_process.h"
#include "tests/e2e/fault_support.h"
#include "tests/e2e/harness.h"

namespace {

constexpr size_t BANK = 16;
constexpr int WRITTEN_BANKS = 7;

// Old memory: the delivered settings with every byte of banks 0-6 inverted,
// so that each bank shows whether it was written. New: what the file writes.
Bytes old_memory() {
  Bytes m = delivered_memory();
  for (size_t i = 0; i < WRITTEN_BANKS * BANK; ++i) m[i] = static_cast<uint8_t>(~m[i]);
  return m;
}

// Each bank of memory as 'n' (the new settings), 'o' (as before) or 'x' (neither).
std::string bank_states(const Bytes& memory) {
  Bytes now = delivered_memory(), before = old_memory();
  std::string states;
  for (size_t b = 0; b < WRITTEN_BANKS; ++b) {
    auto same = [&](const Bytes& other) {
      return memory.size() == now.size() && std::equal(memory.begin() + b * BANK, memory.begin() + (b + 1) * BANK,
                                                       other.begin() + b * BANK);
    };
    states += same(now) ? 'n' : same(before) ? 'o' : 'x';
  }
  return states;
}

// Whether states agree with expected, where '?' takes anything.
bool banks_match(const std::string& states, const std::string& expected) {
  if (states.size() != expected.size()) return false;
  for (size_t i = 0; i < states.size(); ++i)
    if (expected[i] != '?' && states[i] != expected[i]) return false;
  return true;
}

std::string last_log_text(const std::string& path) {
  std::vector<std::vector<std::string>> lines = service_log_lines(path);
  return lines.empty() ? "" : lines.back()[3] + ": " + lines.back()[5];
}

struct Scene {
  TempDir dir;
  std::string memory = dir.file("pager.mem"), log = dir.file("log.csv"), settings = dir.file("new.cfg");
  PagerSim sim;

  // A settings file of the delivered settings, and a pager in service mode holding the old ones.
  bool start(const std::vector<std::string>& faults) {
    PagerSim source;
    if (!sim_start(source, {"--mode", "service"})) return false;
    CommandProcess read;
    if (!command_start(read, {"read", "-p", source.path, "-o", settings}) || !command_wait_exit(read) ||
        command_exit_status(read) != 0)
      return false;
    if (!write_file(memory, old_memory())) return false;
    std::vector<std::string> args = {"--mode", "service", "--memory", memory};
    for (const std::string& f : faults) args.insert(args.end(), {"--fault", f});
    return sim_start(sim, args);
  }
  Environment env() const { return {{"KPAP_LOG", log}}; }
};

struct PagerFault {
  const char* name;
  const char* fault;
  const char* message;
  const char* holds;
  const char* banks;
};

const PagerFault pager_faults[] = {
    {"RefusedAtBank2", "A5:nak:1", "8031 cannot receive data from PC!", "banks 0-1 written, 2-6 as before: write again",
     "nnooooo"},
    {"SilentAtBank0", "A0:silent:1", "Time out of receiving ACK!", "no bank written, 0-6 as before: write again",
     "ooooooo"},
    {"GarbageInsideBank2", "17:41:3", "Error in receiving ACK/NAK!",
     "banks 0-1 written, bank 2 may be half written, 3-6 as before: write again", "nn?oooo"},
    {"GarbageInsideBank6", "17:41:7", "Error in receiving ACK/NAK!",
     "banks 0-5 written, bank 6 may be half written: write again", "nnnnnn?"},
    {"ReadBackDiffers", "corrupt=5", "Data verification error!", "banks 0-6 written, not verified: write again",
     "nnnnnnn"},
};

class HalfWritten : public testing::TestWithParam<PagerFault> {};

TEST_P(HalfWritten, SaysWhatThePagerHolds) {
  const PagerFault& c = GetParam();
  Scene scene;
  ASSERT_TRUE(scene.start({c.fault}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"write", scene.settings, "-p", scene.sim.path}, scene.env()));
  command_close_input(run);
  ASSERT_TRUE(command_wait_exit(run, 30000));
  EXPECT_EQ(command_exit_status(run), 1);
  // The failure's line with its code, then what the pager holds.
  EXPECT_EQ(run.err_text.rfind("kpap: " + std::string(c.message) + " (code ", 0), 0u) << run.err_text;
  EXPECT_NE(run.err_text.find(")\nkpap: " + std::string(c.holds) + "\n"), std::string::npos) << run.err_text;
  std::string states = bank_states(file_bytes(scene.memory));
  EXPECT_TRUE(banks_match(states, c.banks)) << states;
  EXPECT_EQ(last_log_text(scene.log), "write: " + std::string(c.message) + " (" + c.holds + ")");
}

INSTANTIATE_TEST_SUITE_P(Pager, HalfWritten, testing::ValuesIn(pager_faults),
                         [](const testing::TestParamInfo<PagerFault>& info) { return info.param.name; });

// The line slowed down (every reply late) so that the test can act while bank 2 is being written.
struct SlowWrite : Scene {
  CommandProcess run;
  bool start_until_bank_2() {
    if (!start({"delay=25"})) return false;
    if (!command_start(run, {"write", settings, "-p", sim.path}, env(), true)) return false;
    command_close_input(run);
    return command_wait_err(run, "Writing options: Bank 2");
  }
  std::string message() const {  // standard error without the progress line, with plain line ends
    std::string text;
    for (size_t i = 0; i < run.err_text.size(); ++i)
      if (run.err_text.compare(i, 2, "\r\n") != 0) text += run.err_text[i];
    size_t cut = text.rfind('\r');
    return cut == std::string::npos ? text : text.substr(cut + 1);
  }
};

// The first signal lets the write and its read-back finish; a second one breaks off at once.
struct SignalCase {
  const char* name;
  int signal_number;
  int times;
};
const SignalCase signal_cases[] = {
    {"InterruptOnce", SIGINT, 1}, {"TerminateOnce", SIGTERM, 1}, {"HangUpOnce", SIGHUP, 1},
    {"QuitOnce", SIGQUIT, 1},     {"InterruptTwice", SIGINT, 2}, {"TerminateTwice", SIGTERM, 2},
};

class SignalDuringWrite : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringWrite, FinishesOrNamesTheBanks) {
  const SignalCase& c = GetParam();
  SlowWrite w;
  ASSERT_TRUE(w.start_until_bank_2()) << w.run.err_text;
  for (int i = 0; i < c.times; ++i) {
    if (i > 0) usleep(100 * 1000);  // a second signal sent while the first is pending would be lost in it
    kill(w.run.pid, c.signal_number);
  }
  ASSERT_TRUE(command_wait_exit(w.run, 30000));
  EXPECT_EQ(command_exit_status(w.run), 130);
  std::string states = bank_states(file_bytes(w.memory));
  if (c.times == 1) {
    EXPECT_EQ(states, "nnnnnnn");
    EXPECT_EQ(w.message(), "kpap: interrupted\n");
    EXPECT_EQ(w.run.out_text.size(), 8u) << w.run.out_text;  // the ESID read back
    return;
  }
  // Broken off while bank 2's command waited for its answer, or inside the bank.
  const std::string refused = "banks 0-1 written, 2-6 as before: write again";
  const std::string inside = "banks 0-1 written, bank 2 may be half written, 3-6 as before: write again";
  std::string said = w.message();
  if (said == "kpap: interrupted\nkpap: " + refused + "\n") {
    EXPECT_EQ(states, "nnooooo");
    EXPECT_EQ(last_log_text(w.log), "write: interrupted (" + refused + ")");
  } else {
    EXPECT_EQ(said, "kpap: interrupted\nkpap: " + inside + "\n");
    EXPECT_TRUE(banks_match(states, "nn?oooo")) << states;
    EXPECT_EQ(last_log_text(w.log), "write: interrupted (" + inside + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWrite, testing::ValuesIn(signal_cases),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// The pager's line goes away in the middle of bank 2.
TEST(HalfWrittenLine, HangUpInsideABank) {
  SlowWrite w;
  ASSERT_TRUE(w.start_until_bank_2()) << w.run.err_text;
  sim_stop(w.sim);
  ASSERT_TRUE(command_wait_exit(w.run, 30000));
  EXPECT_EQ(command_exit_status(w.run), 1);
  std::string said = w.message();
  EXPECT_NE(said.find("Error in serial communication!"), std::string::npos) << said;
  std::string states = bank_states(file_bytes(w.memory));
  if (states == "nnooooo")
    EXPECT_NE(said.find("\nkpap: banks 0-1 written, 2"), std::string::npos) << said;
  else
    EXPECT_NE(said.find("\nkpap: banks 0-1 written, bank 2 may be half written, 3-6 as before: write again\n"),
              std::string::npos)
        << said << states;
}

}  // namespace

namespace {

// Stopped for 15 s inside bank 2 (kill -STOP, then -CONT): the reply waiting
// on the line is taken, and the write goes on to its end.
TEST(WriteStopped, FifteenSecondsInsideABank) {
  SlowWrite w;
  ASSERT_TRUE(w.start_until_bank_2()) << w.run.err_text;
  kill(w.run.pid, SIGSTOP);
  sleep(15);
  kill(w.run.pid, SIGCONT);
  ASSERT_TRUE(command_wait_exit(w.run, 30000));
  EXPECT_EQ(command_exit_status(w.run), 0) << w.message();
  EXPECT_EQ(bank_states(file_bytes(w.memory)), "nnnnnnn");
}

}  // namespace
