// The row routine's hard cases on a bench of two stations, under --auto and
// with the station numbers typed: what every pager holds afterwards and what
// the log says of each row are the same in both.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service_log/csv.h"
#include "tests/e2e/command_process.h"
#include "tests/e2e/harness.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Start { automatic, typed };

const Start STARTS[] = {Start::automatic, Start::typed};

const char* start_name(Start start) { return start == Start::automatic ? "--auto" : "typed"; }

struct Bench {
  std::string dir = make_temp_dir("kpap-e2e-rows-");
  std::string log = dir + "/service-log.csv";
  std::string plan = dir + "/plan.csv";
  explicit Bench(const std::string& rows) { std::ofstream(plan) << rows; }
  ~Bench() { std::filesystem::remove_all(dir); }
  std::string memory(int n) const { return dir + "/pager" + std::to_string(n) + ".mem"; }

  // The batch-row lines, each as its cells by column name.
  std::vector<std::map<std::string, std::string>> rows() const {
    std::ifstream in(log, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    CsvTable table;
    std::string error;
    EXPECT_TRUE(csv_read(text, table, error)) << error;
    std::vector<std::map<std::string, std::string>> out;
    for (size_t r = 1; r < table.records.size(); ++r) {
      if (table.records[r][3] != "batch-row") continue;
      std::map<std::string, std::string> cells;
      for (size_t i = 0; i < table.records[0].size() && i < table.records[r].size(); ++i)
        cells[table.records[0][i]] = table.records[r][i];
      out.push_back(cells);
    }
    return out;
  }
};

// The bench on the two pagers, both stations started: by themselves under
// --auto, by their numbers typed once both say they are ready.
bool start(CommandProcess& run, Start how, const Bench& bench, PagerSim& one, PagerSim& two,
           std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"batch", bench.plan, "-p", one.path, "-p", two.path};
  if (how == Start::automatic) args.push_back("--auto");
  args.insert(args.end(), more.begin(), more.end());
  if (!command_start(run, args, {{"KPAP_LOG", bench.log}})) return false;
  if (how == Start::typed) {
    if (!command_wait_err(run, "connect a pager, then type 2")) return false;
    command_send(run, "1\n2\n");
  }
  return true;
}

// Capcode A of a memory image as the simulator keeps it.
int32_t capcode_a(const std::vector<uint8_t>& m) {
  if (m.size() < 8) return -1;
  int32_t a = m[4] * 1024 + m[5] * 4 + (m[6] >> 6);
  return a * 8 + (m[0] & 7);
}

// F6 refused after a verified write: the row is done, said so, and never
// given to the other pager; each row ends on a pager of its own.
TEST(BenchRows, ARowWrittenAndVerifiedIsDoneWhateverF6Says) {
  for (Start how : STARTS) {
    SCOPED_TRACE(start_name(how));
    Bench bench("capcode_a,user_name\n1119,One\n1127,Two\n");
    PagerSim refusing_f6, good;
    ASSERT_TRUE(sim_start(refusing_f6, {"--fault", "04:nak:1", "--memory", bench.memory(1)}));
    ASSERT_TRUE(sim_start(good, {"--memory", bench.memory(2), "--seed", "2"}));
    CommandProcess run;
    ASSERT_TRUE(start(run, how, bench, refusing_f6, good));
    ASSERT_TRUE(command_wait_err(run, "done 2,", 1, 20000)) << run.err_text;
    kill(run.pid, SIGINT);  // under --auto both stations wait for their pagers to go
    ASSERT_TRUE(command_wait_exit(run)) << run.err_text;
    std::multiset<std::string> done;
    int not_returned = 0;
    for (const auto& line : bench.rows()) {
      EXPECT_EQ(line.at("result"), "0") << line.at("result_text");
      done.insert(line.at("row"));
      not_returned += line.at("result_text").find("did not return to operation mode") != std::string::npos;
    }
    EXPECT_EQ(done, (std::multiset<std::string>{"1", "2"}));
    EXPECT_EQ(not_returned, 1);
    EXPECT_EQ((std::set<int32_t>{capcode_a(file_bytes(bench.memory(1))), capcode_a(file_bytes(bench.memory(2)))}),
              (std::set<int32_t>{1119, 1127}));
  }
}

// A pager holding a row the log has as done, on a plan without capcode A (so
// its capcode A is still the blank one): refused under --resume, untouched.
TEST(BenchRows, APagerHoldingADoneRowIsNeverWrittenOver) {
  for (Start how : STARTS) {
    SCOPED_TRACE(start_name(how));
    Bench bench("capcode_b,user_name\n2007,One\n2015,Two\n");
    PagerSim holder, blank;
    ASSERT_TRUE(sim_start(holder, {"--memory", bench.memory(1)}));
    ASSERT_TRUE(sim_start(blank, {"--memory", bench.memory(2), "--seed", "2"}));
    CommandProcess first;  // row 1 onto the holder, by the one-port batch
    ASSERT_TRUE(command_start(first, {"batch", bench.plan, "-p", holder.path}, {{"KPAP_LOG", bench.log}}));
    ASSERT_TRUE(command_wait_err(first, "Pager 1 of 2"));
    command_send(first, "\n");
    ASSERT_TRUE(command_wait_err(first, "Pager 2 of 2")) << first.err_text;
    command_send(first, "q\n");
    ASSERT_TRUE(command_wait_exit(first));
    std::vector<uint8_t> held = file_bytes(bench.memory(1));

    CommandProcess run;
    ASSERT_TRUE(start(run, how, bench, holder, blank, {"--resume"}));
    ASSERT_TRUE(command_wait_exit(run, 20000)) << run.err_text;
    EXPECT_EQ(command_exit_status(run), 0) << run.err_text;
    EXPECT_NE(run.err_text.find("this is the pager of row 1"), std::string::npos) << run.err_text;
    EXPECT_EQ(file_bytes(bench.memory(1)), held);
    std::vector<std::string> done;
    for (const auto& line : bench.rows()) done.push_back(line.at("row") + ":" + line.at("result"));
    EXPECT_EQ(done, (std::vector<std::string>{"1:0", "2:0"}));
  }
}

// A pager that answers its first SYN and then none, or every SYN but never
// an ENQ: under --contact-timeout 3 its station gives up within seconds, not
// the contact's default minutes nor the ENQ tries' half minute.
TEST(BenchRows, ContactTimeoutHoldsOnEveryStation) {
  for (const char* fault : {"16:silent:2+", "05:silent"})
  for (Start how : STARTS) {
    SCOPED_TRACE(start_name(how) + std::string(" ") + fault);
    Bench bench("capcode_a,user_name\n1119,One\n1127,Two\n");
    PagerSim silent, good;
    ASSERT_TRUE(sim_start(silent, {"--fault", fault}));
    ASSERT_TRUE(sim_start(good, {"--seed", "2"}));
    CommandProcess run;
    ASSERT_TRUE(start(run, how, bench, silent, good, {"--contact-timeout", "3"}));
    ASSERT_TRUE(command_wait_err(run, "station 1 (" + silent.path + "): Time out", 1, 8000)) << run.err_text;
    kill(run.pid, SIGINT);
    ASSERT_TRUE(command_wait_exit(run)) << run.err_text;
    for (const auto& line : bench.rows()) EXPECT_EQ(line.at("station"), good.path);
  }
}

}  // namespace
