#include <cstring>
#include <string>
#include <vector>

#include "app/pages.h"
#include "app/messages.h"
#include "link/link.h"
#include "link/observer.h"
#include "tests/support/fixture.h"
#include "tests/support/key_script.h"

namespace {

using Messages = ProgramTest;

// One message row is 76 columns wide, so this is a row that has been fully blanked.
const std::string blank76(76, ' ');

// A page under the message area, with marks in columns 77 to 80 that no message may touch.
void page_with_marks() {
  // The page is drawn first, because the marks must lie on top of it.
  draw_page_1(screens, 54, 4);
  for (int row = 19; row <= 21; ++row) {
    con_goto(77, row);
    con_print("||||");
  }
}

// Reads back four cells from column 77 on each message row; a message blanked or printed over 80
// columns instead of 76 would fail here.
void expect_marks_kept() {
  for (int row = 19; row <= 21; ++row) EXPECT_EQ(virt_text_at(77, row, 4), "||||") << row;
}

TEST_F(Messages, ResultShowsItsTextBeepsAndWaitsForOneKey) {
  struct Case {
    int code;
    const char* name;
    std::string text;
  };
  // The name goes into the text only where the message has a place for it. The name "%s%n.cfg"
  // must appear literally, so it may not be used as a format itself. The last four codes have no
  // text of their own and share one fallback.
  const Case cases[] = {
      {0, "", "The pager replies 'OK'. No error found."},
      {2, "", "Ctrl-B pressed, function terminated !"},
      {5, "", "The pager is not in service mode. Please put it into service mode and retry!"},
      {12, "", "Time out on receiving NAK, lost communication from device!"},
      {14, "abc.cfg", "Cannot open file: abc.cfg!"},
      {17, "", "8031 cannot receive data from PC!"},
      {23, "", "Frame values of all addresses must be the same!"},
      {25, "", "Error in serial communication!"},
      {26, "x.cfg", "Cannot create file, x.cfg. The disk might be full or write-protected!"},
      {29, "%s%n.cfg", "The config file, %s%n.cfg, is not compatible with this address programmer!"},
      {15, "", "Unknown error."},
      {21, "", "Unknown error."},
      {-1, "", "Unknown error."},
      {999, "", "Unknown error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    reset_program_state();
    page_with_marks();
    // One key left over proves that the wait takes a single key and does not empty the queue.
    virt_keys({KEY_F3, KEY_F4});  // the first dismisses the message, the second stays
    show_result(static_cast<ResultCode>(c.code), c.name);
    EXPECT_EQ(virt_keys_waiting(), 1u);
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_EQ(virt_text_at(1, 19, 76), blank76);
    // The padding subtracts the text's length from 76, so a text in the table may not be longer
    // than the row.
    EXPECT_EQ(virt_text_at(1, 20, 76), c.text + std::string(76 - c.text.size(), ' '));
    EXPECT_EQ(virt_text_at(1, 21, 76), "Press any key to continue..." + std::string(48, ' '));
    expect_marks_kept();
    // The attribute changes just under the text. The service mode message of code 5 is exactly 76
    // characters, so for it column 76 has attribute 15 as well; shorter texts leave 7 there.
    for (int column = 1; column <= static_cast<int>(c.text.size()); ++column)
      ASSERT_EQ(virt_attr(column, 20), 15) << column;
    // The blanking and the second line keep the cells' attribute.
    EXPECT_EQ(virt_attr(77 - 1, 20), c.text.size() == 76 ? 15 : 7);
    EXPECT_EQ(virt_attr(1, 21), 7);
    EXPECT_EQ(virt_attr(1, 19), 7);
  }
}

// A file name as long as the prompt takes: the message keeps its own words
// and the name's end on row 20; the help bar below is never written.
TEST_F(Messages, ALongFileNameIsCutToTheMessageRow) {
  // The name has 80 characters, more than a whole message row. For the incompatible file the fixed
  // words take 17 and 49 columns, which leaves 10: three dots and the last seven characters,
  // "ail.cfg".
  const std::string name = std::string(72, 'n') + "tail.cfg";
  const struct {
    ResultCode code;
    const char *before, *after;
  } cases[] = {
      {ResultCode::cannot_open, "Cannot open file: ...", "tail.cfg!"},
      {ResultCode::cannot_create, "Cannot create file, ...", "tail.cfg. The disk might be full or write-protected!"},
      {ResultCode::incompatible, "The config file, ...", "ail.cfg, is not compatible with this address programmer!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    reset_program_state();
    page_with_marks();
    std::vector<std::string> help_bar;
    // The snapshot is taken over all 80 columns before the message is shown, so text running past
    // row 20 or 21 would be noticed.
    for (int row = 22; row <= 24; ++row) help_bar.push_back(virt_text_at(1, row, 80));
    virt_key(KEY_ENTER);
    show_result(c.code, name.c_str());
    std::string row_20 = virt_text_at(1, 20, 76);
    EXPECT_EQ(row_20.substr(0, std::strlen(c.before)), c.before);
    // Comparing the tail at 76 minus its length requires the shortened message to end exactly in
    // column 76.
    EXPECT_EQ(row_20.substr(76 - std::strlen(c.after)), c.after);
    EXPECT_EQ(virt_text_at(1, 21, 28), "Press any key to continue...");
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(virt_text_at(1, row, 80), help_bar[static_cast<size_t>(row - 22)]) << row;
    expect_marks_kept();
  }
}

// The function returns the template with its %s unfilled; the name is put in when the message is
// shown.
TEST_F(Messages, ResultTextOfEachCode) {
  EXPECT_STREQ(result_text(ResultCode::ack_nak_timeout), "Time out on receiving ACK / NAK!");
  EXPECT_STREQ(result_text(ResultCode::cannot_open), "Cannot open file: %s!");
  EXPECT_STREQ(result_text(static_cast<ResultCode>(22)), "Unknown error.");
}

// No key is queued, so VirtualHalt proves that the wait was reached, and the beep was counted
// before it.
TEST_F(Messages, CodeZeroBeepsAndWaitsLikeAnyOther) {
  EXPECT_THROW(show_result(ResultCode::ok, ""), VirtualHalt);
  EXPECT_EQ(virt_beeps(), 1);
}

TEST_F(Messages, ProgressShowsItsTextAndTheCtrlBLineAndReturnsAtOnce) {
  struct Case {
    int code;
    int bank;
    std::string text;
  };
  // The bank number appears just in the two bank texts. The last code equals 153 in its low byte,
  // so a code narrowed to eight bits would wrongly show the ESID text.
  const Case cases[] = {
      {1, 0, "Contacting pager. Please wait."},
      {3, 6, "Writing options: Bank 6"},
      {4, 0, "Resetting pager to operation mode..."},
      {5, 0, "Putting pager into service mode..."},
      {6, 7, "Reading options: Bank 7"},
      {153, 0, "Generating ESID. Please wait."},
      {2, 3, ""},
      {0x99 + 256, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    reset_program_state();
    page_with_marks();
    con_goto(1, 19);
    // Row 19 is filled first, since blanking a row that is already blank would prove nothing.
    con_print("%s", std::string(76, 'x').c_str());
    show_progress(static_cast<ProgressCode>(c.code), c.bank);
    EXPECT_EQ(virt_beeps(), 0);
    EXPECT_EQ(virt_text_at(1, 19, 76), blank76);
    EXPECT_EQ(virt_text_at(1, 20, 76), c.text + std::string(76 - c.text.size(), ' '));
    EXPECT_EQ(virt_text_at(1, 21, 76), "<Press Ctrl-B to break.>" + std::string(52, ' '));
    expect_marks_kept();
    if (!c.text.empty()) {
      EXPECT_EQ(virt_attr(1, 20), 15);
    }
  }
}

// The first progress text has 29 characters and the final message 24, so without blanking between
// them five old characters would remain.
TEST_F(Messages, AResultLeavesNothingOfTheProgressTextBeforeIt) {
  page_with_marks();
  show_progress(ProgressCode::generating_esid, 0);
  show_progress(ProgressCode::reading_bank, 5);
  virt_key(KEY_ENTER);
  show_result(ResultCode::verify_error, "");
  EXPECT_EQ(virt_text_at(1, 19, 76), blank76);
  EXPECT_EQ(virt_text_at(1, 20, 76), "Data verification error!" + std::string(52, ' '));
  EXPECT_EQ(virt_text_at(1, 21, 76), "Press any key to continue..." + std::string(48, ' '));
}

TEST_F(Messages, SerialFaultNamesTheDeviceAboveTheMessage) {
  struct Case {
    std::string fault;
    std::string row_19;
  };
  const std::string long_fault = "/dev/" + std::string(100, 'q');
  const Case cases[] = {
      {"/dev/ttyS9: No such file or directory",
       "/dev/ttyS9: No such file or directory" + std::string(76 - 37, ' ')},
      // Too long for the row: it gives up its beginning, so that the reason at its end stays.
      {long_fault, "..." + long_fault.substr(long_fault.size() - 73)},
      // Device names are outside text: bytes that would act as controls are glyphs.
      {"/dev/a\r\n\b\x07z: Busy", "/dev/a\r\n\b\x07z: Busy" + std::string(76 - 17, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    reset_program_state();
    page_with_marks();
    screen_link.serial_fault = c.fault;
    virt_key(KEY_ENTER);
    report_outcome(screen_link, ResultCode::serial_error);  // as an operation reports a port failure
    screens.messages.show_told(screens.session);
    EXPECT_EQ(virt_text_at(1, 19, 76), c.row_19);
    EXPECT_EQ(virt_attr(1, 19), 15);
    EXPECT_EQ(virt_text_at(1, 20, 31), "Error in serial communication! ");
    EXPECT_EQ(virt_text_at(1, 21, 28), "Press any key to continue...");
    expect_marks_kept();
    EXPECT_EQ(virt_bells(), 0);
  }
  // Another code shows no fault line.
  reset_program_state();
  screen_link.serial_fault = "/dev/ttyS9: Busy";
  virt_key(KEY_ENTER);
  report_outcome(screen_link, ResultCode::syn_timeout);
  screens.messages.show_told(screens.session);
  EXPECT_EQ(virt_text_at(1, 19, 76), blank76);
}

}  // namespace
