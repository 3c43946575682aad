// F2 and F1 of the real kpap through real files in its working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

bool cursor_at(TerminalRun& run, int column, int row) {
  return run_wait(run, [&] { return run_cursor_column(run) == column && run_cursor_row(run) == row; });
}

bool value_becomes(TerminalRun& run, int row, const std::string& text) {
  std::string padded = text + std::string(18 - text.size(), ' ');
  return run_wait(run, [&] { return run_text(run, 55, row, 18) == padded; });
}

bool message_area_blank(const TerminalRun& run) {
  for (int row = 19; row <= 21; ++row)
    if (run_row(run, row) != std::string(80, ' ')) return false;
  return true;
}

// F1 or F2, the prompt on row 21, a name typed and Enter.
void file_command(TerminalRun& run, KeyCode key, const std::string& name) {
  const std::string prompt = key == KEY_F1 ? "<Load Config> - Enter filename (without ext.): *.CFG"
                                           : "<Save Config> - Enter filename (without ext.): *.CFG";
  run_key(run, key);
  ASSERT_TRUE(run_wait_text(run, 1, 21, prompt + std::string(28, ' '))) << run_row(run, 21);
  ASSERT_TRUE(cursor_at(run, 48, 21));
  run_type(run, name + "\r");
}

std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string s;
  char b[4];
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += (s.empty() ? "" : " ") + std::string(b);
  }
  return s;
}

TEST(Files, SaveThenLoadGivesTheSettingsBack) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  run_type(run, "1119\r");
  ASSERT_TRUE(value_becomes(run, 4, "0001119 (7)"));
  run_key(run, KEY_UP);
  run_type(run, "0A\r");  // a 0x0A byte in the record, stored as 0D 0A
  ASSERT_TRUE(value_becomes(run, 14, "0A (Hex)"));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (2)"));
  run_type(run, " ");
  run_key(run, KEY_F3);
  run_type(run, "ACME PAGERS\r");
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[ACME PAGERS     ]"));
  ASSERT_TRUE(run_wait_text(run, 1, 22, "F1-Load Config"));  // the editor has ended

  // A name typed with a mistake and Backspace.
  file_command(run, KEY_F2, "benchx\x7f" "1");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  ASSERT_TRUE(cursor_at(run, 54, 4));
  std::vector<uint8_t> file = file_bytes(run.temp_dir + "/bench1.cfg");
  ASSERT_EQ(file.size(), 204u);
  EXPECT_EQ(hex(file, 0, 10), "60 07 4D 05 01 00 5F 04 00 00");
  EXPECT_EQ(std::string(file.begin() + 113, file.begin() + 129), "ACME PAGERS     ");
  EXPECT_EQ(hex(file, 147, 3), "0D 0A 00");  // the security command

  // Defaults and another capcode on screen; F1 brings the saved record back.
  run_key(run, KEY_F8);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[    VARODYNE    ]"));
  run_key(run, KEY_PGUP);
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  run_key(run, KEY_DOWN);  // from the security command round to capcode A
  ASSERT_TRUE(cursor_at(run, 54, 4));
  run_type(run, "2000\r");
  ASSERT_TRUE(value_becomes(run, 4, "0002000 (0)"));
  ASSERT_TRUE(value_becomes(run, 14, "12 (Hex)"));
  file_command(run, KEY_F1, "bench1");
  ASSERT_TRUE(value_becomes(run, 4, "0001119 (7)"));
  ASSERT_TRUE(value_becomes(run, 14, "0A (Hex)"));
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  run_key(run, KEY_PGDN);
  ASSERT_TRUE(run_wait_text(run, 55, 4, "[ACME PAGERS     ]"));
  EXPECT_EQ(run_beeps(run), 0);

  // Esc at the prompt touches no file.
  run_key(run, KEY_F2);
  ASSERT_TRUE(run_wait_text(run, 1, 21, "<Save Config>"));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.temp_dir)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"bench1.cfg"});
}

