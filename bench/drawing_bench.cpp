// What kpap writes to its terminal for one key: a cursor move, a choice
// stepped, a character in the name editor, a page drawn afresh, and a
// redraw that changes nothing; in each of kpap's three colour modes.
#include <cctype>
#include <cstdio>

#include "bench/measure.h"
#include "bench/table.h"
#include "bench/kpap_run.h"
#include "platform/us_keyboard.h"

namespace {

constexpr int NEWS_RECEPTION_ROW = 11;  // a plain choice field of the first page
constexpr int VALUE_COLUMN = 55;
constexpr int NAME_START_COLUMN = 56;  // after the '[' of the customer name
constexpr char LETTER = 'X';

// Presses one key and returns what kpap wrote until it went quiet. Set-up keys go through here
// too, with the result dropped, so that their output is not counted against the next measured key.
std::string keystroke(TerminalRun& run, KeyCode key) {
  run_key(run, key);
  return run_settle(run);
}

// The bytes that do more than place, show or shape the cursor.
std::string beyond_cursor(const std::string& out) {
  std::string rest;
  // The loop header has no step of its own: a cursor sequence moves i past its final byte,
  // anything else moves it by one.
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      // The space is let through because the cursor shape sequence has one before its final byte,
      // as in "\e[2 q". The cast is needed because isdigit is undefined for a negative char.
      while (j < out.size() &&
             (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?' || out[j] == ' '))
        ++j;
      // A sequence cut off at the end of the output has no final byte, so it is not skipped and
      // its bytes count as drawing.
      if (j < out.size()) {
        std::string parameters = out.substr(i + 2, j - i - 2);
        char final = out[j];
        // "\e[5;12H" and "\e[?25l" are dropped, but "\e[?7l" stays, since h and l set other modes
        // too unless the parameter is ?25.
        if (final == 'H' || final == 'C' || final == 'q' || ((final == 'h' || final == 'l') && parameters == "?25")) {
          i = j + 1;
          continue;
        }
      }
    }
    // A sequence that is kept arrives here byte by byte: "\e[1m" adds four bytes to the rest.
    rest += out[i++];
  }
  return rest;
}

// The bytes as text a reader can see: escapes as \e, other control and non-ASCII bytes in hex.
std::string visible(const std::string& bytes, size_t limit = 160) {
  std::string text;
  // The limit counts bytes read, not characters produced; one byte can become four characters, as
  // 0x07 becomes \x07.
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // With a signed char, a UTF-8 byte such as 0xE2 would be negative and print as \xFFFFFFE2.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      text += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

// A non-empty check_failure means the screen does not show what the key should have done. The row
// then fails whatever the byte count, as a key that did nothing would otherwise meet its limit
// easily.
void bytes_row(const std::string& measure, const std::string& out, size_t limit, const std::string& check_failure) {
  std::string target = "<= " + std::to_string(limit) + " B";
  if (!check_failure.empty()) {
    table_failed(measure, target, check_failure);
    return;
  }
  TableRow row;
  row.measure = measure;
  row.figure = std::to_string(out.size()) + " B";
  row.target = target;
  row.verdict = out.size() <= limit ? VERDICT_MET : VERDICT_MISSED;
  if (out.size() <= 48) row.detail = "\"" + visible(out) + "\"";
  if (row.verdict == VERDICT_MISSED) row.why = "kpap wrote \"" + visible(out) + "\"";
  table_add(row);
}

// Judges only what beyond_cursor() leaves over, so cursor moves of any length still meet the
// target, while one stray colour sequence misses it.
void no_change_row(const std::string& measure, const std::string& out, const std::string& check_failure) {
  const std::string target = "0 B + cursor";
  if (!check_failure.empty()) {
    table_failed(measure, target, check_failure);
    return;
  }
  std::string rest = beyond_cursor(out);
  TableRow row;
  row.measure = measure;
  row.figure = std::to_string(rest.size()) + " B";
  row.target = target;
  row.verdict = rest.empty() ? VERDICT_MET : VERDICT_MISSED;
  row.detail = out.empty()
                   ? "nothing written at all"
                   : std::to_string(out.size()) + " B in all, the rest cursor placement: \"" + visible(out) + "\"";
  if (row.verdict == VERDICT_MISSED) row.why = "beyond placing the cursor kpap wrote \"" + visible(rest) + "\"";
  table_add(row);
}

// Returns an empty string on a match, which the row functions take as a pass. The text's size
// serves as a count of screen cells, so the text must be plain ASCII.
std::string expect_text(const TerminalRun& run, int column, int row, const std::string& text, const char* what) {
  if (run_text(run, column, row, static_cast<int>(text.size())) == text) return "";
  return std::string(what) + ": the screen shows \"" + run_text(run, column, row, static_cast<int>(text.size())) + "\"";
}

struct ColourRun {
  const char* kpap_colors;
  const char* name;
};
constexpr ColourRun colour_runs[] = {
    {"16", "the 16 ANSI colours"},
    {"256", "the 256-colour palette"},
    {"truecolor", "direct colour"},
};

// Each colour mode gets a kpap of its own. The keys form one session: every step relies on the
// page and cursor row the step before it left behind.
void measure_drawing(const BenchOptions& o, const ColourRun& colours) {
  table_section(std::string("Drawing cost in ") + colours.name + " (KPAP_COLORS=" + colours.kpap_colors +
                "): bytes kpap writes to its terminal for one key");
  TerminalRun run;
  if (!kpap_quiet(run, o.kpap, "", {{"KPAP_COLORS", colours.kpap_colors}})) {
    table_failed("Drawing", "each key's", "kpap did not come up on its first page");
    return;
  }
  keystroke(run, KEY_F8);  // from here the page holds the defaults
  // The second F8 is the one measured, as the first may still have values to change. Its screen
  // check is made at once, before PgDn replaces the page; the row itself is added last.
  std::string redraw = keystroke(run, KEY_F8);
  std::string redraw_check = expect_text(run, 32, 2, "Pager Settings (1)", "F8 left the first page");

  std::string down = keystroke(run, KEY_DOWN);
  int row = run_cursor_row(run);
  bytes_row("Down (to the next field)", down, 16, row == 5 ? "" : "the cursor is on row " + std::to_string(row));

  // The cursor starts on row 5, so r runs from 5 to 10 and six Downs bring it to row 11.
  for (int r = 5; r < NEWS_RECEPTION_ROW; ++r) keystroke(run, KEY_DOWN);
  // The value is read before and after Space, so the check holds whatever the default choice is.
  std::string before = run_text(run, VALUE_COLUMN, NEWS_RECEPTION_ROW, 17);
  std::string space = keystroke(run, KEY_SPACE);
  std::string after = run_text(run, VALUE_COLUMN, NEWS_RECEPTION_ROW, 17);
  bytes_row("Space on a choice field", space, 40,
            before != after ? "" : "the choice did not change: \"" + after + "\"");

  std::string page = keystroke(run, KEY_PGDN);
  bytes_row("PgDn (full redraw of the other page)", page, 2500,
            expect_text(run, 32, 2, "Pager Settings (2)", "PgDn did not show the second page"));

  keystroke(run, KEY_SPACE);  // opens the name editor on the customer name
  // The check expects the letter in the first cell of the name, so the name must start out empty
  // or be overwritten from its start.
  std::string typed = keystroke(run, main_key_code(LETTER));
  bytes_row("A character typed in the name editor", typed, 24,
            expect_text(run, NAME_START_COLUMN, 4, std::string(1, LETTER), "the letter is not in the name"));
  keystroke(run, KEY_ESC);

  no_change_row("Redraw with no change (F8 at the defaults)", redraw, redraw_check);
}

}  // namespace

void measure_drawing(const BenchOptions& o) {
  for (const ColourRun& colours : colour_runs) measure_drawing(o, colours);
}
