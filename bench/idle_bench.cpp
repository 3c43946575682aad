// What kpap costs while it waits: on the settings screen, inside a message
// waiting for a key, and in a serial wait for a pager that never answers.
// The three run side by side over the same stretch of time.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/clock.h"
#include "bench/measure.h"
#include "bench/process_cost.h"
#include "sim/pty_line.h"
#include "bench/table.h"
#include "bench/kpap_run.h"

namespace {

constexpr double TARGET_PERCENT = 0.1;
constexpr double KPAP_TICKS_PER_SECOND = 18.2065;  // the rate of kpap's tick thread
constexpr char PRESS_ANY_KEY[] = "Press any key to continue...";
constexpr char CONTACTING[] = "Contacting pager. Please wait.";

struct IdleCase {
  explicit IdleCase(const char* what) : measure(what) {}
  const char* measure;
  TerminalRun run;
  PtyLine line;    // the silent pager's line, for the serial wait
  std::string still;  // text on rows 19 to 21 that shows it is still in its wait
  std::string error;
  ProcessCost before, after;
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

// The yardstick: a thread that does nothing but wake at kpap's tick rate.
void wake_at_tick_rate(int64_t duration_ns, ProcessCost* before, ProcessCost* after) {
  thread_cost(*before);
  const int64_t start = now_ns();
  const auto period = static_cast<int64_t>(1e9 / KPAP_TICKS_PER_SECOND);
  for (int64_t tick = 1; start + tick * period < start + duration_ns; ++tick) {
    int64_t at = start + tick * period;
    timespec deadline{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
  thread_cost(*after);
}

// Keeps every terminal and line read while the time passes.
void idle_for(std::vector<IdleCase*>& cases, int64_t duration_ns) {
  for (int64_t until = now_ns() + duration_ns; now_ns() < until;) {
    std::vector<pollfd> fds;
    for (IdleCase* c : cases) {
      fds.push_back({c->run.master, POLLIN, 0});
      if (c->line.master >= 0) fds.push_back({c->line.master, POLLIN, 0});
    }
    int left_ms = static_cast<int>((until - now_ns()) / 1000000) + 1;
    if (poll(fds.data(), fds.size(), left_ms) <= 0) continue;
    for (IdleCase* c : cases) {
      if (has_byte(c->run.master, 0)) run_read(c->run, 0);
      uint8_t ignored[64];
      if (c->line.master >= 0 && read(c->line.master, ignored, sizeof ignored) < 0) {
        // nothing waiting: the silent pager keeps silent
      }
    }
  }
}

struct Cost {
  double stat_percent;
  double run_percent;  // -1: not available
  double wakeups_per_second;
  double run_ns_per_wakeup;  // -1: not available
};

Cost cost_between(const ProcessCost& before, const ProcessCost& after, int64_t duration_ns) {
  double d = static_cast<double>(duration_ns);
  Cost c;
  c.stat_percent = 100.0 * static_cast<double>((after.cpu_ticks - before.cpu_ticks) * tick_ns()) / d;
  c.run_percent =
      before.run_ns >= 0 && after.run_ns >= 0 ? 100.0 * static_cast<double>(after.run_ns - before.run_ns) / d : -1;
  int64_t wakeups = after.switches - before.switches;
  c.wakeups_per_second = static_cast<double>(wakeups) / (d / 1e9);
  c.run_ns_per_wakeup = c.run_percent >= 0 && wakeups > 0
                            ? static_cast<double>(after.run_ns - before.run_ns) / static_cast<double>(wakeups)
                            : -1;
  return c;
}

void idle_row(const IdleCase& c, int64_t duration_ns, const Cost& yardstick) {
  const std::string target = "< 0.1 %";
  if (!c.error.empty()) {
    table_failed(c.measure, target, c.error);
    return;
  }
  if (!c.still.empty() && run_rows_text(c.run, 19, 21).find(c.still) == std::string::npos) {
    table_failed(c.measure, target, "kpap left its wait: \"" + run_rows_text(c.run, 19, 21) + "\"");
    return;
  }
  Cost k = cost_between(c.before, c.after, duration_ns);
  TableRow row;
  row.measure = c.measure;
  row.figure = format_fixed(k.stat_percent, 3) + " %";
  row.yardstick = format_fixed(yardstick.stat_percent, 3) + " %";
  row.target = target;
  row.verdict = k.stat_percent < TARGET_PERCENT ? VERDICT_MET : VERDICT_MISSED;
  row.detail = "utime+stime in " + format_fixed(static_cast<double>(duration_ns) / 1e9, 1) + " s, in steps of " +
               format_ms(static_cast<double>(tick_ns()));
  if (k.run_percent >= 0)
    row.detail += "; the scheduler's exact count: kpap " + format_fixed(k.run_percent, 3) + " %, yardstick " +
                  format_fixed(yardstick.run_percent, 3) + " %";
  row.detail += "; " + format_fixed(k.wakeups_per_second, 1) + " wake-ups/s";
  if (row.verdict == VERDICT_MISSED) {
    row.why = "kpap woke " + format_fixed(k.wakeups_per_second, 1) + " times a second (its tick thread alone wakes " +
              format_fixed(KPAP_TICKS_PER_SECOND, 1) + " times)";
    if (k.run_percent >= 0 && yardstick.run_percent >= 0)
      row.why += ", at " + format_us(k.run_ns_per_wakeup) + " of CPU each by the scheduler's count (" +
                 format_fixed(k.run_percent, 3) +
                 " % in all); the yardstick, which only wakes at the tick rate, takes " +
                 format_us(yardstick.run_ns_per_wakeup) + " a wake-up and " + format_fixed(yardstick.run_percent, 3) +
                 " % in all on this machine";
    row.why += ".";
  }
  table_add(row);
}

}  // namespace

void measure_idle(const BenchOptions& o) {
  IdleCase settings_screen("On the settings screen");
  IdleCase message("In a message, waiting for a key");
  IdleCase serial_wait("In a serial wait for a silent pager");
  set_up_settings_screen(o, settings_screen);
  set_up_message(o, message);
  set_up_serial_wait(o, serial_wait);

  std::vector<IdleCase*> cases;
  for (IdleCase* c : {&settings_screen, &message, &serial_wait}) {
    if (c->error.empty()) run_settle(c->run);
    if (c->error.empty() && !process_cost(c->run.pid, c->before)) c->error = "cannot read /proc";
    if (c->error.empty()) cases.push_back(c);
  }
  const int64_t duration_ns = static_cast<int64_t>(o.idle_seconds) * 1000000000;
  ProcessCost sleeper_before, sleeper_after;
  std::thread sleeper(wake_at_tick_rate, duration_ns, &sleeper_before, &sleeper_after);
  int64_t start = now_ns();
  idle_for(cases, duration_ns);
  for (IdleCase* c : cases)
    if (!process_cost(c->run.pid, c->after)) c->error = "cannot read /proc";
  int64_t measured = now_ns() - start;
  sleeper.join();
  Cost yardstick = cost_between(sleeper_before, sleeper_after, measured);

  table_section("Idle cost: CPU time of one core over " + std::to_string(o.idle_seconds) +
                " s, the three side by side; yardstick: a thread that only wakes 18.2 times a second");
  for (IdleCase* c : {&settings_screen, &message, &serial_wait}) idle_row(*c, measured, yardstick);
}
