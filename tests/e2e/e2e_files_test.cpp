// F2 and F1 of the real kpap through real files in its working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/other_user.h"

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

// text and the blanks after it to the end of the row.
std::string full_row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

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
  bool needs_device = false;  // about the character device node, which only some users may make
};

void PrintTo(const FileFailure& f, std::ostream* os) { *os << f.name; }

// A name of 54 characters typed: the message on row 20 still fits, and its
// last 42, with ".cfg", fill row 19 between "..." and the reason.
#define LONG_NAME_END "0123456789abcdefghij0123456789abcdefghij01"
#define LONG_NAME "nodir/abcdef" LONG_NAME_END

class FileFailures : public ::testing::TestWithParam<FileFailure> {};

// Beside a text file, a FIFO, a character device (made like the null device)
// and links to them: opening the FIFO would block kpap for good, opening a
// device has effects of its own, and a save must never turn either into a
// regular file. Both are refused by their type and left as they are.
TEST_P(FileFailures, ShowTheirMessageWithTheFileName) {
  const FileFailure& f = GetParam();
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  const std::string device = run.temp_dir + "/device.cfg";
  const bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (f.needs_device && !have_device) GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
  if (have_device) std::filesystem::create_symlink("device.cfg", run.temp_dir + "/devlink.cfg");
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
  if (have_device) {
    struct stat node {};
    ASSERT_EQ(lstat(device.c_str(), &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
    EXPECT_EQ(node.st_rdev, makedev(1, 3));
    EXPECT_TRUE(std::filesystem::is_symlink(run.temp_dir + "/devlink.cfg"));
  }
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
                    "link.cfg: not a regular file"},
        FileFailure{"LoadDevice", KEY_F1, "device", "Cannot open file: device.cfg!",
                    "device.cfg: not a regular file", true},
        FileFailure{"SaveOverDevice", KEY_F2, "device",
                    "Cannot create file, device.cfg. The disk might be full or write-protected!",
                    "device.cfg: not a regular file", true},
        FileFailure{"SaveThroughLinkToDevice", KEY_F2, "devlink",
                    "Cannot create file, devlink.cfg. The disk might be full or write-protected!",
                    "devlink.cfg: not a regular file", true},
        // A name too long for rows 19 and 20 loses its beginning on both, the
        // reason and the message stay whole and within the message area.
        FileFailure{"LoadALongNameFromNowhere", KEY_F1, LONG_NAME, "Cannot open file: ...r/abcdef" LONG_NAME_END ".cfg!",
                    "..." LONG_NAME_END ".cfg: No such file or directory"}),
    [](const ::testing::TestParamInfo<FileFailure>& info) { return info.param.name; });

// A settings file copied from a PC, its name in capitals, loads by the name
// typed in small letters, and a save by that name replaces it.
TEST(Files, AnUpperCaseNameFromAPcLoadsAndIsSavedOver) {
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

  // Saved by the same name, the PC's file is replaced: no second spelling appears beside it.
  ASSERT_TRUE(cursor_at(run, 54, 4));
  run_type(run, "2000\r");
  ASSERT_TRUE(value_becomes(run, 4, "0002000 (0)"));
  file_command(run, KEY_F2, "acme");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.temp_dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ACME.CFG", "x.cfg"}));
  EXPECT_EQ(hex(file_bytes(run.temp_dir + "/ACME.CFG"), 6, 2), "D0 07");  // 2000
}

}  // namespace

namespace {

// As a user who may neither read nor write the files, nor add any to the
// directory, each refusal names the file and the reason, and no file changes.
TEST(Files, PermissionDeniedNamesTheFile) {
  const std::string unavailable = other_user_unavailable(KPAP_BINARY);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TerminalRun run;
  ASSERT_TRUE(run_start(run, SETPRIV, as_other_user(KPAP_BINARY)));
  ASSERT_EQ(chmod(run.temp_dir.c_str(), 0755), 0);  // reachable for the other user, not writable
  const std::string text = "left as it was\n";
  for (const auto& [file, mode] : {std::pair{"locked.cfg", 0000}, std::pair{"readonly.cfg", 0444}}) {
    const std::string path = run.temp_dir + "/" + file;
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  }
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue...")) << run_row(run, 1);
  run_send(run, " ");
  ASSERT_TRUE(run_wait(run, [&] { return run_text(run, 32, 2, 18) == "Pager Settings (1)" && run.cursor_visible; }));

  const struct {
    KeyCode key;
    const char* typed;
    const char* message;
    const char* reason;
  } cases[] = {
      {KEY_F1, "locked", "Cannot open file: locked.cfg!", "locked.cfg: Permission denied"},
      {KEY_F2, "readonly", "Cannot create file, readonly.cfg. The disk might be full or write-protected!",
       "readonly.cfg: Permission denied"},
      {KEY_F2, "new", "Cannot create file, new.cfg. The disk might be full or write-protected!",
       "new.cfg: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    file_command(run, c.key, c.typed);
    ASSERT_TRUE(run_wait(run, [&] { return run_row(run, 20) == full_row(c.message); })) << run_row(run, 20);
    EXPECT_EQ(run_row(run, 19), full_row(c.reason));
    run_send(run, " ");
    ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  }
  run_key(run, KEY_ESC);
  ASSERT_TRUE(run_wait_exit(run));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.temp_dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"locked.cfg", "readonly.cfg"}));
  for (const char* file : {"locked.cfg", "readonly.cfg"}) {
    std::vector<uint8_t> bytes = file_bytes(run.temp_dir + "/" + file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text) << file;
  }
}

}  // namespace

namespace {

// A name longer than the 32 columns after the prompt: its last 32 typed
// characters stay on row 21, Backspace erases visibly, the help bar below
// is never written over, and the file gets the name as typed.
TEST(Files, ALongNameIsEditedInPlaceOnTheRowOfThePrompt) {
  TerminalRun run;
  ASSERT_TRUE(kpap_start(run));
  const std::vector<std::string> help_bars = {run_row(run, 22), run_row(run, 23), run_row(run, 24), run_row(run, 25)};
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += static_cast<char>('a' + i % 26);
  const std::string prompt = "<Save Config> - Enter filename (without ext.): ";

  run_key(run, KEY_F2);
  ASSERT_TRUE(run_wait_text(run, 1, 21, prompt + "*.CFG"));
  run_type(run, typed);
  ASSERT_TRUE(run_wait(run, [&] { return run_row(run, 21) == prompt + typed.substr(8) + " "; })) << run_row(run, 21);
  EXPECT_EQ(run_cursor_column(run), 80);
  EXPECT_EQ(run_cursor_row(run), 21);
  run_type(run, std::string(10, '\x7f'));
  ASSERT_TRUE(run_wait(run, [&] { return run_row(run, 21) == prompt + typed.substr(0, 30) + "   "; }))
      << run_row(run, 21);
  EXPECT_TRUE(cursor_at(run, 78, 21));
  EXPECT_EQ((std::vector<std::string>{run_row(run, 22), run_row(run, 23), run_row(run, 24), run_row(run, 25)}),
            help_bars);

  run_type(run, "\r");
  ASSERT_TRUE(run_wait(run, [&] { return message_area_blank(run); }));
  EXPECT_EQ(file_bytes(run.temp_dir + "/" + typed.substr(0, 30) + ".cfg").size(), 203u);
  EXPECT_EQ(run_beeps(run), 0);
}

}  // namespace
