// Many links in one process: kpap's own link and operations code (not the
// program) reading eight paced simulated pagers at once in one LinkLoop,
// against the same read on one link alone, in the same run. The pagers are
// served from a thread of the bench; the links run in the main thread, whose
// CPU time is theirs.
#include <poll.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/clock.h"
#include "bench/link_runs.h"
#include "bench/measure.h"
#include "bench/table.h"
#include "operations/operations.h"
#include "platform/wait_sources.h"
#include "sim/paced_line.h"
#include "sim/pty_line.h"

namespace {

constexpr int LINKS = 8;

struct Pager {
  PtyLine pty;
  SimPager sim;
  std::unique_ptr<PacedLine> line;
};

// Serves every pager's line until stop: what the links send handed over,
// the replies written when due.
void serve(std::vector<std::unique_ptr<Pager>>& pagers, const std::atomic<bool>& stop) {
  while (!stop) {
    std::vector<pollfd> fds;
    int64_t wake_ns = now_ns() + 2000000;
    for (auto& p : pagers) {
      fds.push_back({p->line->master, POLLIN, 0});
      if (!p->line->replies.empty()) wake_ns = std::min(wake_ns, p->line->replies.front().due_ns);
    }
    int64_t left = std::max<int64_t>(wake_ns - now_ns(), 0);
    timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    ppoll(fds.data(), fds.size(), &timeout, nullptr);
    for (auto& p : pagers) {
      paced_receive(*p->line);
      paced_send(*p->line);
    }
  }
}

int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Station {
  Session session;
  PagerSettings record{};
  OptionImage image{};
  OperationResult result;
  int64_t took_ns = 0;
};

LinkTask<int> timed_read(Station& s) {
  int64_t start = now_ns();
  s.result = co_await steps::operation_read(s.session, s.record, s.image);
  s.took_ns = now_ns() - start;
  co_return 0;
}

// F3 on the first count pagers at once; the CPU time of the links' thread.
int64_t read_at_once(std::vector<std::unique_ptr<Station>>& stations, int count) {
  std::vector<LinkTask<int>> tasks;
  for (int i = 0; i < count; ++i) tasks.push_back(timed_read(*stations[i]));
  int64_t cpu = thread_cpu_ns();
  LinkLoop loop;
  for (int i = 0; i < count; ++i) loop.add(stations[i]->session.link, tasks[i]);
  loop.run();
  return thread_cpu_ns() - cpu;
}

}  // namespace

void measure_links(const BenchOptions&) {
  table_section("Many links in one process (8 paced simulated pagers, one LinkLoop)");
  std::vector<std::unique_ptr<Pager>> pagers;
  for (int i = 0; i < LINKS; ++i) {
    auto p = std::make_unique<Pager>();
    if (!pty_line_open(p->pty)) {
      table_failed("8 links at once", "each as alone", "no pseudo-terminal");
      return;
    }
    sim_reset(p->sim, true);
    p->line = std::make_unique<PacedLine>(p->sim, p->pty.master, true);
    pagers.push_back(std::move(p));
  }
  std::atomic<bool> stop{false};
  std::thread server([&] { serve(pagers, stop); });

  std::vector<std::unique_ptr<Station>> stations;
  for (auto& p : pagers) {
    auto s = std::make_unique<Station>();
    load_defaults(s->record);
    session_start(s->session, p->pty.path.c_str(), nullptr);
    s->session.link.service_mode = 1;  // the pagers start in service mode: the keep-alive runs
    stations.push_back(std::move(s));
  }

  read_at_once(stations, 1);
  double alone_ratio = static_cast<double>(stations[0]->took_ns) / static_cast<double>(line_time_ns(F3_BYTES));
  bool alone_ok = stations[0]->result.ok();
  int64_t cpu = read_at_once(stations, LINKS);
  double worst = 0;
  bool all_ok = alone_ok;
  for (auto& s : stations) {
    double ratio = static_cast<double>(s->took_ns) / static_cast<double>(line_time_ns(F3_BYTES));
    worst = std::max(worst, std::abs(ratio - alone_ratio));
    all_ok = all_ok && s->result.ok();
  }

  // Idle with every link in service mode: the loop's passes over 3 s, when
  // no keep-alive tick is due (each pass runs every link's keep-alive once).
  int passes_before = wait_source_runs();
  delay_ms(3000);
  int idle_passes = (wait_source_runs() - passes_before) / LINKS;

  stop = true;
  server.join();
  for (auto& s : stations) session_stop(s->session);

  if (!all_ok) {
    table_failed("8 links at once", "each as alone", "a read failed");
    return;
  }
  table_add({"F3 line-time ratio, 1 link alone", format_fixed(alone_ratio, 3), "", "", VERDICT_NONE,
             "the read's wall time over the line time of its 276 bytes at 9600 bit/s", ""});
  table_add({"F3 line-time ratio, 8 links at once: most off alone", format_fixed(worst, 3), "", "<= 0.010",
             worst <= 0.010 ? VERDICT_MET : VERDICT_MISSED, "", "the links' exchanges hold each other up"});
  table_add({"CPU per link, F3 with 8 at once", format_ms(static_cast<double>(cpu) / LINKS), "", "", VERDICT_NONE,
             "the links' thread's CPU time over the eight reads, per link", ""});
  table_add({"Loop passes idle, 8 links in service mode, 3 s", std::to_string(idle_passes), "", "<= 1",
             idle_passes <= 1 ? VERDICT_MET : VERDICT_MISSED, "besides each link's SYN ticks (every 90 s) none",
             "the loop wakes with nothing due"});
}
