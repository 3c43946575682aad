/*
 * Collects lines in one file-wide list and prints them as a fixed-width table. table_section,
 * table_add and table_failed append to the list, and nothing is written until table_print walks
 * it, first for the rows and then again for the missed verdicts. Lines therefore appear in the
 * order they were added. Printing does not empty the list, which has no lock.
 */
#include "bench/table.h"

#include <vector>

namespace {

struct Line {
  // True for a heading, which uses only title; false for a figure, which uses only row.
  bool section;
  std::string title;
  TableRow row;
};

std::vector<Line> lines;

constexpr int MEASURE_WIDTH = 46;
constexpr int FIGURE_WIDTH = 13;
constexpr int YARDSTICK_WIDTH = 15;
constexpr int TARGET_WIDTH = 15;

const char* verdict_text(Verdict v) {
  switch (v) {
    case VERDICT_MET:
      return "ok";
    case VERDICT_MISSED:
      return "OUTSIDE";
    case VERDICT_NONE:
      break;
  }
  return "";
}

}  // namespace

void table_section(const std::string& title) { lines.push_back({true, title, {}}); }

void table_add(const TableRow& row) { lines.push_back({false, "", row}); }

void table_failed(const std::string& measure, const std::string& target, const std::string& reason) {
  TableRow row;
  row.measure = measure;
  row.figure = "failed";
  row.target = target;
  row.verdict = VERDICT_MISSED;
  row.why = "not measured: " + reason;
  table_add(row);
}

void table_print(FILE* out) {
  std::fprintf(out, "%-*s %*s %*s %*s  %s\n", MEASURE_WIDTH, "Measure", FIGURE_WIDTH, "kpap", YARDSTICK_WIDTH,
               "yardstick", TARGET_WIDTH, "target", "");
  // The 12 covers what the widths leave out: three single spaces, two before the verdict and seven
  // for "OUTSIDE", so 89 + 12 = 101 dashes.
  std::fprintf(out, "%s\n",
               std::string(MEASURE_WIDTH + FIGURE_WIDTH + YARDSTICK_WIDTH + TARGET_WIDTH + 12, '-').c_str());
  for (const Line& l : lines) {
    if (l.section) {
      std::fprintf(out, "\n%s\n", l.title.c_str());
      continue;
    }
    const TableRow& r = l.row;
    // The indent of two comes out of the measure's width (2 + 44 = 46), which keeps the figures
    // under their headings.
    std::fprintf(out, "  %-*s %*s %*s %*s  %s\n", MEASURE_WIDTH - 2, r.measure.c_str(), FIGURE_WIDTH, r.figure.c_str(),
                 YARDSTICK_WIDTH, r.yardstick.c_str(), TARGET_WIDTH, r.target.c_str(), verdict_text(r.verdict));
    if (!r.detail.empty()) std::fprintf(out, "      %s\n", r.detail.c_str());
  }
  int missed = 0;
  for (const Line& l : lines)
    if (!l.section && l.row.verdict == VERDICT_MISSED) ++missed;
  std::fprintf(out, "\n");
  if (missed == 0) {
    std::fprintf(out, "Every figure is at or inside its target.\n");
    return;
  }
  std::fprintf(out, "Outside target:\n");
  for (const Line& l : lines)
    if (!l.section && l.row.verdict == VERDICT_MISSED)
      std::fprintf(out, "  %s: %s (target %s). %s\n", l.row.measure.c_str(), l.row.figure.c_str(), l.row.target.c_str(),
                   l.row.why.c_str());
}

std::string format_fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string format_us(double ns) { return format_fixed(ns / 1000.0, 1) + " us"; }

std::string format_ms(double ns) { return format_fixed(ns / 1000000.0, 1) + " ms"; }
