// The renderer's bytes, played into a real terminal emulator, must show the
// screen model: every glyph, every colour, the cursor, and nothing more.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/terminal/charset.h"
#include "platform/terminal/renderer.h"

namespace {

// PC colour number -> ANSI colour index (PC 1 is blue, ANSI 1 is red).
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Owns the VTerm and frees it in the destructor. The callbacks are registered with `this`, so an
// Emulator has to stay where it was constructed.
struct Emulator {
  VTerm* vt;
  VTermScreen* screen;
  bool cursor_visible = true;
  int cursor_shape = 0;

  Emulator(int columns, int rows) {
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    // libvterm keeps the pointer to this table, so it has to outlive the constructor. One table
    // serves all emulators because the user pointer says which one a callback belongs to.
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* e = static_cast<Emulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = value->boolean;
      if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = value->number;
      return 1;
    };
    // Registered before the reset, so the cursor properties that the reset announces already reach
    // the two fields.
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }

  void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  // Takes 1-based coordinates, column first, as screen_column and screen_row do. VTermPos is
  // 0-based with the row first, hence the swap and the subtractions.
  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p;
  }
};

// Output depends on what earlier calls sent, so successive results belong in the same emulator, in
// order.
std::string render() {
  std::string out;
  render_screen(out);
  return out;
}

// The -1 for a colour that is not indexed equals no ANSI index (0 to 15) and also fails the check
// for entries from 16 up.
int colour_index(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1; }

// The PC's colours in RGB, and xterm's 256-colour palette beyond its first 16.
constexpr uint32_t pc_rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Valid for 16 to 255 only. The cube index is 16 + 36r + 6g + b: for 214, i is 198, giving r = 5,
// g = 3, b = 0, hence 0xFFAF00. The multiplication by 0x010101 copies one grey level, 8 to 238,
// into all three channels.
uint32_t xterm_palette(int index) {
  if (index >= 232) return 0x010101u * static_cast<uint32_t>(8 + 10 * (index - 232));
  auto level = [](int n) { return static_cast<uint32_t>(n == 0 ? 0 : 55 + 40 * n); };
  int i = index - 16;
  return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}
int squared_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Each channel becomes signed before the subtraction, which would otherwise wrap when b has
    // the larger value. The sum is at most 3 * 255 * 255 = 195075.
    int c = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += c * c;
  }
  return d;
}

// expect_colour reads this, not the renderer's own setting, so a test that passes a mode to
// render_setup must assign the same mode here.
ColourMode colours = ColourMode::ansi16;  // the mode the fixture renders in

// What the emulator must hold for PC colour pc: the ANSI colour, the nearest
// palette entry 16-255, or the exact RGB value.
void expect_colour(const VTermColor& got, int pc, bool foreground) {
  switch (colours) {
    case ColourMode::ansi16:
      // Bit 3 makes a foreground bright and moves it up by 8: PC 12 becomes 1 + 8 = 9. Backgrounds
      // have just the eight dark colours.
      ASSERT_EQ(colour_index(got), foreground ? pc_to_ansi[pc & 7] + (pc & 8) : pc_to_ansi[pc & 7]);
      break;
    case ColourMode::palette256: {
      ASSERT_GE(colour_index(got), 16);
      int d = squared_distance(xterm_palette(colour_index(got)), pc_rgb[pc]);
      // Asks that no entry be nearer rather than naming one index, so either of two equally near
      // entries passes. For PC 7, 170 in each channel, index 248 (168 each) has distance 12, while
      // 145 (175 each) has 75.
      for (int index = 16; index < 256; ++index) ASSERT_LE(d, squared_distance(xterm_palette(index), pc_rgb[pc])) << index;
      break;
    }
    case ColourMode::direct:
      ASSERT_TRUE(VTERM_COLOR_IS_RGB(&got));
      ASSERT_EQ(static_cast<uint32_t>(got.rgb.red << 16 | got.rgb.green << 8 | got.rgb.blue), pc_rgb[pc]);
      break;
  }
}

