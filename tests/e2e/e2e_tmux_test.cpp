// The main scenarios once more with kpap inside tmux, which translates keys
// and colours its own way: keys go in through send-keys, the screen comes
// back through capture-pane.
#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

std::string find_tmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// tmux, its server and the pane in a UTF-8 locale, whatever the machine's is:
// the glyphs checked are those of UTF-8.
const Environment TMUX_LOCALE = {{"LC_ALL", "C.UTF-8"}};

// One tmux server of the test's own, with one 80x25 pane running a command.
struct Tmux {
  std::string binary;
  std::string dir;  // socket, configuration, the simulator's memory

  Tmux() : binary(find_tmux()) {
    char name[] = "/tmp/kpap-e2e-tmux-XXXXXX";
    if (mkdtemp(name)) dir = name;
  }
  ~Tmux() {
    if (!dir.empty()) {
      tmux_quiet({"kill-server"});
      std::system(("rm -rf '" + dir + "'").c_str());
    }
  }

  std::vector<std::string> with_server(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", dir + "/socket", "-f", dir + "/tmux.conf"});
    return args;
  }
  // A command whose output is wanted; it must not start the server, which
  // would hold the output pipe open.
  PlainRun tmux(const std::vector<std::string>& args) const {
    return run_plain(binary, with_server(args), "/dev/null", TMUX_LOCALE);
  }
  // A command run for its effect, its output discarded; the exit status.
  int tmux_quiet(const std::vector<std::string>& args) const {
    std::vector<std::string> full = with_server(args);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      for (const auto& [name, value] : TMUX_LOCALE) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (std::string& a : full) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
  }

