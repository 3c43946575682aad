// kpap's commands against kpap-pager-sim on a pseudo-terminal: each checked
// against the simulator's memory, the batch with a failure, a resume and a
// kill, and the service log they leave.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Workspace {
  std::string dir;
  Workspace() {
    char name[] = "/tmp/kpap-e2e-cli-XXXXXX";
    if (mkdtemp(name)) dir = name;
  }
  ~Workspace() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pager's memory as the simulator keeps it: an address, a name, the ESID.
int32_t capcode_at(const Bytes& m, size_t k) {
  int32_t a = m[k] * 1024 + m[k + 1] * 4 + (m[k + 2] >> 6);
  return a * 8 + (m[0] & 7);
}
std::string name_at(const Bytes& m, size_t k) { return std::string(m.begin() + static_cast<long>(k), m.begin() + static_cast<long>(k) + 16); }
std::string esid_of(const Bytes& m) {
  long esid = 0, weight = 1;
  for (size_t i = 0; i < 7; ++i, weight *= 10) esid += ((m[112 + i / 2] >> (i % 2 ? 4 : 0)) & 0x0F) * weight;
  char text[16];
  std::snprintf(text, sizeof text, "%07ld", esid);
  return text;
}

struct Result {
  int status;
  std::string out, err;
};

// One command run to its end, standard input closed.
Result kpap(const std::vector<std::string>& args, const Environment& env) {
  CommandProcess run;
  EXPECT_TRUE(command_start(run, args, env));
  command_close_input(run);
  EXPECT_TRUE(command_wait_exit(run));
  return {command_exit_status(run), run.out_text, run.err_text};
}

std::vector<CsvRecord> log_lines(const std::string& path) {
  CsvTable table;
  std::string error;
  EXPECT_TRUE(csv_read(text_of(path), table, error)) << error;
  EXPECT_FALSE(table.records.empty());
  if (!table.records.empty()) {
    EXPECT_EQ(table.records[0][0], "time");
    table.records.erase(table.records.begin());
  }
  for (const CsvRecord& line : table.records) EXPECT_EQ(line.size(), 20u);
  return table.records;
}

const std::string not_in_service = "The pager is not in service mode. Please put it into service mode and retry!";

