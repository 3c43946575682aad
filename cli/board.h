// The board a lead watches while a bench runs: made from a view of the
// stations and the run's totals alone (no I/O, no clock), fitted to the
// width of the terminal it is drawn on. No line is longer than the width,
// and no result word is ever cut: what gives way is a port's beginning, a
// step's end, an error's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/encoding.h"

struct BoardStation {
  int number = 0;         // from 1, as the operator types it
  std::string port;       // its name, "/dev/serial/by-id/usb-...-if00-port0"
  std::string step;       // "Writing options: Bank 3", "waiting for a pager", ...
  int64_t step_ms = 0;    // time spent in the step
  size_t row = 0;         // the row under way, from 1; 0 none
  int done = 0, failed = 0, retried = 0;
  // The last row's end: its result word ("done", "failed", "skipped",
  // "interrupted", ...), the row ("row 6 (capcode A 1000165, UNIT 06)"), and
  // the error that ended it, kept until the station's next row starts.
  std::string result, last_row, error;
};

struct BoardTotals {
  size_t done_this_run = 0, done_by_other_runs = 0, done_before = 0;
  size_t failed = 0, retried = 0, skipped = 0, interrupted = 0, left = 0;
  int64_t elapsed_ms = 0;
  std::vector<int64_t> done_at_ms;  // when each pager of this run was done, in order
};

struct BoardView {
  std::vector<BoardStation> stations;
  BoardTotals totals;
};

// Below this width a station gets one line of its number, its step and its
// last result only.
constexpr size_t BOARD_NARROW = 60;

// rows: the terminal's height (0: not known). A board that would not fit in
// it with a result line under each station puts each station's last result
// word on its own line instead, so that redrawing in place still works.
std::vector<std::string> board_lines(const BoardView& view, size_t width, size_t rows = 0);

// Pagers per minute over the last ten done (fewer at the start); negative
// until two are done.
double board_rate(const std::vector<int64_t>& done_at_ms);

// text shortened from its start to at most columns, "…" standing for what went.
std::string cut_start_to_columns(const std::string& text, size_t columns);
