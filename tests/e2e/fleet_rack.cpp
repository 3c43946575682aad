/*
 * Runs simulated pagers behind pseudo-terminals, with one thread for each cable. What a thread
 * reads from its line goes byte by byte into the pager on that cable, and the pager's replies
 * queue on the cable until they are due. One mutex guards the pagers and what is plugged where, so
 * a test can plug, thaw or look into a pager while the threads run.
 */
#include "tests/e2e/fleet_rack.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "settings/option_codec.h"
#include "sim/paced_line.h"
#include "sim/pty_line.h"
#include "tests/e2e/fault_support.h"

// Held by pointer so that its address stays the same when cables_ grows, since the serving thread
// keeps a reference to it.
struct Rack::Cable {
  std::string link;
  std::unique_ptr<PtyLine> line;
  RackPager* pager = nullptr;
  bool pulled = false;
  std::deque<PacedLine::Reply> replies;
  std::atomic<bool> stop{false};
  std::thread thread;
};

Rack::Rack(std::string dir) : dir_(std::move(dir)) {}

Rack::~Rack() {
  // All flags are set before the first join, so the threads wind down together.
  for (auto& c : cables_) c->stop = true;
  for (auto& c : cables_)
    if (c->thread.joinable()) c->thread.join();
  // The links go last, because a thread still running may make its link anew in open_line.
  for (auto& c : cables_) unlink(c->link.c_str());
}

// The reference stays good while more pagers are added, as a deque growing at its end does not
// move its elements.
RackPager& Rack::pager(const std::string& name, uint32_t esid, const Bytes& memory, const std::string& faults) {
  std::lock_guard<std::mutex> hold(mutex_);
  RackPager& p = pagers_.emplace_back();
  p.name = name;
  sim_reset(p.sim, false);
  sim_replace(p.sim, memory.data(), esid);
  std::string error;
  if (!faults.empty()) sim_add_faults(p.sim, faults, error);
  // Copied after the ESID went in, so start carries the ESID by which Fleet::rows_logged knows the
  // pager.
  p.start.assign(p.sim.memory, p.sim.memory + SIM_MEMORY_BYTES);
  return p;
}

bool Rack::open_line(Cable& c) {
  auto line = std::make_unique<PtyLine>();
  if (!pty_line_open(*line)) return false;
  // symlink refuses a name that exists, so the link of a pulled line has to go first; on a new
  // cable there is usually nothing to remove.
  unlink(c.link.c_str());
  if (symlink(line->path.c_str(), c.link.c_str()) != 0) return false;
  c.line = std::move(line);
  return true;
}

int Rack::cable() {
  auto c = std::make_unique<Cable>();
  // Names count from 1 and indexes from 0: the first cable is cable-1 and cable() returns 0.
  c->link = dir_ + "/cable-" + std::to_string(cables_.size() + 1);
  if (!open_line(*c)) return -1;
  Cable& raw = *c;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    cables_.push_back(std::move(c));
  }
  // Started once the line is open, since serve uses it at once.
  raw.thread = std::thread([this, &raw] { serve(raw); });
  return static_cast<int>(cables_.size() - 1);
}

const std::string& Rack::path(int cable) const { return cables_[static_cast<size_t>(cable)]->link; }

void Rack::plug(int cable, RackPager* pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A pager sits on one cable at most: plugging P into cable 1 empties cable 0 if P was there.
  for (auto& c : cables_)
    if (c->pager == pager && pager) c->pager = nullptr;
  Cable& c = *cables_[static_cast<size_t>(cable)];
  c.pager = pager;
  c.replies.clear();  // what the last pager had not yet sent goes with it
}

bool Rack::pulled(int cable) const { return cables_[static_cast<size_t>(cable)]->pulled; }

Bytes Rack::memory(const RackPager& pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  return Bytes(pager.sim.memory, pager.sim.memory + SIM_MEMORY_BYTES);
}

PagerSettings Rack::holds(const RackPager& pager) {
  // memory takes the mutex itself, so holding it here would deadlock; the decoding works on a
  // copy.
  Bytes m = memory(pager);
  PagerSettings record{};
  decode_options(record, m.data());
  return record;
}

bool Rack::in_service_mode(const RackPager& pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  return pager.sim.service_mode;
}

