#include "bench/pager_side.h"

#include <cstring>

#include "bench/clock.h"

namespace {

// Each turnaround runs from a pager byte's write to the programmer's next byte.
class Recorder : public LineWatcher {
 public:
  explicit Recorder(Exchange& x) : x_(x) {}

  void received(uint8_t byte, int64_t read_ns, int64_t) override {
    if (replied_ns_ >= 0) {
      x_.turnaround_ns.push_back(read_ns - replied_ns_);
      x_.answered.push_back(replied_byte_);
      x_.answers.push_back(byte);
    }
    replied_ns_ = -1;
    if (x_.from_programmer++ == 0) x_.first_ns = read_ns;
  }

  void sent(uint8_t byte, int64_t written_ns) override {
    replied_ns_ = x_.last_ns = written_ns;
    replied_byte_ = byte;
    ++x_.to_programmer;
  }

 private:
  Exchange& x_;
  int64_t replied_ns_ = -1;  // the last pager byte written, not yet answered
  uint8_t replied_byte_ = 0;
};

}  // namespace

bool serve_exchange(SimPager& pager, int master, int total, bool pace, bool spin, int timeout_ms, Exchange& x,
                    bool next_pager) {
  x = Exchange{};
  uint8_t first_memory[SIM_MEMORY_BYTES];
  std::memcpy(first_memory, pager.memory, SIM_MEMORY_BYTES);
  int replaced = 0;
  bool was_in_service = pager.service_mode;
  Recorder recorder(x);
  PacedLine line(pager, master, pace);
  line.watcher = &recorder;
  const int64_t deadline = now_ns() + static_cast<int64_t>(timeout_ms) * 1000000;

  while (x.from_programmer + x.to_programmer < total || !line.replies.empty()) {
    // A reply held back for its line time is waited for without sleeping, to the
    // microsecond: the programmer is idle then, waiting for it.
    if (!spin && line.replies.empty()) paced_wait(line, deadline);
    if (paced_receive(line) < 0) return false;
    if (next_pager && was_in_service && !pager.service_mode)
      sim_replace(pager, first_memory, sim_next_pager_esid(pager.esid_seed, ++replaced));
    was_in_service = pager.service_mode;
    if (!paced_send(line)) return false;
    if (now_ns() > deadline) return false;
  }
  return true;
}