  // Runs command in the pane, through tmux's shell, which then writes the
  // command's exit status to a file: tmux may see the pane die but never
  // collect the status itself.
  bool start(const std::string& command) const {
    FILE* conf = std::fopen((dir + "/tmux.conf").c_str(), "w");
    if (!conf) return false;
    // No status line: the pane is the whole 80x25; a dead pane stays to be read.
    std::fputs("set -g status off\nset -g remain-on-exit on\n", conf);
    std::fclose(conf);
    std::string wrapped = command + "; echo $? >" + dir + "/status.new && mv " + dir + "/status.new " + dir + "/status";
    int status = tmux_quiet({"new-session", "-d", "-x", "80", "-y", "25", wrapped});
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The exit status of the command, once it has ended; empty if it does not within timeout_ms.
  std::string exit_status(int timeout_ms = 10000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      std::vector<uint8_t> text = file_bytes(dir + "/status");
      if (!text.empty()) return std::string(text.begin(), text.end() - 1);
      usleep(20000);
    }
    return "";
  }

  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args{"send-keys"};
    args.insert(args.end(), names.begin(), names.end());
    tmux_quiet(args);
  }
  void text(const std::string& literal) const { tmux_quiet({"send-keys", "-l", literal}); }

  // The pane as an 80x25 terminal would show it, colours included.
  std::string capture() const {
    std::string out = tmux({"capture-pane", "-p", "-e", "-N"}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    std::string screen;
    for (char c : out) screen += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return screen;
  }
  std::vector<std::string> rows() const { return replay_rows(capture()); }

  bool wait(const std::function<bool(const std::vector<std::string>&)>& condition, int timeout_ms = 10000) const {
    for (int waited = 0;; waited += 20) {
      if (condition(rows())) return true;
      if (waited >= timeout_ms) return false;
      usleep(20000);
    }
  }
  bool wait_text(int column, int row, const std::string& text, int timeout_ms = 10000) const {
    return wait(
        [&](const std::vector<std::string>& rows) {
          return rows[static_cast<size_t>(row - 1)].compare(static_cast<size_t>(column - 1), text.size(), text) == 0;
        },
        timeout_ms);
  }

  std::string pane(const std::string& format) const {
    std::string out = tmux({"display-message", "-p", format}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

std::string file_text(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// The pager as this test sets it up: the programmer's start-up settings and the ESID 7654321.
std::vector<uint8_t> start_image() {
  std::vector<uint8_t> m = {
      0x07, 0x02, 0xCA, 0x92, 0x00, 0x22, 0x80, 0x0C, 0x57, 0x80, 0x18, 0x8C, 0x80, 0x18, 0x8C, 0x80,  //
      0xFF, 0x80, 0x20, 0x8A, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0x8F, 0x00, 0x00,  //
  };
  m.resize(64, 0x00);
  for (char c : std::string("    VARODYNE      KESTRELWAVE   ")) m.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x20, 0x6A, 0x97})
    m.push_back(b);
  for (uint8_t b : {0x21, 0x43, 0x65, 0x07, 0x34, 0x92, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0}) m.push_back(b);
  return m;
}

std::string value_of(const std::vector<std::string>& rows, int row) {
  return rows[static_cast<size_t>(row - 1)].substr(54, 18);
}

TEST(Tmux, MainScenariosThroughSendKeysAndCapturePane) {
  Tmux t;
  if (t.binary.empty()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_FALSE(t.dir.empty());
  const std::string memory = t.dir + "/pager.mem";
  {
    FILE* f = std::fopen(memory.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> image = start_image();
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", memory}));
  ASSERT_TRUE(t.start("env KPAP_COM1=" + shell_quoted(sim.path) + " KPAP_COM2=" + shell_quoted(t.dir + "/COM2") + " " +
                      shell_quoted(KPAP_BINARY)));

  // Banner, then the first page in its colours.
  ASSERT_TRUE(t.wait_text(27, 18, "Press any key to continue..."));
  EXPECT_EQ(t.rows()[8].substr(22, 36), "Kestrelwave Pager Address Programmer");
  t.keys({"Space"});
  ASSERT_TRUE(t.wait_text(67, 25, "COM port 1"));
  std::vector<std::string> rows = t.rows();
  EXPECT_EQ(rows[1], "                               Pager Settings (1)                               ");
  EXPECT_EQ(rows[3], "A. Capcode (A)                        (8-2,097,151) : 0001111 (7)               ");
  EXPECT_EQ(rows[23], "\x1e/\x1f/PgUp/PgDn       <Space>-Edit/Change <Esc>-Abort         F8-Use Default      ");
  std::vector<std::vector<int>> colours = replay_attributes(t.capture());
  const struct {
    int row, first, last, attribute;
  } spans[] = {{1, 1, 80, 27}, {2, 1, 80, 27}, {4, 1, 80, 7}, {22, 1, 80, 31}, {24, 1, 80, 31}, {25, 1, 62, 62}, {25, 63, 76, 12}};
  for (const auto& s : spans)
    for (int column = s.first; column <= s.last; ++column)
      ASSERT_EQ(colours[static_cast<size_t>(s.row - 1)][static_cast<size_t>(column - 1)], s.attribute)
          << "column " << column << " row " << s.row;

  // F5: service mode and the pager's settings.
  t.keys({"F5"});
  ASSERT_TRUE(t.wait([](const std::vector<std::string>& r) {
    return value_of(r, 13).substr(0, 7) == "7654321" && r[19] == std::string(80, ' ');
  }));

  // Capcodes typed; tmux passes the keypad on in application mode, whose
  // digits are the NumLock-off keys (keypad 2 is Down), never steps.
  t.text("1119");
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_text(55, 4, "0001119 (7)"));
  t.keys({"KP2"});
  ASSERT_TRUE(t.wait([&](const std::vector<std::string>&) { return t.pane("#{cursor_x},#{cursor_y}") == "53,4"; }));
  t.text("101119");
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_text(55, 5, "0101119 (7)"));
  EXPECT_EQ(t.rows()[3].substr(54, 11), "0001119 (7)");
  t.keys({"Down", "Down"});
  ASSERT_TRUE(t.wait_text(55, 7, "Alphanumeric"));
  t.keys({"Space"});
  // Then the cursor comes back to column 54; a key before that would be refused as typed ahead.
  ASSERT_TRUE(t.wait([&](const std::vector<std::string>& r) {
    return value_of(r, 7).substr(0, 17) == "Numeric (_U -][) " && t.pane("#{cursor_x},#{cursor_y}") == "53,6";
  }));

  // F4, and the pager's memory holds exactly the edits.
  std::vector<uint8_t> expected = start_image();
  expected[6] = 0xC0;   // capcode A 1119
  expected[9] = 0xC0;   // capcode B 101119
  expected[16] = 0x3F;  // protocol A numeric
  t.keys({"F4"});
  ASSERT_TRUE(t.wait([&](const std::vector<std::string>& r) {
    return file_bytes(memory) == expected && r[19] == std::string(80, ' ');
  }));

  // F7 to a COM2 that does not exist: the message, then back to COM1.
  t.keys({"F7"});
  ASSERT_TRUE(t.wait_text(67, 25, "COM port 2"));
  t.keys({"F3"});
  ASSERT_TRUE(t.wait_text(1, 20, "Error in serial communication!"));
  EXPECT_EQ(t.rows()[20].substr(0, 28), "Press any key to continue...");
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait([](const std::vector<std::string>& r) { return r[19] == std::string(80, ' '); }));
  t.keys({"F7"});
  ASSERT_TRUE(t.wait_text(67, 25, "COM port 1"));
  t.keys({"F8"});
  ASSERT_TRUE(t.wait_text(55, 7, "Alphanumeric"));
  t.keys({"F3"});
  ASSERT_TRUE(t.wait([](const std::vector<std::string>& r) {
    return value_of(r, 7).substr(0, 17) == "Numeric (_U -][) " && r[19] == std::string(80, ' ');
  }));

  // Esc: the program ends with status 0.
  t.keys({"Escape"});
  EXPECT_EQ(t.exit_status(), "0");
}

// The processes whose parent is pid, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string stat = file_text(entry.path() / "stat");
    size_t end = stat.rfind(')');  // the command name may hold blanks and brackets
    if (end == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %*c %d", &parent) == 1 && parent == pid)
      children.push_back(static_cast<pid_t>(std::stoi(entry.path().filename())));
  }
  return children;
}

// make demo: two simulated pagers and kpap; however the script ends, nothing stays behind.
TEST(Tmux, DemoLeavesNoProcessBehind) {
  const std::string source = __FILE__;
  const std::string script = source.substr(0, source.rfind("/tests/e2e/")) + "/tools/demo.sh";
  const std::string build = std::string(KPAP_BINARY).substr(0, std::string(KPAP_BINARY).rfind('/'));
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM to the script" : "Esc");
    Tmux t;
    if (t.binary.empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(t.start("KPAP_BUILD_DIR=" + shell_quoted(build) + " " + shell_quoted(script)));
    ASSERT_TRUE(t.wait_text(1, 1, "COM1 = simulated pager on /dev/pts/"));
    ASSERT_TRUE(t.wait_text(27, 18, "Press any key to continue..."));
    std::vector<pid_t> shell = children_of(static_cast<pid_t>(std::stoi(t.pane("#{pane_pid}"))));
    ASSERT_EQ(shell.size(), 1u);
    pid_t script_pid = shell[0];
    std::vector<pid_t> children = children_of(script_pid);
    EXPECT_EQ(children.size(), 3u) << "two simulators and kpap";
    // The simulators' links lie in the demo's temporary directory.
    std::string temporary;
    for (pid_t child : children) {
      std::istringstream command(file_text("/proc/" + std::to_string(child) + "/cmdline"));
      for (std::string arg; std::getline(command, arg, '\0');)
        if (arg.find("/kpap-demo.") != std::string::npos) temporary = arg.substr(0, arg.rfind('/'));
    }
    ASSERT_FALSE(temporary.empty());
    ASSERT_TRUE(std::filesystem::exists(temporary));

    if (by_signal) {
      kill(script_pid, SIGTERM);
    } else {
      t.keys({"Space"});
      ASSERT_TRUE(t.wait_text(67, 25, "COM port 1"));
      t.keys({"F7", "F3"});  // the second pager answers at once: it is in service mode
      ASSERT_TRUE(t.wait_text(55, 4, "0002007 (7)"));
      t.keys({"Escape"});
    }
    EXPECT_EQ(t.exit_status(), by_signal ? "143" : "0");
    for (pid_t child : children) EXPECT_NE(kill(child, 0), 0) << "process " << child << " is still there";
    EXPECT_FALSE(std::filesystem::exists(temporary)) << temporary;
  }
}

}  // namespace