TEST(CommandLine, EachCommandAgainstTheSimulatedPager) {
  Workspace ws;
  std::string memory = ws.path("pager.mem"), log = ws.path("state/service-log.csv");
  ASSERT_EQ(mkdir(ws.path("state").c_str(), 0700), 0);  // a log KPAP_LOG names gets no directories made
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--memory", memory, "--seed", "7"}));
  Environment env = {{"KPAP_LOG", log}};
  std::string port = sim.path;

  Result off_first = kpap({"read", "-p", port}, env);
  EXPECT_EQ(off_first.status, 1);
  EXPECT_EQ(off_first.err, "kpap: " + not_in_service + " (code 5)\n");

  Result on = kpap({"service", "on", "-p", port}, env);
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out + on.err, "");

  Result read = kpap({"read", "-p", port, "-o", ws.path("pager.cfg")}, env);
  ASSERT_EQ(read.status, 0) << read.err;
  Result shown = kpap({"show", ws.path("pager.cfg")}, env);
  EXPECT_NE(shown.out.find("[  KESTRELWAVE   ]  user_name\n"), std::string::npos) << shown.out;

  Result write = kpap({"write", ws.path("pager.cfg"), "-p", port, "--set", "capcode_a=1119", "--set", "capcode_c=3007",
                       "--set", "user_name=Field unit 12"},
                      env);
  ASSERT_EQ(write.status, 0) << write.err;
  Bytes m = file_bytes(memory);
  ASSERT_EQ(m.size(), 128u);
  EXPECT_EQ(capcode_at(m, 4), 1119);
  EXPECT_EQ(capcode_at(m, 10), 3007);
  EXPECT_EQ(name_at(m, 80), "Field unit 12   ");
  EXPECT_EQ(write.out, esid_of(m) + "\n");  // the ESID read back by the verification

  // The file as it is (capcode A 1111) against the pager (now 1119).
  Result diff = kpap({"diff", ws.path("pager.cfg"), "pager", "-p", port}, env);
  EXPECT_EQ(diff.status, 1) << diff.err;
  EXPECT_EQ(diff.out,
            "capcode_a: 0001111 (7) -> 0001119 (7)\n"
            "capcode_c: 0201111 (7) -> 0003007 (7)\n"
            "user_name: [  KESTRELWAVE   ] -> [Field unit 12   ]\n");

  Result esid = kpap({"esid", "-p", port}, env);
  ASSERT_EQ(esid.status, 0) << esid.err;
  m = file_bytes(memory);
  EXPECT_EQ(esid.out, esid_of(m) + "\n");
  EXPECT_NE(esid.out, write.out);

  Result off = kpap({"service", "off", "-p", port}, env);
  EXPECT_EQ(off.status, 0) << off.err;
  // A relative name is logged made absolute, its link kept; the node it leads to beside it.
  std::string link = ws.path("usb-Maker_Cable-if00-port0");
  ASSERT_EQ(symlink(port.c_str(), link.c_str()), 0);
  std::string relative = std::filesystem::path(link).lexically_relative(std::filesystem::current_path()).string();
  ASSERT_NE(relative[0], '/');
  EXPECT_EQ(kpap({"read", "-p", "./" + relative}, env).err, "kpap: " + not_in_service + " (code 5)\n");

  std::vector<CsvRecord> lines = log_lines(log);
  const char* operations[] = {"read", "service-on", "read", "write", "read", "esid", "esid-read", "service-off", "read"};
  const char* results[] = {"5", "0", "0", "0", "0", "0", "0", "0", "5"};
  ASSERT_EQ(lines.size(), std::size(operations));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][1], "command");
    EXPECT_EQ(lines[i][2], i + 1 < lines.size() ? port : link);
    EXPECT_EQ(lines[i][14], port);
    EXPECT_EQ(lines[i][3], operations[i]);
    EXPECT_EQ(lines[i][4], results[i]);
    EXPECT_EQ(lines[i][0].size(), 29u) << lines[i][0];  // 2026-12-24T04:05:06.789+01:00
  }
  EXPECT_EQ(lines[3][7], "1119");
  EXPECT_EQ(lines[3][11], "Field unit 12   ");
  EXPECT_EQ(lines[3][6] + "\n", write.out);
  EXPECT_EQ(lines[3][5], "written and verified");
  EXPECT_EQ(lines[5][6], "");  // the verdict, logged before the ESID is read
  EXPECT_EQ(lines[6][6] + "\n", esid.out);
}

struct Row {
  int capcode_a;
  const char* user_name;
};
const Row rows[5] = {{1001, "Unit one"}, {1009, "Unit two"}, {1017, "Unit three"}, {1025, "Unit four"}, {1033, "Unit five"}};

std::string write_plan(const Workspace& ws) {
  std::string plan = ws.path("fleet.csv");
  std::ofstream out(plan, std::ios::binary);
  out << "capcode_a,capcode_b,capcode_c,user_name\r\n";
  for (const Row& r : rows) out << r.capcode_a << "," << r.capcode_a + 8 << "," << r.capcode_a + 16 << "," << r.user_name << "\r\n";
  return plan;
}

std::string row_name(int n) {
  return "capcode A " + std::to_string(rows[n - 1].capcode_a) + ", " + rows[n - 1].user_name;
}

std::string prompt(int n) {
  return "Pager " + std::to_string(n) + " of 5 (" + row_name(n) + "): connect it and press Enter; s skips, q stops\n";
}

