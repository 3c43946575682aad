// What a bench shows of its stations: one line per station and a total line,
// made from the stations' states alone (no I/O here), and the output that
// puts them on standard error: a board redrawn in place on a terminal that
// can move its cursor, one line per event anywhere else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/station_view.h"


// The step a station is at as one JSON object on a line of its own:
// {"type": "step", "station": 2, "port": "...", "row": 3, "step": "..."} (row 0: none).
std::string step_json(const StationView& station, size_t row);

// The line one event makes where nothing is redrawn ("station 2 (/dev/ttyUSB1): row 3 ...: Writing options").
std::string event_line(const StationView& station);

class BoardOutput {
 public:
  // live: redraw the board in place (standard error is a terminal that is not dumb).
  BoardOutput(std::FILE* out, bool live) : out_(out), live_(live) {}
  bool live() const { return live_; }
  // A line that stays: above the board when it is shown, else as it is.
  void message(const std::string& line);
  // The board as it is now (live), or nothing (events go by event_line).
  void show(const std::vector<std::string>& lines);
  // Takes the board off the terminal, before the program's last words.
  void clear();

 private:
  void erase();
  std::FILE* out_;
  bool live_;
  std::vector<std::string> shown_;
};