// Every cell of the emulator against the screen model.
void expect_screen_matches(const Emulator& e) {
  // Compares just the model's area, so the emulator may be larger. Coordinates are 1-based here,
  // and the model's array is 0-based.
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const ScreenCell& want = screen_cells[row - 1][column - 1];
      VTermScreenCell got = e.cell(column, row);
      // Converts the emulator's code point back to a CP437 byte, so glyphs are compared as the
      // model stores them.
      int byte = cp437_from_unicode(got.chars[0]);
      int want_byte = want.ch == 0 ? ' ' : want.ch;  // byte 0 shows blank, as on the PC
      int fg = want.attr & 0x0F;
      ASSERT_EQ(byte, want_byte) << "glyph at column " << column << ", row " << row;
      // A cell holds a base character followed by any combining marks. A zero here means that
      // exactly one code point landed in it.
      ASSERT_EQ(got.chars[1], 0u) << "column " << column << ", row " << row;
      ASSERT_EQ(got.width, 1);
      // A failed ASSERT in a helper returns from that helper alone. This wrapper stops the loop
      // too, so one bad cell does not produce a failure for each cell after it.
      ASSERT_NO_FATAL_FAILURE(expect_colour(got.fg, fg, true)) << "column " << column << ", row " << row;
      // Bits 4 to 6 are the background and bit 7 is ignored: attribute 0x1E means foreground 14 on
      // background 1.
      ASSERT_NO_FATAL_FAILURE(expect_colour(got.bg, (want.attr >> 4) & 7, false)) << "column " << column << ", row " << row;
    }
  }
}

// Checks that nothing but escape sequences and printable UTF-8 is in the output.
void expect_no_control_characters(const std::string& out) {
  for (size_t i = 0; i < out.size();) {
    uint8_t b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      if (out[i + 1] == '[') {
        size_t j = i + 2;
        // A byte from 0x40 to 0x7E ends the sequence. Bytes of 0x80 and up do not end it, whether
        // char is signed or not, and so reach the range check below.
        while (j < out.size() && (out[j] < 0x40 || out[j] > 0x7E)) {
          uint8_t p = static_cast<uint8_t>(out[j]);
          ASSERT_TRUE(p >= 0x20 && p <= 0x3F) << "byte " << int(p) << " inside a sequence";
          ++j;
        }
        i = j + 1;
      } else {
        i += 2;
      }
      continue;
    }
    // Decoding matters because a control character can hide in two bytes: 0xC2 0x9B gives 2 << 6 |
    // 0x1B = 0x9B, which the check below rejects.
    uint32_t cp = b;
    int len = 1;
    if (b >= 0xF0) cp = b & 0x07, len = 4;
    else if (b >= 0xE0) cp = b & 0x0F, len = 3;
    else if (b >= 0xC0) cp = b & 0x1F, len = 2;
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(out[i + k]) & 0x3F);
    ASSERT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "control character " << cp << " at " << i;
    i += static_cast<size_t>(len);
  }
}

// The screen model and the renderer's state are global, so each test starts from a reset model and
// a forced repaint. The repaint is needed because each test's emulator starts blank.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_reset();
    render_setup(TerminalKind::other, nullptr);
    render_resize(SCREEN_COLUMNS, SCREEN_ROWS);
    render_invalidate();
  }
  // Undoes what a test may have changed: the colour mode, the charset and the Esc wording. The
  // charset in the ASCII test is a local variable, so it must be replaced before another test
  // renders.
  void TearDown() override {
    colours = ColourMode::ansi16;
    render_setup(TerminalKind::other, nullptr);
    render_esc_quits(false);
  }
};

// Every byte value, and attributes in every foreground and background.
void fill_all_bytes() {
  for (int row = 0; row < SCREEN_ROWS; ++row)
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
      // The byte wraps every 256 cells. As 37 is odd, the 80 cells of a row get 80 different
      // attributes, and the mask keeps bit 7 clear. Row 1, column 0 has i = 80: byte 80, attribute
      // 2961 & 0x7F = 0x11.
      int i = row * SCREEN_COLUMNS + column;
      screen_cells[row][column] = {static_cast<uint8_t>(i), static_cast<uint8_t>((i * 37 + row) & 0x7F)};
    }
}

