// What kpap costs while it waits, and how often it wakes: on the settings
// screen and inside a message outside service mode (nothing should wake it),
// in a serial wait for a pager that never answers (the whole-second clock of
// the time-out), and on the settings screen in service mode, where the
// keep-alive's SYN and the drain of its answer are all there is to do. The
// cases run side by side over the same stretch of time.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/kpap_run.h"
#include "bench/measure.h"
#include "bench/process_cost.h"
#include "bench/table.h"
#include "sim/pager.h"
#include "sim/pty_line.h"

namespace {

constexpr double TARGET_PERCENT = 0.1;
constexpr double SYN_PERIOD_S = 1641 / 18.2065;  // the keep-alive's period
constexpr int WAKEUPS_PER_SYN = 4;               // the SYN's tick, its answer, the drain's tick, and one to spare
constexpr uint8_t SYN = 0x16;
constexpr char PRESS_ANY_KEY[] = "Press any key to continue...";
constexpr char CONTACTING[] = "Contacting pager. Please wait.";

enum class Wakeups { none, per_second, per_syn };

struct IdleCase {
  IdleCase(const char* what, Wakeups expected) : measure(what), wakeups(expected) {}
  const char* measure;
  Wakeups wakeups;
  TerminalRun run;
  PtyLine line;         // the pager's line, for the serial wait and service mode
  bool answer = false;  // the simulated pager answers on the line
  SimPager pager{};
  std::string still;  // text on rows 19 to 21 that shows it is still in its wait
  std::string error;
  int64_t duration_ns = 0;
  bool measured = false;  // after holds the cost at the end of its stretch
  ProcessCost before, after;
  int syns_before = 0, syns_after = 0;
};

bool has_byte(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

void set_up_settings_screen(const BenchOptions& o, IdleCase& c) {
  if (!kpap_quiet(c.run, o.kpap, "")) c.error = "kpap did not come up on its first page";
}

// F3 with COM1 on a device that does not exist: the result message waits for a key.
void set_up_message(const BenchOptions& o, IdleCase& c) {
  if (!kpap_quiet(c.run, o.kpap, "")) {
    c.error = "kpap did not come up on its first page";
    return;
  }
  run_key(c.run, KEY_F3);
  c.still = PRESS_ANY_KEY;
  if (!run_wait_rows(c.run, 19, 21, PRESS_ANY_KEY)) c.error = "no message: \"" + run_rows_text(c.run, 19, 21) + "\"";
}

// F3 on a line whose pager never answers: kpap sends SYN and waits its 10 seconds, 30 times.
void set_up_serial_wait(const BenchOptions& o, IdleCase& c) {
  if (!pty_line_open(c.line)) {
    c.error = "cannot create a pseudo-terminal for the line";
    return;
  }
  if (!kpap_quiet(c.run, o.kpap, c.line.path)) {
    c.error = "kpap did not come up on its first page";
    return;
  }
  run_key(c.run, KEY_F3);
  c.still = CONTACTING;
  if (!run_wait_rows(c.run, 19, 21, CONTACTING) || !has_byte(c.line.master, 2000))
    c.error = "kpap did not start the handshake: \"" + run_rows_text(c.run, 19, 21) + "\"";
}

// Every byte kpap has sent on the line to the simulated pager, its answers written back at once.
void serve_line(IdleCase& c) {
  uint8_t bytes[64];
  ssize_t n;
  std::vector<SimReply> replies;
  while ((n = read(c.line.master, bytes, sizeof bytes)) > 0) {
    if (!c.answer) continue;  // the silent pager keeps silent
    for (ssize_t i = 0; i < n; ++i) {
      replies.clear();
      sim_byte(c.pager, bytes[i], replies);
      for (const SimReply& r : replies)
        if (write(c.line.master, &r.byte, 1) != 1) {
          // a full line: the pager's answer is lost, as on a real line
        }
    }
  }
}

// Keeps every terminal read and every line served until each case's time is up.
void idle_for(const std::vector<IdleCase*>& cases, int64_t start_ns) {
  for (;;) {
    std::vector<pollfd> fds;
    int64_t next_end = -1;
    for (IdleCase* c : cases) {
      int64_t end = start_ns + c->duration_ns;
      if (now_ns() >= end) continue;
      if (next_end < 0 || end < next_end) next_end = end;
      fds.push_back({c->run.master, POLLIN, 0});
      if (c->line.master >= 0) fds.push_back({c->line.master, POLLIN, 0});
    }
    if (next_end < 0) return;
    int left_ms = static_cast<int>((next_end - now_ns()) / 1000000) + 1;
    poll(fds.data(), fds.size(), left_ms);
    for (IdleCase* c : cases) {
      if (has_byte(c->run.master, 0)) run_read(c->run, 0);
      if (c->line.master >= 0) serve_line(*c);
      if (!c->measured && now_ns() >= start_ns + c->duration_ns) {
        c->measured = true;
        if (!process_cost(c->run.pid, c->after)) c->error = "cannot read /proc";
        c->syns_after = c->pager.seen[SYN];
      }
    }
  }
}

// F5 against the simulated pager; then the screen in service mode, its line answered.
void set_up_service_mode(const BenchOptions& o, IdleCase& c) {
  if (!pty_line_open(c.line)) {
    c.error = "cannot create a pseudo-terminal for the line";
    return;
  }
  sim_reset(c.pager, false);
  c.answer = true;
  if (!kpap_quiet(c.run, o.kpap, c.line.path)) {
    c.error = "kpap did not come up on its first page";
    return;
  }
  run_key(c.run, KEY_F5);
  // Served until the read of bank 7 has begun and half a second more, for its end.
  int64_t deadline = now_ns() + 10000000000;
  bool last_bank = false;
  while (now_ns() < deadline) {
    pollfd p{c.line.master, POLLIN, 0};
    poll(&p, 1, 10);
    serve_line(c);
    run_read(c.run, 0);
    if (!last_bank && c.pager.seen[0xCF] > 0) {
      last_bank = true;
      deadline = now_ns() + 500000000;
    }
  }
  if (!c.pager.service_mode || !last_bank) c.error = "F5 did not put the pager into service mode and read it";
  run_settle(c.run);
}

struct Cost {
  double stat_percent;
  double run_percent;  // by the scheduler's count; -1: not available
  int64_t wakeups;  // voluntary context switches
  double wakeups_per_second;
};

Cost cost_of(const IdleCase& c) {
  double d = static_cast<double>(c.duration_ns);
  Cost k;
  k.stat_percent = 100.0 * static_cast<double>((c.after.cpu_ticks - c.before.cpu_ticks) * tick_ns()) / d;
  k.run_percent = c.before.run_ns >= 0 && c.after.run_ns >= 0
                      ? 100.0 * static_cast<double>(c.after.run_ns - c.before.run_ns) / d
                      : -1;
  k.wakeups = c.after.voluntary - c.before.voluntary;
  k.wakeups_per_second = static_cast<double>(k.wakeups) / (d / 1e9);
  return k;
}

bool still_waiting(const IdleCase& c, const std::string& target) {
  if (!c.error.empty()) {
    table_failed(c.measure, target, c.error);
    return false;
  }
  if (!c.still.empty() && run_rows_text(c.run, 19, 21).find(c.still) == std::string::npos) {
    table_failed(c.measure, target, "kpap left its wait: \"" + run_rows_text(c.run, 19, 21) + "\"");
    return false;
  }
  return true;
}

std::string seconds(int64_t ns) { return format_fixed(static_cast<double>(ns) / 1e9, 1) + " s"; }

void cpu_row(const IdleCase& c) {
  const std::string target = "< 0.1 %";
  if (!still_waiting(c, target)) return;
  Cost k = cost_of(c);
  TableRow row;
  row.measure = c.measure;
  row.figure = format_fixed(k.stat_percent, 3) + " %";
  row.target = target;
  row.verdict = k.stat_percent < TARGET_PERCENT ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "utime+stime in " + seconds(c.duration_ns) + ", in steps of " + format_ms(static_cast<double>(tick_ns()));
  if (k.run_percent >= 0) row.detail += "; the scheduler's exact count: " + format_fixed(k.run_percent, 4) + " %";
  if (row.verdict == VERDICT_MISSED)
    row.why = "kpap took " + row.figure + " of a core while it woke " + format_fixed(k.wakeups_per_second, 2) +
              " times a second.";
  table_add(row);
}

void wakeup_row(const IdleCase& c) {
  double periods = static_cast<double>(c.duration_ns) / 1e9 / SYN_PERIOD_S;
  int syns = c.syns_after - c.syns_before;
  std::string target;
  int64_t allowed = 0;
  switch (c.wakeups) {
    case Wakeups::none: target = "0"; break;
    case Wakeups::per_second:
      allowed = c.duration_ns / 1000000000 + 1;
      target = "<= 1 a second";
      break;
    case Wakeups::per_syn:
      allowed = static_cast<int64_t>(WAKEUPS_PER_SYN) * syns;
      target = "<= " + std::to_string(WAKEUPS_PER_SYN) + " a SYN";
      break;
  }
  if (!still_waiting(c, target)) return;
  if (c.wakeups == Wakeups::per_syn && syns < static_cast<int>(periods)) {
    table_failed(c.measure, target,
                 std::to_string(syns) + " keep-alive SYNs in " + seconds(c.duration_ns) + ", expected " +
                     std::to_string(static_cast<int>(periods)));
    return;
  }
  Cost k = cost_of(c);
  TableRow row;
  row.measure = c.measure;
  row.figure = std::to_string(k.wakeups);
  row.target = target;
  row.verdict = k.wakeups <= allowed ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "voluntary context switches in " + seconds(c.duration_ns) + " (/proc/PID/task/*/status)";
  if (c.wakeups == Wakeups::per_syn) row.detail += ", " + std::to_string(syns) + " keep-alive SYNs answered";
  if (row.verdict == VERDICT_MISSED)
    row.why = "kpap woke " + std::to_string(k.wakeups) + " times (" + format_fixed(k.wakeups_per_second, 2) +
              " a second) where " + std::to_string(allowed) + " would do.";
  table_add(row);
}

}  // namespace

void measure_idle(const BenchOptions& o) {
  IdleCase settings_screen("On the settings screen", Wakeups::none);
  IdleCase message("In a message, waiting for a key", Wakeups::none);
  IdleCase serial_wait("In a serial wait for a silent pager", Wakeups::per_second);
  IdleCase service("On the settings screen in service mode", Wakeups::per_syn);
  set_up_settings_screen(o, settings_screen);
  set_up_message(o, message);
  set_up_serial_wait(o, serial_wait);
  set_up_service_mode(o, service);

  const int64_t idle_ns = static_cast<int64_t>(o.idle_seconds) * 1000000000;
  // Whole keep-alive periods from the end of F5, and a second for the last drain.
  const int64_t service_ns = static_cast<int64_t>((SYN_PERIOD_S * o.syn_periods + 1) * 1e9);
  std::vector<IdleCase*> cases;
  for (IdleCase* c : {&settings_screen, &message, &serial_wait, &service}) {
    c->duration_ns = c == &service ? service_ns : idle_ns;
    if (c->error.empty() && !process_cost(c->run.pid, c->before)) c->error = "cannot read /proc";
    c->syns_before = c->pager.seen[SYN];
    if (c->error.empty()) cases.push_back(c);
  }
  idle_for(cases, now_ns());

  table_section("Idle cost: CPU time of one core, the cases side by side (" + std::to_string(o.idle_seconds) +
                " s; in service mode " + std::to_string(o.syn_periods) + " keep-alive periods)");
  for (IdleCase* c : {&settings_screen, &message, &serial_wait, &service}) cpu_row(*c);
  table_section("Idle wake-ups: how often kpap went to sleep and woke again over the same stretches");
  for (IdleCase* c : {&settings_screen, &message, &serial_wait, &service}) wakeup_row(*c);
}