struct FileFailure {
  const char* name;
  KeyCode key;
  const char* typed;
  const char* message;
  const char* reason;  // on row 19; "" for none
};

void PrintTo(const FileFailure& f, std::ostream* os) { *os << f.name; }

class FileFailures : public ::testing::TestWithParam<FileFailure> {};

// Beside a text file, a FIFO and a link to it: opening the FIFO would block
// kpap for good, so it is refused by its type and left as it is.
TEST_P(FileFailures, ShowTheirMessageWithTheFileName) {
  const FileFailure& f = GetParam();
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  FILE* notes = std::fopen((run.temp_dir + "/notes.cfg").c_str(), "w");
  ASSERT_NE(notes, nullptr);
  std::fputs("Pager 4711: capcode 1111, sold 1996\n", notes);
  std::fclose(notes);
  ASSERT_EQ(mkfifo((run.temp_dir + "/fifo.cfg").c_str(), 0644), 0);
  std::filesystem::create_symlink("fifo.cfg", run.temp_dir + "/link.cfg");

  file_command(run, f.key, f.typed);
  std::string row20 = f.message + std::string(80 - std::string(f.message).size(), ' ');
  ASSERT_TRUE(run_wait(run, [&] { return run_row(run, 20) == row20; })) << run_row(run, 20);
  EXPECT_EQ(run_row(run, 19), f.reason + std::string(80 - std::string(f.reason).size(), ' '));
  EXPECT_EQ(run_attr(run, 1, 20), 15);
  EXPECT_EQ(run_text(run, 1, 21, 28), "Press any key to continue...");
  run_type(run, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(run_text(run, 55, 4, 11), "0001111 (7)");
  EXPECT_EQ(run_beeps(run), 1);
  EXPECT_EQ(std::filesystem::status(run.temp_dir + "/fifo.cfg").type(), std::filesystem::file_type::fifo);
  EXPECT_TRUE(std::filesystem::is_symlink(run.temp_dir + "/link.cfg"));
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileFailures,
    ::testing::Values(
        FileFailure{"LoadMissing", KEY_F1, "missing", "Cannot open file: missing.cfg!",
                    "missing.cfg: No such file or directory"},
        FileFailure{"LoadForeign", KEY_F1, "notes",
                    "The config file, notes.cfg, is not compatible with this address programmer!", ""},
        FileFailure{"SaveNowhere", KEY_F2, "nodir/x",
                    "Cannot create file, nodir/x.cfg. The disk might be full or write-protected!",
                    "nodir/x.cfg: No such file or directory"},
        FileFailure{"LoadFifo", KEY_F1, "fifo", "Cannot open file: fifo.cfg!", "fifo.cfg: not a regular file"},
        FileFailure{"LoadThroughLinkToFifo", KEY_F1, "link", "Cannot open file: link.cfg!",
                    "link.cfg: not a regular file"},
        FileFailure{"SaveThroughLinkToFifo", KEY_F2, "link",
                    "Cannot create file, link.cfg. The disk might be full or write-protected!",
                    "link.cfg: not a regular file"}),
    [](const ::testing::TestParamInfo<FileFailure>& info) { return info.param.name; });

// A settings file copied from a PC, its name in capitals, loads by the name typed in small letters.
TEST(Files, AnUpperCaseNameFromAPcLoads) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  file_command(run, KEY_F2, "x");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  std::vector<uint8_t> file = file_bytes(run.temp_dir + "/x.cfg");
  ASSERT_EQ(file.size(), 203u);
  file[6] = 0x39;  // capcode A 1081 instead of 1111: bytes 57 04 -> 39 04
  {
    FILE* out = std::fopen((run.temp_dir + "/ACME.CFG").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  file_command(run, KEY_F1, "acme");
  ASSERT_TRUE(value_becomes(run, 4, "0001081 (1)"));
  EXPECT_TRUE(message_area_blank(run));
}

}  // namespace