// Whether text holds the parts in this order.
bool in_order(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

// A bench of pagers behind one cable: each pager, once back in operation
// mode, is replaced by the next one at once.
const std::vector<std::string> bench = {"--next-pager", "--gap", "0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Each row's pager: when the question for the next row comes, the memory
// holds this row's fields and the pager is back in operation mode.
TEST(CommandLine, BatchOfFiveWithAFailureRetriedThenSkippedThenResumed) {
  Workspace ws;
  std::string memory = ws.path("pager.mem"), log = ws.path("service-log.csv");
  std::string plan = write_plan(ws);
  PagerSim sim;
  // Bank 2's write command refused the third and fourth time: row 3 and its retry.
  ASSERT_TRUE(sim_start(sim, with({"--memory", memory, "--fault", "A5:nak:3x2"}, bench)));
  Environment env = {{"KPAP_LOG", log}};

  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path}, env));
  // Each failure names the pager by what it holds, read back (its ESID is the simulator's own).
  const std::string failed = "Pager 3 of 5 failed: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again"
                             " (the pager holds ESID ";
  for (int n = 1; n <= 5; ++n) {
    ASSERT_TRUE(command_wait_err(run, prompt(n))) << run.err_text;
    if (n > 1 && n != 4) {
      Bytes m = file_bytes(memory);
      EXPECT_EQ(capcode_at(m, 4), rows[n - 2].capcode_a);
      EXPECT_EQ(name_at(m, 80).substr(0, std::string(rows[n - 2].user_name).size()), rows[n - 2].user_name);
    }
    command_send(run, "\n");
    if (n == 3) {
      ASSERT_TRUE(command_wait_err(run, failed)) << run.err_text;
      command_send(run, "r\n");
      ASSERT_TRUE(command_wait_err(run, failed, 2)) << run.err_text;
      command_send(run, "s\n");
    }
  }
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_EQ(command_exit_status(run), 1);
  const std::string done = "): written and verified, ESID ";
  EXPECT_TRUE(in_order(run.err_text, {prompt(1), "row 1 (" + row_name(1) + done, prompt(2), "row 2 (" + row_name(2) + done,
                                      prompt(3), failed, failed,
                                      "row 3 (" + row_name(3) + "): skipped: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again (the pager holds ESID ",
                                      prompt(4), "row 4 (" + row_name(4) + done, prompt(5), "row 5 (" + row_name(5) + done,
                                      "4 done (0 before), 1 skipped, 0 failed, 0 left; plan " + plan + ", log " + log + "\n"}))
      << run.err_text;
  EXPECT_EQ(capcode_at(file_bytes(memory), 4), 1033);
  // Standard output: row and ESID of each pager done, every pager with an ESID of its own.
  std::vector<CsvRecord> out;
  CsvTable table;
  std::string error;
  ASSERT_TRUE(csv_read(run.out_text, table, error)) << run.out_text;
  std::vector<std::string> numbers, esids;
  for (const CsvRecord& r : table.records) {
    numbers.push_back(r[0]);
    esids.push_back(r[1]);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "4", "5"}));
  EXPECT_EQ(esids.back(), esid_of(file_bytes(memory)));
  for (size_t i = 1; i < esids.size(); ++i) EXPECT_NE(esids[i], esids[i - 1]);

  std::vector<CsvRecord> lines = log_lines(log);
  std::vector<std::string> summary;
  for (const CsvRecord& line : lines)
    if (line[3] == "batch-row") {
      // What the pager read back holds, after the write broke off at bank 2: row 3's capcodes, its own names.
      size_t holds = line[5].find("; the pager holds ESID ");
      if (holds != std::string::npos) {
        EXPECT_NE(line[5].find(", capcode A 0001017, B 0001025, C 0001033, customer [    VARODYNE    ], user "
                               "[  KESTRELWAVE   ], read back", holds),
                  std::string::npos)
            << line[5];
      }
      summary.push_back(line[13] + ":" + line[4] + ":" + line[5].substr(0, holds) + ":" + line[7]);
    }
  EXPECT_EQ(summary, (std::vector<std::string>{"1:0:done:1001", "2:0:done:1009",
                                               "3:17:failed: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again:1017",
                                               "3:17:skipped: 8031 cannot receive data from PC!; banks 0-1 written, 2-6 as before: write again:1017", "4:0:done:1025",
                                               "5:0:done:1033"}));
  for (const CsvRecord& line : lines) {
    EXPECT_EQ(line[12], plan);
    EXPECT_NE(line[13], "");
    EXPECT_EQ(line[15], lines[0][15]);  // one run
    EXPECT_EQ(line[16], sim.path);      // the station: the port as given
  }

  // --resume: only row 3, which now goes through.
  CommandProcess again;
  ASSERT_TRUE(command_start(again, {"batch", plan, "-p", sim.path, "--resume"}, env));
  ASSERT_TRUE(command_wait_err(again, prompt(3))) << again.err_text;
  command_send(again, "\n");
  ASSERT_TRUE(command_wait_exit(again));
  EXPECT_EQ(command_exit_status(again), 0) << again.err_text;
  EXPECT_TRUE(in_order(again.err_text, {"4 of 5 rows done before, 1 left\n", "Pager 1 of 5", "Pager 2 of 5", prompt(3),
                                         "Pager 4 of 5", "Pager 5 of 5", "5 done (4 before), 0 skipped, 0 failed, 0 left"}))
      << again.err_text;
  EXPECT_EQ(again.err_text.find("connect it", again.err_text.find(prompt(3)) + prompt(3).size()), std::string::npos)
      << again.err_text;
  EXPECT_EQ(capcode_at(file_bytes(memory), 4), 1017);
}