TEST_F(Renderer, ShowsEveryGlyphAndColourInEachColourMode) {
  for (ColourMode mode : {ColourMode::ansi16, ColourMode::palette256, ColourMode::direct}) {
    SCOPED_TRACE(static_cast<int>(mode));
    colours = mode;
    render_setup(TerminalKind::other, nullptr, mode);
    fill_all_bytes();
    Emulator e(80, 25);
    std::string out = render();
    e.feed(out);
    expect_screen_matches(e);
    expect_no_control_characters(out);
    // Incremental changes send only the half of the colour that changed.
    screen_cells[0][0].attr = static_cast<uint8_t>((screen_cells[0][0].attr & 0xF0) | ((screen_cells[0][0].attr + 1) & 0x0F));
    // The first cell goes from attribute 0x00 to 0x01. The same emulator is used, so the
    // background must survive from the first frame.
    e.feed(render());
    expect_screen_matches(e);
  }
}

TEST(ColourMode, FromTheEnvironment) {
  // The rows fix the precedence: a recognised kpap_colors wins, then colorterm if it is
  // "truecolor" or "24bit", then a term with "256color". Unrecognised words such as "lots" and
  // "yes" fall through to the next source.
  const struct {
    const char *kpap_colors, *colorterm, *term;
    ColourMode mode;
  } cases[] = {
      {nullptr, nullptr, "xterm", ColourMode::ansi16},
      {nullptr, nullptr, "xterm-256color", ColourMode::palette256},
      {nullptr, "truecolor", "xterm-256color", ColourMode::direct},
      {nullptr, "24bit", "rxvt-unicode", ColourMode::direct},
      {nullptr, "yes", "linux", ColourMode::ansi16},
      {"16", "truecolor", "xterm-256color", ColourMode::ansi16},
      {"256", nullptr, "linux", ColourMode::palette256},
      {"truecolor", nullptr, "xterm", ColourMode::direct},
      {"lots", nullptr, "tmux-256color", ColourMode::palette256},
  };
  for (const auto& c : cases)
    EXPECT_EQ(colour_mode(c.kpap_colors, c.colorterm, c.term), c.mode)
        << (c.kpap_colors ? c.kpap_colors : "-") << " " << (c.colorterm ? c.colorterm : "-") << " " << c.term;
}

TEST_F(Renderer, SecondFlushWithoutChangeWritesNothing) {
  fill_all_bytes();
  render();
  EXPECT_EQ(render(), "");
}

TEST_F(Renderer, OneChangedCellWritesAFewBytes) {
  fill_all_bytes();
  Emulator e(80, 25);
  e.feed(render());
  screen_cells[11][39] = {'X', 0x1E};
  std::string out = render();
  // The limit leaves room for a cursor move, a colour change, the glyph and the move back, but not
  // for a repaint of the row.
  EXPECT_LE(out.size(), 30u) << out;
  e.feed(out);
  expect_screen_matches(e);
  // Only the cursor move when nothing but the cursor changed.
  screen_column = 54;
  screen_row = 5;
  out = render();
  // Moving to row 5, column 54 takes ESC [ 5 ; 5 4 H, seven bytes.
  EXPECT_LE(out.size(), 8u) << out;
}

// Random edits, flushed one batch after another into the same emulator: the
// diff must never lose a cell (the last column, colour changes, skipped gaps).
TEST_F(Renderer, IncrementalFlushesKeepTheScreenExact) {
  // The fixed seed and the plain remainders give the same edits on every run, so a failing round
  // number can be reproduced.
  std::mt19937 random(7);
  Emulator e(80, 25);
  e.feed(render());
  for (int round = 0; round < 60; ++round) {
    int edits = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < edits; ++k) {
      int row = static_cast<int>(random() % SCREEN_ROWS);
      // At least a third of the edits hit the last column, where a terminal holds back the wrap
      // until the next glyph.
      int column = random() % 3 == 0 ? SCREEN_COLUMNS - 1 : static_cast<int>(random() % SCREEN_COLUMNS);
      // Two thirds of the cells get attribute 7, which leaves runs of equal colour between the
      // changes. The others take any byte, bit 7 included.
      screen_cells[row][column] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 3 ? 7 : random())};
    }
    screen_column = 1 + static_cast<int>(random() % SCREEN_COLUMNS);
    screen_row = 1 + static_cast<int>(random() % SCREEN_ROWS);
    std::string out = render();
    e.feed(out);
    expect_no_control_characters(out);
    ASSERT_NO_FATAL_FAILURE(expect_screen_matches(e)) << "round " << round;
    // Drawing cells moves the terminal's cursor, so this shows that each flush puts it back, even
    // after writing the last column.
    VTermPos p = e.cursor();
    ASSERT_EQ(p.col + 1, screen_column);
    ASSERT_EQ(p.row + 1, screen_row);
  }
}

