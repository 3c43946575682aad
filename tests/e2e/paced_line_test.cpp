// The simulated pager's line: replies in order, each no earlier than its line
// time (paced) or the delay the pager asks for, and none lost while the line is full.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/paced_line.h"
#include "sim/pager.h"
#include "sim/pty_line.h"

namespace {

class Times : public LineWatcher {
 public:
  std::vector<int64_t> read_ns, arrived_ns, sent_ns;
  std::vector<uint8_t> sent_bytes;

  void received(uint8_t, int64_t read, int64_t arrived) override {
    read_ns.push_back(read);
    arrived_ns.push_back(arrived);
  }
  void sent(uint8_t byte, int64_t written) override {
    sent_ns.push_back(written);
    sent_bytes.push_back(byte);
  }
};

// Serves the line until the pager has written count bytes or 5 s have passed.
void serve_until_sent(PacedLine& line, const Times& times, size_t count) {
  const int64_t until = line_now_ns() + 5000000000;
  while (times.sent_ns.size() < count && line_now_ns() < until) {
    paced_wait(line, until);
    ASSERT_GE(paced_receive(line), 0);
    ASSERT_TRUE(paced_send(line));
  }
}

// What the programmer's side reads of count bytes within 5 s.
std::vector<uint8_t> read_programmer_side(int fd, size_t count) {
  std::vector<uint8_t> bytes;
  const int64_t until = line_now_ns() + 5000000000;
  while (bytes.size() < count && line_now_ns() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

struct PacingCase {
  const char* name;
  bool pace;
  const char* faults;
  int64_t first_after_ns;  // the first reply's least time after the bytes were read
  int64_t gap_ns;          // and the line time of each reply after it
};

class PacedLineTiming : public testing::TestWithParam<PacingCase> {};

TEST_P(PacedLineTiming, RepliesInOrderNoEarlierThanTheLineAllows) {
  const PacingCase& c = GetParam();
  PtyLine pty;
  ASSERT_TRUE(pty_line_open(pty));
  SimPager pager;
  sim_reset(pager, false);
  std::string error;
  ASSERT_TRUE(sim_add_faults(pager, c.faults, error)) << error;
  Times times;
  PacedLine line(pager, pty.master, c.pace);
  line.watcher = &times;

  const uint8_t sent[] = {0x10, 0x11, 0x12};
  ASSERT_EQ(write(pty.slave, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
  serve_until_sent(line, times, 2 * sizeof sent);  // each byte answered twice
  ASSERT_EQ(times.sent_ns.size(), 2 * sizeof sent);
  EXPECT_EQ(read_programmer_side(pty.slave, 2 * sizeof sent), times.sent_bytes);

  for (size_t i = 1; i < times.arrived_ns.size(); ++i)
    EXPECT_GE(times.arrived_ns[i] - times.arrived_ns[i - 1], c.pace ? LINE_BYTE_NS : 0) << "byte " << i;
  // A write may come late, so the next one may follow it closer: each reply
  // is held to its own earliest time, counted from the first byte read.
  for (size_t i = 0; i < times.sent_ns.size(); ++i)
    EXPECT_GE(times.sent_ns[i] - times.read_ns[0], c.first_after_ns + static_cast<int64_t>(i) * c.gap_ns)
        << "reply " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, PacedLineTiming,
    testing::Values(
        // Paced: the byte's own line time towards the pager, then the reply's.
        PacingCase{"paced", true, "*:41,twice", 2 * LINE_BYTE_NS, LINE_BYTE_NS},
        PacingCase{"paced_and_late", true, "*:41,twice,delay=5", 5000000 + 2 * LINE_BYTE_NS, LINE_BYTE_NS},
        PacingCase{"unpaced_and_late", false, "*:41,twice,delay=5", 5000000, 0}),
    [](const testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

// A reply the full line cannot take waits, and goes out after what fills the
// line once the programmer reads it. A socket pair stands in for the
// pseudo-terminal here: a full socket stays full until its peer reads, where
// a pseudo-terminal moves its master's bytes on to the slave in the
// background and takes more a moment after saying it was full.
TEST(PacedLine, AReplyWaitsWhileTheLineIsFull) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  const int pager_end = ends[0], programmer_end = ends[1];
  SimPager pager;
  sim_reset(pager, false);
  std::string error;
  ASSERT_TRUE(sim_add_faults(pager, "*:41", error)) << error;
  Times times;
  PacedLine line(pager, pager_end);
  line.watcher = &times;

  const uint8_t filler[256] = {};
  size_t filled = 0;
  for (ssize_t n; (n = write(pager_end, filler, sizeof filler)) > 0;) filled += static_cast<size_t>(n);
  ASSERT_EQ(errno, EAGAIN);
  const uint8_t byte = 0x10;
  ASSERT_EQ(write(programmer_end, &byte, 1), 1);
  for (int i = 0; i < 5; ++i) {
    paced_wait(line, line_now_ns() + 2000000);
    ASSERT_GE(paced_receive(line), 0);
    ASSERT_TRUE(paced_send(line));
  }
  EXPECT_TRUE(times.sent_ns.empty());
  EXPECT_EQ(line.replies.size(), 1u);

  EXPECT_EQ(read_programmer_side(programmer_end, filled), std::vector<uint8_t>(filled, 0));
  serve_until_sent(line, times, 1);
  EXPECT_EQ(read_programmer_side(programmer_end, 1), std::vector<uint8_t>{0x41});
  close(pager_end);
  close(programmer_end);
}

}  // namespace