// Killed in the middle of a row: every line already logged is whole, and a
// resume goes on with the row that was cut off.
TEST(CommandLine, AKilledBatchLeavesAnIntactLog) {
  Workspace ws;
  std::string memory = ws.path("pager.mem"), log = ws.path("service-log.csv");
  std::string plan = write_plan(ws);
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, with({"--memory", memory, "--pace"}, bench)));
  Environment env = {{"KPAP_LOG", log}};
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path}, env));
  ASSERT_TRUE(command_wait_err(run, prompt(1)));
  command_send(run, "\n");
  ASSERT_TRUE(command_wait_err(run, prompt(2)));
  command_send(run, "\n");
  // Row 2's banks are being written when the kill comes: its capcode A is in the pager already.
  ASSERT_TRUE(command_wait(run, [&] { return capcode_at(file_bytes(memory), 4) == 1009; }));
  kill(run.pid, SIGKILL);
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_TRUE(WIFSIGNALED(run.status));

  std::string text = text_of(log);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<CsvRecord> lines = log_lines(log);
  std::vector<std::string> rows_done;
  for (const CsvRecord& line : lines)
    if (line[3] == "batch-row") rows_done.push_back(line[13]);
  EXPECT_EQ(rows_done, std::vector<std::string>{"1"});

  CommandProcess again;
  ASSERT_TRUE(command_start(again, {"batch", plan, "-p", sim.path, "--resume"}, env));
  ASSERT_TRUE(command_wait_err(again, prompt(2))) << again.err_text;
  command_send(again, "q\n");
  ASSERT_TRUE(command_wait_exit(again));
  EXPECT_EQ(command_exit_status(again), 1);
}

// Ctrl-C while a read waits for the pager: the command ends at once, the old
// output file stays, and the log says interrupted.
TEST(CommandLine, CtrlCEndsACommandCleanly) {
  Workspace ws;
  std::string log = ws.path("service-log.csv"), out = ws.path("out.cfg");
  std::ofstream(out) << "the old file";
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service", "--pace", "--fault", "delay=3000"}));
  Environment env = {{"KPAP_LOG", log}};
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"read", "-p", sim.path, "-o", out}, env, true));
  // The progress line shows the wait has begun.
  ASSERT_TRUE(command_wait_err(run, "Contacting pager. Please wait."));
  kill(run.pid, SIGINT);
  // Well before the pager's late reply: the wait ends at the signal.
  ASSERT_TRUE(command_wait_exit(run, 2000));
  EXPECT_EQ(command_exit_status(run), 130);
  EXPECT_NE(run.err_text.find("\rkpap: interrupted"), std::string::npos) << run.err_text;
  EXPECT_EQ(text_of(out), "the old file");
  std::vector<CsvRecord> lines = log_lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][3], "read");
  EXPECT_EQ(lines[0][5], "interrupted");
}

