/*
 * Plays the simulated pager on a pseudo-terminal line against kpap and then against a minimal
 * client, and collects the timings of each exchange. Each side opens a line and resets a pager
 * once, then repeats F3 and F4 exchanges, unpaced first and paced after that if asked. An
 * operation fills in its exchange and either its error or its result, and record() files it in its
 * series. Pager state lasts from one exchange to the next, so the first failure ends that side's
 * runs.
 */
#include "bench/link_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "bench/client_protocol.h"
#include "bench/clock.h"
#include "sim/pty_line.h"
#include "bench/terminal_drain.h"
#include "bench/kpap_run.h"
#include "link/protocol.h"

// The client's protocol bytes are kpap's.
static_assert(CLIENT_ACK == ACK && CLIENT_SYN == SYN && CLIENT_ETB == ETB);
static_assert(CLIENT_BANK_READ == BANK_READ && CLIENT_BANK_WRITE == BANK_WRITE);
// Compares the two ways of building a bank command for all eight bank numbers while compiling, so
// a difference in either stops the build.
static_assert([] {
  for (int n = 0; n < 8; ++n)
    if (CLIENT_BANK_COMMAND(CLIENT_BANK_READ, n) != bank_command(BANK_READ, n) ||
        CLIENT_BANK_COMMAND(CLIENT_BANK_WRITE, n) != bank_command(BANK_WRITE, n))
      return false;
  return true;
}());

namespace {

constexpr int OPERATION_TIMEOUT_MS = 10000;
constexpr int MESSAGE_FIRST_ROW = 19;
constexpr int MESSAGE_LAST_ROW = 21;

// Shared by both sides' operations and handed to serve_exchange(); run_kpap() and run_client()
// each set it before their first exchange.
bool spin_reads = false;  // --spin: read the line without sleeping between bytes

std::string message_rows(const TerminalRun& run) { return run_rows_text(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW); }

// Presses key on kpap's terminal and plays the pager through the exchange it starts.
void kpap_operation(TerminalRun& run, SimPager& pager, const PtyLine& line, KeyCode key, int total, bool pace,
                    Operation& op) {
  // kpap's screen output has to be read while this thread plays the pager, or kpap could block on
  // a full terminal. The drain keeps each chunk with its time of arrival, so the screen can be
  // rebuilt afterwards.
  TerminalDrain drain;
  drain_start(drain, run.master);
  // Taken before the key is sent, so that page_ns includes kpap's handling of the key.
  int64_t key_ns = now_ns();
  run_key(run, key);
  bool served = serve_exchange(pager, line.master, total, pace, spin_reads, OPERATION_TIMEOUT_MS, op.x);
  std::vector<OutputChunk> chunks = drain_stop(drain);
  // Done when the message rows are clear again after the last pager byte: the page is redrawn.
  int64_t done_ns = -1;
  // Replays the chunks in order and takes the time of the first one that leaves the message rows
  // blank. Chunks from before the last pager byte cannot count, since the rows are also blank
  // before the message first appears.
  for (const OutputChunk& c : chunks) {
    run_feed(run, c.bytes);
    if (served && done_ns < 0 && c.at_ns >= op.x.last_ns && run_rows_blank(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW))
      done_ns = c.at_ns;
  }
  // The redraw may come after the drain has stopped, so the terminal is read directly for up to 3
  // more seconds. The time is then taken after the read returns.
  for (int64_t until = now_ns() + 3000000000; served && done_ns < 0 && now_ns() < until;)
    if (!run_read(run, 20).empty() && run_rows_blank(run, MESSAGE_FIRST_ROW, MESSAGE_LAST_ROW)) done_ns = now_ns();
  run_settle(run, 100);
  if (!served) {
    op.error = "the exchange stopped after " + std::to_string(op.x.from_programmer + op.x.to_programmer) + " of " +
               std::to_string(total) + " bytes (screen: \"" + message_rows(run) + "\")";
  } else if (done_ns < 0) {
    op.error = "kpap did not return to its page: \"" + message_rows(run) + "\"";
  } else {
    // The only way out with op.error empty, which is what record() takes as success.
    op.page_ns = done_ns - key_ns;
    return;
  }
  run_key(run, KEY_SPACE);  // away with any message
  run_settle(run);
}

// The minimal client through one exchange: a read, or with hex a write and read-back.
void client_operation(const BenchOptions& o, SimPager& pager, const PtyLine& line, const std::string& hex, int total,
                      bool pace, Operation& op) {
  pid_t pid = fork();
  if (pid == 0) {
    const char* c = o.client.c_str();
    if (hex.empty())
      execl(c, c, line.path.c_str(), "read", static_cast<char*>(nullptr));
    else
      execl(c, c, line.path.c_str(), "write", hex.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit leaves the stdio buffers copied from the parent
    // unflushed, and the parent reports the non-zero status as an error.
    _exit(127);
  }
  if (pid < 0) {
    op.error = "cannot start the minimal client";
    return;
  }
  bool served = serve_exchange(pager, line.master, total, pace, spin_reads, OPERATION_TIMEOUT_MS, op.x);
  // A client still waiting for a byte might never end, and waitpid would then block the bench.
  if (!served) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!served)
    op.error = "the exchange stopped after " + std::to_string(op.x.from_programmer + op.x.to_programmer) + " bytes";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    op.error = "the minimal client ended with status " + std::to_string(WEXITSTATUS(status));
}

void fail_all(Side& s, const std::string& error) {
  for (Series* series : {&s.f3, &s.f4, &s.f3_paced, &s.f4_paced}) series->error = error;
}

// Adds one run to its series. A failure ends the runs: the series that have
// none so far fail with it.
bool record(Side& s, Series& series, Operation op) {
  // Runs that finished earlier stay in the series. If the third F3 fails, F3 gets the error, F4
  // keeps its two good runs without one, and the empty paced series are marked as not run.
  if (op.error.empty()) {
    series.runs.push_back(std::move(op));
    return true;
  }
  series.error = op.error;
  for (Series* other : {&s.f3, &s.f4, &s.f3_paced, &s.f4_paced})
    if (other->error.empty() && other->runs.empty()) other->error = "not run after a failure: " + op.error;
  return false;
}

}  // namespace