// The cursor's row is drawn last, so a character typed at the cursor after a
// frame that also changed the rows below costs only its glyph, in every
// colour mode (a direct-colour pair of halves alone is about 30 bytes).
TEST_F(Renderer, TheColoursLeftSetAreThoseOfTheCursorsRow) {
  for (ColourMode mode : {ColourMode::ansi16, ColourMode::palette256, ColourMode::direct}) {
    SCOPED_TRACE(static_cast<int>(mode));
    colours = mode;
    render_setup(TerminalKind::other, nullptr, mode);
    Emulator e(80, 25);
    e.feed(render());
    screen_shape = 2;
    screen_column = 10;
    screen_row = 4;
    for (int column = 0; column < 20; ++column) {
      screen_cells[3][column] = {'.', 0x70};
      // Index 23 is below the cursor's row. Drawn last, it would leave 0x1F set, and the X in 0x70
      // would then need a colour sequence.
      screen_cells[23][column] = {'-', 0x1F};
    }
    e.feed(render());
    // This is the cell under the cursor at column 10. Printing there advances the terminal's
    // cursor to 11, where the model's cursor goes too, so no move is needed.
    screen_cells[3][9] = {'X', 0x70};
    screen_column = 11;
    std::string out = render();
    EXPECT_EQ(out, "X");
    e.feed(out);
    expect_screen_matches(e);
  }
}