int Rack::bytes_seen(const RackPager& pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  return pager.sim.bytes_seen;
}

bool Rack::frozen(const RackPager& pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  return pager.frozen;
}

void Rack::thaw(RackPager& pager) {
  std::lock_guard<std::mutex> hold(mutex_);
  pager.frozen = false;
  // The banks already stored would still meet the limit, and the next byte would freeze the pager
  // again.
  pager.freeze_at_banks = -1;
}

// Hands each byte to the pager on the cable, if any, and writes its replies
// when due; pulls the adapter when the pager has stored the banks asked for.
void Rack::serve(Cable& c) {
  while (!c.stop) {
    int master = c.line->master;
    int64_t now = line_now_ns();
    int wait_ms = 10;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // A reply already due allows no wait, a later one a wait of 1 ms; with none queued, 10 ms
      // bounds how late a stop is noticed.
      if (!c.replies.empty()) wait_ms = c.replies.front().due_ns <= now ? 0 : 1;
    }
    bool listening;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      listening = !c.pager || !c.pager->frozen;
    }
    pollfd p{master, static_cast<short>(listening ? POLLIN : 0), 0};
    poll(&p, 1, wait_ms);
    uint8_t buffer[256];
    ssize_t n = listening ? read(master, buffer, sizeof buffer) : 0;
    std::lock_guard<std::mutex> hold(mutex_);
    now = line_now_ns();
    for (ssize_t i = 0; i < n && c.pager; ++i) {
      RackPager& pager = *c.pager;
      // banks_read counts single banks, eight to a whole reading: with silent_after_reads at 2,
      // bytes are dropped from 16 banks on.
      if (pager.silent_after_reads >= 0 && pager.banks_read >= pager.silent_after_reads * 8) continue;
      std::vector<SimReply> out;
      const bool reading = pager.sim.phase == SIM_READING;
      sim_byte(pager.sim, buffer[i], out);
      // Counts a bank only when this byte took the pager from reading to idle and its last reply
      // was 0x17.
      if (reading && pager.sim.phase == SIM_IDLE && !out.empty() && out.back().byte == 0x17) ++pager.banks_read;
      for (const SimReply& r : out) {
        int64_t due = now + static_cast<int64_t>(r.delay_us) * 1000;
        // Keeps the queue in order of due time: behind a reply due at 5 ms, one due at 3 ms is put
        // off to 5 ms. The wait above and the sending below look only at the front.
        if (!c.replies.empty() && c.replies.back().due_ns > due) due = c.replies.back().due_ns;
        c.replies.push_back({due, r.byte});
      }
      if (pager.freeze_at_banks >= 0 && pager.sim.banks_stored >= pager.freeze_at_banks) {
        pager.frozen = true;  // the rest of what came stays unheard until it thaws
        break;
      }
      if (c.pager->pull_at_banks >= 0 && c.pager->sim.banks_stored >= c.pager->pull_at_banks) {
        // Out of the socket with the pager on it: the line is gone mid-write.
        c.pager->pull_at_banks = -1;
        c.pulled = true;
        c.pager = nullptr;
        c.replies.clear();
        c.line.reset();
        open_line(c);
        break;
      }
    }
    while (!c.replies.empty() && c.replies.front().due_ns <= now) {
      // A byte that could not be written stays at the front for the next pass, so no later reply
      // overtakes it.
      if (write(c.line->master, &c.replies.front().byte, 1) != 1) break;
      c.replies.pop_front();
    }
  }
}

Bytes memory_with_capcodes(const std::vector<int32_t>& capcodes) {
  Bytes memory = delivered_memory();
  PagerSettings record{};
  decode_options(record, memory.data());
  int32_t* fields[] = {&record.capcode_a, &record.capcode_b, &record.capcode_c, &record.capcode_d};
  // Capcodes not given stay as delivered and those past the fourth are ignored: {1119, 1127}
  // changes A and B only.
  for (size_t i = 0; i < capcodes.size() && i < 4; ++i) *fields[i] = capcodes[i];
  OptionImage image{};
  encode_options(record, image);
  std::memcpy(memory.data(), image, ESID_OFFSET);  // bank 7 as it was
  return memory;
}