void run_kpap(const BenchOptions& o, Side& s) {
  spin_reads = o.spin;
  PtyLine line;
  if (!pty_line_open(line)) return fail_all(s, "cannot create a pseudo-terminal for the line");
  SimPager pager;
  sim_reset(pager, false);
  TerminalRun run;
  if (!kpap_quiet(run, o.kpap, line.path)) return fail_all(s, "kpap did not come up on its first page");
  // F5 comes first because it puts the pager into service mode and reads its banks, which F3 and
  // F4 then work on. Its timings are not recorded, but its failure fails every series.
  Operation f5;
  kpap_operation(run, pager, line, KEY_F5, F5_BYTES, false, f5);
  if (!f5.error.empty()) return fail_all(s, "F5 failed: " + f5.error);
  for (int i = 0; i < o.link_runs; ++i) {
    Operation f3, f4;
    kpap_operation(run, pager, line, KEY_F3, F3_BYTES, false, f3);
    if (!record(s, s.f3, f3)) return;
    kpap_operation(run, pager, line, KEY_F4, F4_BYTES, false, f4);
    if (!record(s, s.f4, f4)) return;
  }
  // o.pace is part of the loop condition, so without it no paced run takes place.
  for (int i = 0; o.pace && i < o.paced_runs; ++i) {
    Operation f3, f4;
    kpap_operation(run, pager, line, KEY_F3, F3_BYTES, true, f3);
    if (!record(s, s.f3_paced, f3)) return;
    kpap_operation(run, pager, line, KEY_F4, F4_BYTES, true, f4);
    if (!record(s, s.f4_paced, f4)) return;
  }
}

void run_client(const BenchOptions& o, Side& s) {
  spin_reads = o.spin;
  PtyLine line;
  if (!pty_line_open(line)) return fail_all(s, "cannot create a pseudo-terminal for the line");
  SimPager pager;
  // The client has no F5 step to bring the pager into service mode, so the reset is given true
  // here, where run_kpap() passes false.
  sim_reset(pager, true);
  // The client writes back the banks the pager holds, as kpap does after F5.
  std::string hex;
  // Seven banks at two digits a byte. The leading zero matters: a byte of 10 must give "0A", or
  // all digits after it would shift.
  for (int i = 0; i < 7 * SIM_BANK_BYTES; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", pager.memory[i]);
    hex += digits;
  }
  // An empty hex string makes client_operation() start a read. The same hex is written in every
  // run, so each write leaves the pager's banks as they were.
  for (int i = 0; i < o.link_runs; ++i) {
    Operation f3, f4;
    client_operation(o, pager, line, "", F3_BYTES, false, f3);
    if (!record(s, s.f3, f3)) return;
    client_operation(o, pager, line, hex, F4_BYTES, false, f4);
    if (!record(s, s.f4, f4)) return;
  }
  for (int i = 0; o.pace && i < o.paced_runs; ++i) {
    Operation f3, f4;
    client_operation(o, pager, line, "", F3_BYTES, true, f3);
    if (!record(s, s.f3_paced, f3)) return;
    client_operation(o, pager, line, hex, F4_BYTES, true, f4);
    if (!record(s, s.f4_paced, f4)) return;
  }
}