TEST_F(Renderer, CursorShapes) {
  struct {
    int shape;
    bool visible;
    int vterm_shape;  // when visible
  } const shapes[] = {{1, true, VTERM_PROP_CURSORSHAPE_BLOCK}, {0, false, 0}, {2, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
                      {1, true, VTERM_PROP_CURSORSHAPE_BLOCK}};
  Emulator e(80, 25);
  for (const auto& s : shapes) {
    screen_shape = s.shape;
    e.feed(render());
    EXPECT_EQ(e.cursor_visible, s.visible) << "shape " << s.shape;
    if (s.visible) {
      EXPECT_EQ(e.cursor_shape, s.vterm_shape) << "shape " << s.shape;
    }
  }
}

// Unwritten cells hold 0 and read as spaces, and trailing spaces are dropped. The cast to char
// limits this to rows of ASCII text.
std::string emulator_row(const Emulator& e, int row, int columns) {
  std::string text;
  for (int c = 1; c <= columns; ++c) {
    uint32_t ch = e.cell(c, row).chars[0];
    text += ch ? static_cast<char>(ch) : ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST_F(Renderer, SmallTerminalShowsTheNoticeUntilEnlarged) {
  fill_all_bytes();
  render_esc_quits(true);
  render_resize(70, 20);
  Emulator small(70, 20);
  std::string out = render();
  small.feed(out);
  std::string notice = emulator_row(small, 1, 70) + " " + emulator_row(small, 2, 70);
  EXPECT_EQ(notice, "kpap needs a terminal of 80 x 25 characters; this one is 70 x 20: enlarge the window to go on; Esc quits.");
  // An unwritten cell holds 0, not a space, so this shows that nothing was drawn under the
  // two-line notice.
  EXPECT_EQ(small.cell(1, 3).chars[0], 0u);
  EXPECT_FALSE(small.cursor_visible);
  EXPECT_EQ(render(), "");
  // Where Esc no longer quits (an editor, a message), the notice stops saying so.
  render_esc_quits(false);
  small.feed(render());
  EXPECT_EQ(emulator_row(small, 2, 70), "enlarge the window to go on.");

  render_resize(100, 30);
  Emulator large(100, 30);
  // A window keeps its old text when enlarged. Feeding the notice first makes the next render
  // prove that it overwrites those leftovers.
  large.feed(out);
  large.feed(render());
  expect_screen_matches(large);
}

// On a larger terminal the screen sits on black, whatever the theme's
// background: every cell beyond it is a black space, the last one included
// without scrolling, and later renders leave them be.
TEST_F(Renderer, CellsBeyondTheScreenAreBlackInEachColourMode) {
  for (ColourMode mode : {ColourMode::ansi16, ColourMode::palette256, ColourMode::direct}) {
    SCOPED_TRACE(static_cast<int>(mode));
    colours = mode;
    render_setup(TerminalKind::other, nullptr, mode);
    fill_all_bytes();
    render_resize(103, 31);
    Emulator e(103, 31);
    e.feed(render());
    expect_screen_matches(e);
    auto expect_outside_black = [&] {
      // Rows 1 to 25 are checked from column 81, and rows 26 to 31 from column 1.
      for (int row = 1; row <= 31; ++row)
        for (int column = row <= SCREEN_ROWS ? SCREEN_COLUMNS + 1 : 1; column <= 103; ++column) {
          VTermScreenCell got = e.cell(column, row);
          ASSERT_TRUE(got.chars[0] == ' ' || got.chars[0] == 0) << column << ", " << row;
          ASSERT_NO_FATAL_FAILURE(expect_colour(got.bg, 0, false)) << column << ", " << row;
        }
    };
    expect_outside_black();
    // The model's last cell borders the outside area both to the right and below, so a colour that
    // spilled over would show there.
    screen_cells[24][79] = {'x', 0x1F};
    std::string change = render();
    EXPECT_LT(change.size(), 100u);  // one cell, not the thousand beyond the screen
    e.feed(change);
    expect_screen_matches(e);
    expect_outside_black();
  }
}

TEST_F(Renderer, LinuxConsoleShapesTheCursorWithItsOwnSequences) {
  struct Step {
    int shape;
    const char* linux_console;
    const char* other;
  };
  const Step steps[] = {{1, "\x1b[?6c", "\x1b[2 q"}, {2, "\x1b[?2c", "\x1b[4 q"}, {0, "\x1b[?1c", "\x1b[?25l"}, {1, "\x1b[?6c", "\x1b[2 q"}};
  for (TerminalKind kind : {TerminalKind::linux_console, TerminalKind::other}) {
    render_setup(kind, nullptr);
    // Starting from shape 2 makes the first step a real change. The full frame is rendered and
    // dropped here, so the steps see only what a cursor change writes.
    screen_shape = 2;
    render();
    for (const Step& s : steps) {
      screen_shape = s.shape;
      std::string out = render();
      bool linux_console = kind == TerminalKind::linux_console;
      EXPECT_NE(out.find(linux_console ? s.linux_console : s.other), std::string::npos) << s.shape;
      // Neither kind may emit the other's sequences. Searching for a bare "c" works because no
      // cell changes between steps, so no screen text is in the output.
      EXPECT_EQ(out.find(linux_console ? " q" : "c"), std::string::npos) << s.shape;
    }
  }
}

TEST_F(Renderer, AsciiLocaleWritesOnlyPrintableAscii) {
  TerminalCharset ascii;
  charset_build(
      ascii,
      [](uint32_t cp, char* out) {
        out[0] = static_cast<char>(cp);
        return cp >= 0x20 && cp < 0x7F ? 1 : 0;
      },
      [](uint8_t) { return uint32_t{0}; });
  render_setup(TerminalKind::other, &ascii);
  fill_all_bytes();
  std::string out = render();
  Emulator e(80, 25);
  e.feed(out);
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<uint8_t>(out[i]);
    ASSERT_LT(b, 0x80) << "at " << i;
  }
  expect_no_control_characters(out);
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      uint8_t pc = screen_cells[row - 1][column - 1].ch;
      uint32_t shown = e.cell(column, row).chars[0];
      // The expected glyph comes from the built table, so this checks that the renderer follows
      // the table, not which substitutes it holds.
      ASSERT_EQ(shown ? shown : ' ', static_cast<uint32_t>(static_cast<uint8_t>(ascii.glyph[pc][0]))) << column << "," << row;
    }
}

}  // namespace
