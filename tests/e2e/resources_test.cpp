// Long runs of the real kpap against the simulator: a thousand port changes
// with reads between them, and a hundred reads, after a warm-up round, leave
// its open files as they were and its memory growing by no amount per round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>

#include "tests/e2e/fault_support.h"

namespace {

// What a run of rounds can take in a step that does not come again: a buffer
// first needing a larger block (the terminal's pending output when the test
// reads the screen slowly on a loaded machine), a new size class of the
// allocator. A leak grows both halves of the run alike; such a step shows in
// one of them, so the half that grew less may grow by this much at most.
constexpr long STEP_KIB = 64;

// Under AddressSanitizer freed memory is held back in a quarantine that a long
// run fills page by page (each F7 opens a port, and a missing one is described
// with strings built on the heap): asked for none, only what kpap keeps counts.
std::string without_quarantine() {
  const char* outer = std::getenv("ASAN_OPTIONS");
  std::string options = outer ? std::string(outer) + ":" : "";
  return options + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

std::string capcode_shown(const TerminalRun& run) { return run_text(run, 55, 4, 11); }

// Another capcode A typed into its field, so that the next read shows when it
// is over. The entry must be over before the next key, or that key is refused.
void other_capcode(TerminalRun& run) {
  run_type(run, "1119\r");
  ASSERT_TRUE(run_wait(run, [&] { return capcode_shown(run) == "0001119 (7)" && run_attr(run, 55, 4) == 7; }));
}

// F3, and the wait until what it read is on screen.
void then_read(TerminalRun& run) {
  run_key(run, KEY_F3);
  ASSERT_TRUE(run_wait(run, [&] {
    return capcode_shown(run) == MARKED_CAPCODE && message_area_blank(run) && run_text(run, 67, 25, 10) == "COM port 1";
  })) << capcode_shown(run) << "\n" << run_row(run, 20) << "\n" << run_row(run, 25);
}

struct Usage {
  int files;
  long anonymous_kib;
};

Usage usage_of(const TerminalRun& run) { return {open_files(run.pid), anonymous_kib(run.pid)}; }

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_file(dir.file("memory"), marked_memory()));
    ASSERT_TRUE(sim_start(sim, {"--memory", dir.file("memory"), "--mode", "service"}));
    // A log of the test's own: the lines other programs append to a shared
    // one would be read, and held, by this kpap too.
    ASSERT_TRUE(kpap_start(
        run, {{"KPAP_COM1", sim.path}, {"KPAP_LOG", dir.file("log.csv")}, {"ASAN_OPTIONS", without_quarantine()}}));
  }

  // A warm-up round, then two halves of rounds, each measured at its end.
  void expect_no_growth(int rounds, const std::function<void()>& round) {
    Usage at[3]{};
    for (int r = 0; r <= rounds; ++r) {
      SCOPED_TRACE(r);
      ASSERT_NO_FATAL_FAILURE(round());
      if (r == 0 || r == rounds / 2 || r == rounds) at[r == 0 ? 0 : r == rounds ? 2 : 1] = usage_of(run);
    }
    ASSERT_GT(at[0].files, 0);
    ASSERT_GT(at[0].anonymous_kib, 0);
    EXPECT_EQ(at[1].files, at[0].files);
    EXPECT_EQ(at[2].files, at[0].files);
    // AddressSanitizer's own bookkeeping (the allocation stacks it records)
    // grows in steps of a hundred KiB and more now and then, however little
    // kpap keeps: there LeakSanitizer at the exit looks for leaks instead, and
    // the plain build's run of this test measures the growth.
#ifndef KPAP_PROGRAM_ADDRESS_SANITIZED
    long first = at[1].anonymous_kib - at[0].anonymous_kib, second = at[2].anonymous_kib - at[1].anonymous_kib;
    EXPECT_LE(std::min(first, second), STEP_KIB)
        << "KiB " << at[0].anonymous_kib << ", " << at[1].anonymous_kib << ", " << at[2].anonymous_kib;
#endif
    run_key(run, KEY_ESC);
    ASSERT_TRUE(run_wait_exit(run));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  }

  TempDir dir;
  PagerSim sim;
  TerminalRun run;
};

// A hundred changes of port, in batches the keyboard queue holds, each batch
// ending with a change of page that shows when the batch is done.
void hundred_port_changes(TerminalRun& run) {
  std::string batch;
  for (int i = 0; i < 25; ++i) batch += xterm_key(KEY_F7);
  batch += xterm_key(KEY_PGDN);
  for (int i = 1; i <= 4; ++i) {
    run_send(run, batch);
    std::string title = i % 2 ? "Pager Settings (2)" : "Pager Settings (1)";
    ASSERT_TRUE(run_wait_text(run, 32, 2, title)) << run_row(run, 25);
  }
}

TEST_F(Resources, AThousandPortChangesWithReads) {
  expect_no_growth(10, [&] {
    ASSERT_NO_FATAL_FAILURE(other_capcode(run));
    ASSERT_NO_FATAL_FAILURE(hundred_port_changes(run));
    ASSERT_NO_FATAL_FAILURE(then_read(run));
  });
}

TEST_F(Resources, AHundredReads) {
  expect_no_growth(100, [&] {
    ASSERT_NO_FATAL_FAILURE(other_capcode(run));
    ASSERT_NO_FATAL_FAILURE(then_read(run));
  });
}

}  // namespace
