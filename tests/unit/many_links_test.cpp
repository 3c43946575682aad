// Eight links in one thread on the virtual clock, each running F5, F3, F4
// and F6 against a pager of its own, all at once in one LinkLoop: each line
// carries exactly the bytes, at exactly the times, it carries when its link
// runs alone, and no keep-alive byte falls inside the exchanges.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/link_task.h"
#include "operations/operations.h"
#include "platform/virtual/virtual_platform.h"
#include "settings/pager_settings.h"
#include "tests/support/sim_peer.h"

namespace {

constexpr int LINKS = 8;
constexpr uint64_t LINE_BYTE_US = 1042;  // 9600 bit/s

struct Station {
  std::string device;
  SimPeer peer{false};
  Session session;
  PagerSettings record{};
  OptionImage image{};
  std::vector<OperationResult> results;
};

// The pagers differ in how late they answer, so that the links' exchanges
// interleave differently all along.
std::unique_ptr<Station> make_station(int n) {
  auto s = std::make_unique<Station>();
  s->device = "virtual pager " + std::to_string(n);
  add_faults(s->peer, ("delay=" + std::to_string(n)).c_str());
  virt_attach_device(s->device.c_str(), &s->peer);
  load_defaults(s->record);
  session_start(s->session, s->device.c_str(), nullptr);
  return s;
}

LinkTask<int> program(Station& s) {
  s.results.push_back(co_await steps::operation_service_on(s.session, s.record, s.image));
  s.results.push_back(co_await steps::operation_read(s.session, s.record, s.image));
  s.record.capcode_a += 8;  // a new address on the same frame
  s.results.push_back(co_await steps::operation_write(s.session, s.record, s.image));
  s.results.push_back(co_await steps::operation_service_off(s.session));
  co_return 0;
}

std::string line_text(const std::vector<LineEvent>& line) {
  std::string text;
  for (const LineEvent& e : line)
    text += std::to_string(e.at_us) + (e.to_pager ? ">" : "<") + std::to_string(e.byte) +
            (e.from_wait_handler ? "k" : "") + " ";
  return text;
}

struct LinesRun {
  std::vector<std::string> lines;
  uint64_t took_us;
};

// The lines of the stations given, run at once from a fresh virtual platform.
LinesRun run_at_once(const std::vector<int>& numbers) {
  virt_reset();
  virt_set_line_time_us(LINE_BYTE_US);
  std::vector<std::unique_ptr<Station>> stations;
  std::vector<LinkTask<int>> tasks;
  for (int n : numbers) stations.push_back(make_station(n));
  for (auto& s : stations) tasks.push_back(program(*s));
  LinkLoop loop;
  for (size_t i = 0; i < stations.size(); ++i) loop.add(stations[i]->session.link, tasks[i]);
  loop.run();
  LinesRun run{{}, virt_now_us()};
  for (auto& s : stations) {
    EXPECT_EQ(s->results.size(), 4u) << s->device;
    for (const OperationResult& r : s->results) EXPECT_TRUE(r.ok()) << s->device << ": " << result_text(r.code);
    run.lines.push_back(line_text(virt_device_line(s->device.c_str())));
    session_stop(s->session);
  }
  virt_reset();
  return run;
}

TEST(ManyLinks, EightAtOnceCarryWhatEachCarriesAlone) {
  std::vector<int> all;
  for (int n = 1; n <= LINKS; ++n) all.push_back(n);
  LinesRun together = run_at_once(all);
  uint64_t longest_alone = 0;
  for (int n = 1; n <= LINKS; ++n) {
    LinesRun alone = run_at_once({n});
    const std::string &a = together.lines[n - 1], &b = alone.lines[0];
    size_t from = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    EXPECT_TRUE(a == b) << "link " << n << " differs from " << a.substr(from > 40 ? from - 40 : 0, 120) << " / alone "
                    << b.substr(from > 40 ? from - 40 : 0, 120);
    EXPECT_EQ(alone.lines[0].find('k'), std::string::npos) << "a keep-alive byte inside the exchanges of link " << n;
    EXPECT_GT(alone.lines[0].size(), 1000u);  // all four operations went over the line
    longest_alone = std::max(longest_alone, alone.took_us);
  }
  EXPECT_EQ(together.took_us, longest_alone);  // side by side, not one after another
}

}  // namespace