// The exit status of kpap with args whose standard output is /dev/full, and what it said on standard error.
std::pair<int, std::string> kpap_onto_full_disk(const std::vector<std::string>& args) {
  char err_name[] = "/tmp/kpap-e2e-err-XXXXXX";
  int err = mkstemp(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    int full = open("/dev/full", O_WRONLY);
    int none = open("/dev/null", O_RDONLY);
    dup2(full, 1);
    dup2(none, 0);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(KPAP_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("KPAP_LOG", "", 1);
    execv(KPAP_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(err);
  std::string said = text_of(err_name);
  unlink(err_name);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// Results that never reached standard output are no success: a full disk
// makes the command fail (diff: trouble), and says why.
TEST(CommandLine, ResultsThatCannotBeWrittenAreAFailure) {
  Workspace ws;
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  std::string a = ws.path("a.cfg"), b = ws.path("b.cfg");
  ASSERT_EQ(kpap({"read", "-p", sim.path, "-o", a}, {}).status, 0);
  ASSERT_EQ(kpap({"set", a, "capcode_a=16", "-o", b}, {}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"show", a}, 1},
      {{"show", a, "--json", "--all"}, 1},
      {{"read", "-p", sim.path}, 1},
      {{"diff", a, b}, 2},
      {{"diff", a, a}, 0},  // nothing to print, nothing lost
      {{"help", "read"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    auto [status, said] = kpap_onto_full_disk(c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(said, c.status ? "kpap: standard output: No space left on device\n" : "");
  }
}

// Ctrl-C while a batch waits for the operator: it ends at once, says so, and
// logs no line, for no pager was touched.
TEST(CommandLine, CtrlCAtABatchPromptEndsTheBatch) {
  Workspace ws;
  std::string log = ws.path("service-log.csv"), plan = ws.path("plan.csv");
  std::ofstream(plan) << "capcode_a,capcode_b,capcode_c\n1000,2000,3000\n";
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"batch", plan, "-p", sim.path}, {{"KPAP_LOG", log}}));
  ASSERT_TRUE(command_wait_err(run, "connect it and press Enter"));
  kill(run.pid, SIGINT);
  ASSERT_TRUE(command_wait_exit(run, 2000));
  EXPECT_EQ(command_exit_status(run), 130);
  EXPECT_NE(run.err_text.find("kpap: interrupted\n"), std::string::npos) << run.err_text;
  EXPECT_EQ(run.out_text, "");
  EXPECT_TRUE(log_lines(log).empty());  // the header alone: made before the first prompt
}

// On a terminal, one line with the step it is at, written over with carriage
// returns and blanks only (no escape that a terminal without TERM would show);
// on a pipe nothing but the result.
TEST(CommandLine, ProgressOnlyOnATerminal) {
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  CommandProcess run;
  ASSERT_TRUE(command_start(run, {"read", "-p", sim.path, "--json"}, {}, true));
  ASSERT_TRUE(command_wait_exit(run));
  EXPECT_EQ(command_exit_status(run), 0);
  for (int bank = 0; bank < 8; ++bank)
    EXPECT_NE(run.err_text.find("\rReading options: Bank " + std::to_string(bank)), std::string::npos) << bank;
  EXPECT_EQ(run.err_text.find('\n'), std::string::npos);  // one line, cleared at the end
  EXPECT_EQ(run.err_text.find('\x1b'), std::string::npos);
  // The longer contact text is blanked out when the shorter bank text replaces it.
  EXPECT_NE(run.err_text.find("\rReading options: Bank 0       \rReading options: Bank 0"), std::string::npos)
      << run.err_text;
  // Cleared at the end: blanks over the last text, the cursor back at the start.
  EXPECT_EQ(run.err_text.substr(run.err_text.size() - 25), "\r" + std::string(23, ' ') + "\r");
  EXPECT_EQ(run.out_text.rfind("{\n  \"result\": {\"code\": 0,", 0), 0u);
  Result piped = kpap({"read", "-p", sim.path}, {});
  EXPECT_EQ(piped.err, "");
}

// The screens log too, as the screens' front end, and show nothing of it.
TEST(CommandLine, TheScreensLogTheirOperations) {
  Workspace ws;
  std::string log = ws.path("service-log.csv");
  PagerSim sim;
  ASSERT_TRUE(sim_start(sim, {"--mode", "service"}));
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", sim.path}, {"KPAP_LOG", log}}));
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait(run, [&] { return text_of(log).find(",read,") != std::string::npos; }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  std::vector<CsvRecord> lines = log_lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][1], "screens");
  EXPECT_EQ(lines[0][4], "0");
  EXPECT_EQ(lines[0][11], "  KESTRELWAVE   ");
}

}  // namespace
