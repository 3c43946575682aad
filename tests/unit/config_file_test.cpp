/*
 * Saves the settings record to .cfg files and loads it back, with keys queued for the file-name
 * prompt and the screen, the record and the directory compared afterwards. Many tests go through
 * run, which plays one load or save; some call file_save or the prompt directly. The fixture makes
 * a temporary directory the current one, so relative names land there. Failures come from the
 * global file_fault, which fails the nth operation of a kind, and races from the global
 * file_step_hook, called before a file step; the fixture resets both around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main_loop.h"
#include "app/pages.h"
#include "app/file_commands.h"
#include "tests/support/program_state.h"
#include "editors/file_name_prompt.h"
#include "platform/files.h"
#include "platform/posix/file_ops.h"
#include "settings/pager_settings.h"
#include "tests/support/fixture.h"
#include "tests/support/key_script.h"
#include "tests/support/observe.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// F1 and F2 on the screens' record.
void load_screens() { load_config(settings); }
// Both commands take no argument so that one function pointer type holds either;
// RowNineteenNamesTheFileAndTheReason also compares that pointer to choose the expected message.
void save_screens() { save_config(settings); }


// A config file starts with these four bytes, and the record follows at offset 4.
const Bytes signature = {0x60, 0x07, 0x4D, 0x05};

// A file that is missing gives an empty vector, the same as an empty file, so tests that care
// which it was also look at entries.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening the stream truncates, so the file holds exactly these bytes. They go in untranslated: a
// 0x0A is not turned into 0x0D 0x0A here as a save would do.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes a by value, so the caller's own vector, often the constant signature, is left unchanged.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Names of whatever kind directly in dir: a subdirectory counts as one name and is not entered.
// Comparing the whole set is what shows that no temporary file was left behind.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The count includes the descriptor that reading the directory itself needs, so a single result
// means little; compare two of them to find a leak.
int open_descriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// For a string of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// whole string is erased and the result is "".
std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Runs F1 or F2 with name typed at the prompt; the message it showed, "" for none.
std::string run(void (*command)(), const std::string& name) {
  // The key queue must be empty here, and name shorter than FILENAME_CHARS: at that length the
  // prompt ends by itself and the Enter would be left over to be taken by something else.
  type_ahead(name.c_str());
  virt_keys({KEY_ENTER, KEY_F10});  // F10 dismisses a message, if one comes
  command();
  // A message waits for a key and so uses up the F10; an empty queue therefore means that one was
  // shown. Its text is still on row 20 after it has been dismissed.
  if (virt_keys_waiting() == 0) return trimmed(virt_row(20));
  // No message came, so the F10 is still queued. It is taken out here, or the next command would
  // read it as its first key.
  key_read();
  return "";
}

// These helpers give the expected text of row 20; file is the name with its .cfg, as the command
// shows it.
std::string cannot_open(const std::string& file) { return "Cannot open file: " + file + "!"; }
std::string cannot_create(const std::string& file) {
  return "Cannot create file, " + file + ". The disk might be full or write-protected!";
}
std::string incompatible(const std::string& file) {
  return "The config file, " + file + ", is not compatible with this address programmer!";
}

// Each test runs in a fresh empty directory.
class ConfigFileTest : public ProgramTest {
 protected:
  // The base set-up runs first, then the fault is cleared so that nothing set earlier can fail an
  // operation of this test. The old working directory has to be read before chdir, as TearDown
  // returns to it.
  void SetUp() override {
    ProgramTest::SetUp();
    file_fault = {};
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    // A writable array and not a string literal, because mkdtemp puts the name it chose in place
    // of the X characters.
    char pattern[] = "/tmp/kpap-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    file_fault = {};
    // A hook left set by a test that ended early would otherwise run during the file steps of the
    // next one.
    file_step_hook = nullptr;
    // Leave the directory before it is removed, so that the process does not go on with a working
    // directory that no longer exists.
    EXPECT_EQ(chdir(home), 0);
    fs::remove_all(dir);
    ProgramTest::TearDown();
  }
  char home[PATH_MAX];
  std::string dir;
};

// ---- Stored form ----------------------------------------------------------------

struct RoundTrip {
  // One record and the form it must have on disk: change alters the start-up record, then
  // file_size and the bytes from offset at are compared with the saved file.
  const char* what;
  void (*change)();
  size_t file_size;
  size_t at;        // where expect begins in the file
  Bytes expect;
};

// The plain file is 203 bytes: 4 of signature and SETTINGS_BYTES, 199, of record. Each 0x0A in the
// record adds one byte, so a single one gives 204 and a record of nothing else gives 4 + 2 * 199 =
// 402. A 0x0D or 0x1A is stored as it is. Offsets in the at column are written as 4 plus the
// position in the record.
const RoundTrip round_trips[] = {
    {"start-up record", [] {}, 203, 0, {0x60, 0x07, 0x4D, 0x05, 0x01, 0x00, 0x57, 0x04, 0x00, 0x00}},
    {"0x0A stored as 0x0D 0x0A", [] { settings.security_command = 0x0A; }, 204, 4 + 143, {0x0D, 0x0A, 0x00}},
    {"0x0D alone", [] { settings.security_command = 0x0D; }, 203, 4 + 143, {0x0D, 0x00}},
    {"0x1A", [] { settings.customer_name[0] = 0x1A; }, 203, 4 + 109, {0x1A, ' '}},
    {"0x0D then 0x0A",
     [] {
       // The record holds 0x0D 0x0A, and the file 0x0D 0x0D 0x0A, because just the 0x0A is
       // expanded. Reading must join the second 0x0D with the 0x0A and keep the first, or the pair
       // would come back as one byte.
       settings.user_name[3] = 0x0D;
       settings.user_name[4] = 0x0A;
     },
     204, 4 + 126 + 3, {0x0D, 0x0D, 0x0A, 'T'}},
    {"0x0D as the last byte", [] { settings.spare_byte = 0x0D; }, 203, 202, {0x0D}},
    {"0x0A as the last byte", [] { settings.spare_byte = 0x0A; }, 204, 202, {0x0D, 0x0A}},
    {"every byte 0x0A",
     [] {
       // The largest growth possible: the file must hold twice the record's length, while the
       // signature is not translated.
       Bytes b(SETTINGS_BYTES, 0x0A);
       settings_from_bytes(settings, b.data());
     },
     4 + 2 * SETTINGS_BYTES, 0, {0x60, 0x07, 0x4D, 0x05, 0x0D, 0x0A, 0x0D, 0x0A}},
};

TEST_F(ConfigFileTest, RecordsRoundTripByteExact) {
  for (const RoundTrip& c : round_trips) {
    SCOPED_TRACE(c.what);
    // Every case starts from the start-up record, so the change of the case before does not add to
    // its file size.
    reset_program_state();
    c.change();
    const Bytes saved = record_bytes();
    ASSERT_EQ(run(save_screens, "rt"), "");
    const Bytes file = file_bytes("rt.cfg");
    ASSERT_EQ(file.size(), c.file_size);
    EXPECT_EQ(Bytes(file.begin() + c.at, file.begin() + c.at + c.expect.size()), c.expect);

    // Wipe the record before the load; otherwise a load that did nothing would still compare equal
    // to saved.
    settings = PagerSettings{};
    ASSERT_EQ(run(load_screens, "rt"), "");
    EXPECT_EQ(record_bytes(), saved);
  }
}

TEST_F(ConfigFileTest, LongerFileLoadsAndItsTailIsIgnored) {
  settings.capcode_a = 4242;
  const Bytes saved = record_bytes();
  // Writing the record raw equals its stored form as long as it has no 0x0A. The start-up record
  // has none, its file being 203 bytes, and 4242 is 0x1092, which adds none. The 0x0D 0x0A in the
  // tail lies beyond the last byte of the record.
  write_file("long.cfg", concat(concat(signature, saved), {'t', 'a', 'i', 'l', 0x0D, 0x0A}));
  reset_program_state();
  EXPECT_EQ(run(load_screens, "long"), "");
  EXPECT_EQ(record_bytes(), saved);
}

// The extension is added even when the name already has a dot: MiXed.Old becomes MiXed.Old.cfg and
// does not have its Old replaced.
TEST_F(ConfigFileTest, NameIsUsedAsTypedWithPathAndCase) {
  fs::create_directory("Sub");
  settings.capcode_b = 777;
  EXPECT_EQ(run(save_screens, "Sub/MiXed.Old"), "");
  EXPECT_EQ(entries("Sub"), std::set<std::string>{"MiXed.Old.cfg"});
  reset_program_state();
  EXPECT_EQ(run(load_screens, "Sub/MiXed.Old"), "");
  EXPECT_EQ(settings.capcode_b, 777);
}

TEST_F(ConfigFileTest, KeyLoopSavesWithF2AndShowsALoadFromF1AtOnce) {
  settings.capcode_a = 4444;
  virt_key(KEY_F2);
  type_ahead("loop");
  // The Enter ends the prompt and the Esc ends main_loop; without the Esc the loop would go on
  // waiting for keys.
  virt_keys({KEY_ENTER, KEY_ESC});
  main_loop(screens);
  const Bytes saved = record_bytes();

  reset_program_state();
  virt_key(KEY_F1);
  type_ahead("loop");
  virt_keys({KEY_ENTER, KEY_ESC});
  main_loop(screens);
  EXPECT_EQ(record_bytes(), saved);
  // The screen is read without another key that could redraw it, so the load itself must have
  // brought the field up to date. The number is padded to seven digits.
  EXPECT_EQ(virt_text_at(55, 4, 11), "0004444 (4)");
}

// ---- Refused loads ----------------------------------------------------------------

struct RefusedLoad {
  // A file, or none, that a load must turn down; code picks the expected message, 14 for the one
  // about opening and any other value for the one about compatibility.
  const char* what;
  Bytes contents;  // empty with no_file: there is no file
  bool no_file;
  int code;
};

TEST_F(ConfigFileTest, RefusedLoadsLeaveTheSettingsUnchanged) {
  const Bytes start = record_bytes();
  const Bytes text = {'c', 'a', 'p', 'c', 'o', 'd', 'e', '=', '1', '1', '1', '1', '\n'};
  const RefusedLoad cases[] = {
      {"missing file", {}, true, 14},
      {"text file", text, false, 29},
      {"empty file", {}, false, 29},
      {"part of the signature", {0x60, 0x07, 0x4D}, false, 29},
      {"signature then 96 bytes", concat(signature, Bytes(96, 0x55)), false, 29},
      {"one byte short", concat(signature, Bytes(SETTINGS_BYTES - 1, 0x55)), false, 29},
      // 203 bytes, but a 0x0D 0x0A pair in it makes the record one byte short.
      {"short after translation", concat(concat(signature, {0x0D, 0x0A}), Bytes(SETTINGS_BYTES - 2, 0x55)), false,
       29},
  };
  for (const RefusedLoad& c : cases) {
    SCOPED_TRACE(c.what);
    // The missing-file case needs the name to be absent, and the others must not find the bytes of
    // the case before.
    fs::remove("in.cfg");
    if (!c.no_file) write_file("in.cfg", c.contents);
    const std::string message = run(load_screens, "in");
    EXPECT_EQ(message, c.code == 14 ? cannot_open("in.cfg") : incompatible("in.cfg"));
    // Checked after every refusal: a load may not copy the bytes it had read before it found the
    // record too short.
    EXPECT_EQ(record_bytes(), start);
  }
}

TEST_F(ConfigFileTest, MissingDirectoryRefusesBothWays) {
  EXPECT_EQ(run(save_screens, "nodir/x"), cannot_create("nodir/x.cfg"));
  EXPECT_EQ(run(load_screens, "nodir/x"), cannot_open("nodir/x.cfg"));
  // A save does not make the missing directory on its way to failing.
  EXPECT_TRUE(entries(".").empty());
}

TEST_F(ConfigFileTest, DirectoryInTheWayIsRefusedAndKept) {
  fs::create_directory("d.cfg");
  EXPECT_EQ(run(save_screens, "d"), cannot_create("d.cfg"));
  EXPECT_EQ(run(load_screens, "d"), cannot_open("d.cfg"));
  EXPECT_TRUE(fs::is_directory("d.cfg"));
  EXPECT_EQ(entries("."), std::set<std::string>{"d.cfg"});
}

TEST_F(ConfigFileTest, NameIsShownAsText) {
  // The name has to reach the screen as an argument and not as a format string, since %n in a
  // format writes to memory and %s reads a pointer that was not passed.
  EXPECT_EQ(run(load_screens, "%s%n%x"), cannot_open("%s%n%x.cfg"));
}

// ---- Every file operation failing once -----------------------------------------

TEST_F(ConfigFileTest, SaveFailingAtAnyStepKeepsTheOldFile) {
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
    reset_program_state();
    fs::remove("keep.cfg");
    Bytes old;
    if (replacing) {
      ASSERT_EQ(run(save_screens, "keep"), "");
      // A mode unlike the usual default, so that the check at the end can tell a kept mode from a
      // newly made one.
      ASSERT_EQ(chmod("keep.cfg", 0640), 0);
      old = file_bytes("keep.cfg");
    }
    // Changed after the old file was written, so old and fresh differ and a partly replaced file
    // is noticed. 123456 is 0x1E240, which has no 0x0A byte, so fresh can be put together without
    // translation.
    settings.capcode_a = 123456;
    const Bytes fresh = concat(signature, record_bytes());
    const int descriptors = open_descriptors();
    std::set<FileStep> failed;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("failing operation " + std::to_string(n));
      // FILE_ANY counts operations of every kind. The last member is filled in with the kind that
      // failed, and nth stays above 0 if the save ended before reaching the nth operation.
      file_fault = {FILE_ANY, n, EIO, FILE_ANY};
      const std::string message = run(save_screens, "keep");
      EXPECT_EQ(open_descriptors(), descriptors);
      // If a save makes k operations, rounds 1 to k each fail one and round k + 1 comes here. The
      // fault must then be cleared, or its remaining count would run on into later file
      // operations.
      if (file_fault.nth > 0) {  // nothing left to fail: the save went through
        file_fault = {};
        EXPECT_EQ(message, "");
        EXPECT_EQ(file_bytes("keep.cfg"), fresh);
        break;
      }
      failed.insert(file_fault.failed);
      EXPECT_EQ(message, cannot_create("keep.cfg"));
      EXPECT_EQ(entries("."), replacing ? std::set<std::string>{"keep.cfg"} : std::set<std::string>{});
      // For a new name old is empty, and so is file_bytes of a missing file; the check of entries
      // above is what proves that no empty file was made.
      EXPECT_EQ(file_bytes("keep.cfg"), old);
      // Ends the loop if the faults never run out, for instance when a save retries without limit.
      ASSERT_LT(n, 50);
    }
    // The temporary file is closed after its rename, where a failure loses nothing.
    const std::set<FileStep> must_fail = {FILE_LSTAT, FILE_CREATE, FILE_LOCK, FILE_WRITE, FILE_FSYNC, FILE_RENAME};
    // std::includes needs sorted ranges, which std::set gives. Further kinds of step may have
    // failed too; this asks just that none of the listed ones went untested.
    EXPECT_TRUE(std::includes(failed.begin(), failed.end(), must_fail.begin(), must_fail.end()));
    if (replacing) {
      // These steps have to show up when there is an old file; a new name is not held to them.
      EXPECT_TRUE(failed.count(FILE_OPEN) && failed.count(FILE_FSTAT) && failed.count(FILE_CHMOD) &&
                  failed.count(FILE_CLOSE));
      struct stat info;
      ASSERT_EQ(stat("keep.cfg", &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
  }
}

TEST_F(ConfigFileTest, LoadFailingAtAnyStepNeverHalfLoads) {
  settings.capcode_a = 654321;
  const Bytes saved = record_bytes();
  ASSERT_EQ(run(save_screens, "whole"), "");
  reset_program_state();
  const Bytes start = record_bytes();
  std::set<FileStep> failed;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    // A round in which the close fails still loads the whole record, so the start values are put
    // back before each round; without that the next refused load would compare against the loaded
    // ones.
    settings_from_bytes(settings, start.data());
    file_fault = {FILE_ANY, n, EIO, FILE_ANY};
    const std::string message = run(load_screens, "whole");
    if (file_fault.nth > 0) {
      file_fault = {};
      EXPECT_EQ(message, "");
      EXPECT_EQ(record_bytes(), saved);
      break;
    }
    failed.insert(file_fault.failed);
    if (file_fault.failed == FILE_CLOSE) {  // the whole record had come
      EXPECT_EQ(message, "");
      EXPECT_EQ(record_bytes(), saved);
    } else {
      // A read that fails is reported as a file that cannot be opened and not as an incompatible
      // one, even though fewer bytes came than the record needs.
      EXPECT_EQ(message, cannot_open("whole.cfg"));
      EXPECT_EQ(record_bytes(), start);
    }
    ASSERT_LT(n, 50);
  }
  EXPECT_TRUE(failed.count(FILE_STAT) && failed.count(FILE_OPEN) && failed.count(FILE_FSTAT) && failed.count(FILE_READ));
}

TEST_F(ConfigFileTest, UnwritableDirectoryRewritesAnExistingFileInPlace) {
  ASSERT_EQ(run(save_screens, "fixed"), "");
  ASSERT_EQ(chmod("fixed.cfg", 0604), 0);
  struct stat before;
  ASSERT_EQ(stat("fixed.cfg", &before), 0);
  settings.security_command = 0x0A;  // one byte longer than the file it replaces
  settings.user_name[0] = '!';
  const Bytes fresh = record_bytes();

  // The temporary file cannot be made, as in a directory without write permission. The fault is
  // used rather than chmod, because root may write to such a directory anyway.
  file_fault = {FILE_CREATE, 1, EACCES, FILE_ANY};
  EXPECT_EQ(run(save_screens, "fixed"), "");
  EXPECT_EQ(file_bytes("fixed.cfg").size(), 204u);
  struct stat after;
  ASSERT_EQ(stat("fixed.cfg", &after), 0);
  // A rename would put a new inode under the name; the same inode shows that the existing file
  // itself was written.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  reset_program_state();
  ASSERT_EQ(run(load_screens, "fixed"), "");
  EXPECT_EQ(record_bytes(), fresh);

  // A new file there cannot be made at all.
  file_fault = {FILE_CREATE, 1, EACCES, FILE_ANY};
  EXPECT_EQ(run(save_screens, "other"), cannot_create("other.cfg"));
  EXPECT_EQ(entries("."), std::set<std::string>{"fixed.cfg"});
}

// Rewritten in place over a longer file, the file is exactly the new bytes: no tail of the old one stays.
TEST_F(ConfigFileTest, ARewriteInPlaceOverALongerFileLeavesOnlyTheNewBytes) {
  write_file("long.cfg", Bytes(300, 0x55));
  const Bytes fresh(203, 0x33);
  file_fault = {FILE_CREATE, 1, EACCES, FILE_ANY};
  // Called directly with plain bytes, so the lengths are exact: 203 new ones over 300 old ones.
  // Without a cut to length the last 97 old bytes would remain.
  PlatformResult saved = file_save("long.cfg", fresh.data(), fresh.size(), FileNames::as_given);
  EXPECT_TRUE(saved.ok()) << saved.text;
  EXPECT_EQ(file_fault.failed, FILE_CREATE);  // the in-place path was taken
  EXPECT_EQ(file_bytes("long.cfg"), fresh);
}

// ---- Symbolic links ---------------------------------------------------------------

TEST_F(ConfigFileTest, SymbolicLinksStayLinks) {
  fs::create_directories("a");
  fs::create_directories("b");
  write_file("b/real.cfg", {'o', 'l', 'd'});
  fs::create_symlink("../b/real.cfg", "a/link.cfg");  // relative to the link's directory
  fs::create_symlink("a/link.cfg", "chain.cfg");
  // The target does not exist yet, so a save through this link has to create b/made.cfg and not
  // replace the link.
  fs::create_symlink("b/made.cfg", "dangling.cfg");

  const struct {
    const char* name;
    const char* link;
    const char* target;
  } cases[] = {
      {"a/link", "a/link.cfg", "b/real.cfg"},
      {"chain", "chain.cfg", "b/real.cfg"},
      {"dangling", "dangling.cfg", "b/made.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case bytes of its own. The first two cases write the same file, b/real.cfg, and
    // the second could otherwise pass on what the first had saved.
    ++settings.capcode_a;
    const Bytes fresh = concat(signature, record_bytes());
    EXPECT_EQ(run(save_screens, c.name), "");
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(file_bytes(c.target), fresh);
  }
  EXPECT_EQ(fs::read_symlink("a/link.cfg"), "../b/real.cfg");
  EXPECT_EQ(entries("a"), std::set<std::string>{"link.cfg"});
  // A temporary file left beside a target or beside a link would show in these two sets.
  EXPECT_EQ(entries("b"), (std::set<std::string>{"made.cfg", "real.cfg"}));

  // A link to itself can never be resolved; the save must give up with a message rather than
  // follow it for ever or replace it.
  fs::create_symlink("loop.cfg", "loop.cfg");
  EXPECT_EQ(run(save_screens, "loop"), cannot_create("loop.cfg"));
  EXPECT_TRUE(fs::is_symlink("loop.cfg"));
}

// ---- Only regular files ------------------------------------------------------------

// Nothing but a regular file is opened: a FIFO would block the open or the
// read for ever, a device has effects of its own. Either is refused by its
// type, directly or through a link, and is left as it was.
TEST_F(ConfigFileTest, AnythingButARegularFileIsRefusedUnopened) {
  ASSERT_EQ(mkfifo("fifo.cfg", 0644), 0);
  fs::create_symlink("fifo.cfg", "to-fifo.cfg");
  fs::create_directory("dir.cfg");
  // Where the node cannot be made, its case and its last check are left out and the rest of the
  // test still runs.
  const bool device = mknod("null.cfg", S_IFCHR | 0666, makedev(1, 3)) == 0;  // only as root
  struct Case {
    const char* name;
    const char* file;
  };
  std::vector<Case> cases = {{"fifo", "fifo.cfg"}, {"to-fifo", "to-fifo.cfg"}, {"dir", "dir.cfg"}};
  if (device) cases.push_back({"null", "null.cfg"});
  // Taken once everything is in place, so each refused save can be checked for a leftover
  // temporary file or a changed name.
  const std::set<std::string> present = entries(".");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes start = record_bytes();
    EXPECT_EQ(run(load_screens, c.name), cannot_open(c.file));
    EXPECT_EQ(trimmed(virt_row(19)), std::string(c.file) + ": not a regular file");
    EXPECT_EQ(record_bytes(), start);
    EXPECT_EQ(run(save_screens, c.name), cannot_create(c.file));
    EXPECT_EQ(trimmed(virt_row(19)), std::string(c.file) + ": not a regular file");
    EXPECT_EQ(entries("."), present);
  }
  EXPECT_EQ(fs::status("fifo.cfg").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink("to-fifo.cfg"));
  if (device) {
    EXPECT_EQ(fs::status("null.cfg").type(), fs::file_type::character);
  }
}

// The name may be given to something else between the look at it and the
// open, or before the rename: what the open found is looked at again, and
// the rename never replaces anything but a regular file.
FileStep swap_at = FILE_ANY;
void swap_for_fifo(FileStep step) {
  if (step != swap_at) return;
  // Disarmed before the swap, so a later step of the same kind does not swap again. Each case has
  // to set swap_at anew.
  swap_at = FILE_ANY;
  fs::remove("swap.cfg");
  mkfifo("swap.cfg", 0644);
}

TEST_F(ConfigFileTest, AFileSwappedForAFifoMeanwhileIsNotTouched) {
  const struct {
    const char* what;
    void (*command)();
    FileStep step;  // the FIFO comes just before this one
    std::string message;
  } cases[] = {
      {"load, before the open", load_screens, FILE_OPEN, cannot_open("swap.cfg")},
      {"save, before the open", save_screens, FILE_OPEN, cannot_create("swap.cfg")},
      {"save, before the sync", save_screens, FILE_FSYNC, cannot_create("swap.cfg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("swap.cfg");
    write_file("swap.cfg", concat(signature, record_bytes()));
    swap_at = c.step;
    file_step_hook = swap_for_fifo;
    EXPECT_EQ(run(c.command, "swap"), c.message);
    file_step_hook = nullptr;
    EXPECT_EQ(fs::status("swap.cfg").type(), fs::file_type::fifo);
    // The save that gave up has also removed its temporary file.
    EXPECT_EQ(entries("."), std::set<std::string>{"swap.cfg"});
  }
}

// ---- The reason on row 19 ---------------------------------------------------------

TEST_F(ConfigFileTest, RowNineteenNamesTheFileAndTheReason) {
  write_file("there.cfg", concat(signature, record_bytes()));
  // An empty fault fails nothing, so the first two reasons come from the file system itself; the
  // others come from the error number put into the fault. Both "new" cases fail after the
  // temporary file has been made, and the last check of entries shows that it went again.
  const struct {
    const char* what;
    void (*command)();
    const char* name;
    FileFault fault;
    const char* reason;
  } cases[] = {
      {"missing", load_screens, "gone", {}, "gone.cfg: No such file or directory"},
      {"no directory", save_screens, "nodir/x", {}, "nodir/x.cfg: No such file or directory"},
      {"unreadable", load_screens, "there", {FILE_OPEN, 1, EACCES, FILE_ANY}, "there.cfg: Permission denied"},
      {"unwritable", save_screens, "there", {FILE_OPEN, 1, EACCES, FILE_ANY}, "there.cfg: Permission denied"},
      {"disk full", save_screens, "there", {FILE_WRITE, 1, ENOSPC, FILE_ANY}, "there.cfg: No space left on device"},
      {"size limit", save_screens, "new", {FILE_WRITE, 1, EFBIG, FILE_ANY}, "new.cfg: File too large"},
      {"sync fails", save_screens, "new", {FILE_FSYNC, 1, EIO, FILE_ANY}, "new.cfg: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_fault = c.fault;
    const std::string message = run(c.command, c.name);
    EXPECT_EQ(message, c.command == load_screens ? cannot_open(std::string(c.name) + ".cfg")
                                                : cannot_create(std::string(c.name) + ".cfg"));
    EXPECT_EQ(trimmed(virt_row(19)), c.reason);
  }
  EXPECT_EQ(entries("."), std::set<std::string>{"there.cfg"});
}

// A name too long for the 76 columns loses its beginning on rows 19 and 20;
// the reason and the message's own words stay whole.
TEST_F(ConfigFileTest, ALongNameIsShortenedAtItsStartOnRowNineteen) {
  // The name is 1 + 70 + 3 = 74 characters, short enough to be typed in full, and 78 with .cfg.
  const std::string name = "d" + std::string(70, 'x') + "END";
  const std::string message = run(load_screens, name);
  EXPECT_EQ(message.substr(0, 21), "Cannot open file: ...");
  // 76 is made up of 18 for "Cannot open file: ", 3 dots, the last 54 characters of the file name
  // and the exclamation mark.
  EXPECT_EQ(message.size(), 76u);
  EXPECT_EQ(message.substr(message.size() - 9), "xEND.cfg!");
  const std::string reason = ": No such file or directory";
  const std::string row = trimmed(virt_row(19));
  EXPECT_EQ(row.size(), 76u);
  EXPECT_EQ(row.substr(0, 3), "...");
  EXPECT_EQ(row.substr(row.size() - reason.size()), reason);
  // The reason takes 27 columns and the dots 3, which leaves 76 - 27 - 3 = 46 for the name. Of the
  // 78 characters of name and extension the last 46 must remain, so the expected part starts at 78
  // - 46 = 32.
  EXPECT_EQ(row.substr(0, row.size() - reason.size()).substr(3), (name + ".cfg").substr(name.size() + 4 - 46));
}

// ---- Names of another case ----------------------------------------------------------

// Files copied from a PC have upper-case names: a name not there as typed is
// found in another case, loaded and saved over, without a second spelling.
TEST_F(ConfigFileTest, ANameOfAnotherCaseIsFoundForLoadAndSave) {
  settings.capcode_a = 2222;
  const Bytes dos = concat(signature, record_bytes());
  write_file("ACME.CFG", dos);
  reset_program_state();
  EXPECT_EQ(run(load_screens, "acme"), "");
  EXPECT_EQ(settings.capcode_a, 2222);
  settings.capcode_a = 3333;
  EXPECT_EQ(run(save_screens, "Acme"), "");
  EXPECT_EQ(entries("."), std::set<std::string>{"ACME.CFG"});
  EXPECT_EQ(file_bytes("ACME.CFG"), concat(signature, record_bytes()));

  // In a directory of its own too; other names that only begin alike are not taken.
  fs::create_directory("Sub");
  write_file("Sub/NAME.CFG.OLD", dos);
  write_file("Sub/NAM.CFG", dos);
  // NAME.CFG.OLD is longer and NAM.CFG shorter than the name asked for; a match has to cover the
  // whole name, whatever its case.
  EXPECT_EQ(run(load_screens, "Sub/name"), cannot_open("Sub/name.cfg"));
  EXPECT_EQ(trimmed(virt_row(19)), "Sub/name.cfg: No such file or directory");
}

TEST_F(ConfigFileTest, OfSeveralSpellingsTheExactThenCapitalsThenByteOrderIsTaken) {
  // Sets the capcode in the record and returns the file that would hold it, so the value found
  // after a load tells which of several files was read.
  auto with_capcode = [](int32_t capcode) {
    settings.capcode_a = capcode;
    return concat(signature, record_bytes());
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, int32_t>> files;
    int32_t loaded;
  } cases[] = {
      {"exact spelling", {{"Unit.cfg", 11}, {"UNIT.CFG", 12}, {"unit.CFG", 13}}, 11},
      {"capitals", {{"unit.CFG", 21}, {"UNIT.CFG", 22}, {"Unit.Cfg", 23}}, 22},
      {"byte order", {{"uNit.cfg", 31}, {"UNit.cfg", 32}, {"unIT.cfg", 33}}, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : entries(".")) fs::remove(e);
    for (const auto& [file, capcode] : c.files) write_file(file, with_capcode(capcode));
    // Making the files has left the last capcode in the settings; the reset ensures that the value
    // checked comes from the load.
    reset_program_state();
    EXPECT_EQ(run(load_screens, "Unit"), "");
    EXPECT_EQ(settings.capcode_a, c.loaded);
  }
}

// ---- The temporary file ----------------------------------------------------------

// A save locks its temporary file; one of the same name that nobody has
// locked was left by a save that was killed, and goes. One that is locked
// belongs to a save still running and is left alone.
TEST_F(ConfigFileTest, AStaleTemporaryFileGoesALockedOneStays) {
  // The name a save by this process tries first, so the save meets the old file at once when it
  // makes its own.
  const std::string stale = "s.cfg." + std::to_string(getpid()) + "-0.tmp";
  write_file(stale, {'o', 'l', 'd'});
  EXPECT_EQ(run(save_screens, "s"), "");
  EXPECT_EQ(entries("."), std::set<std::string>{"s.cfg"});

  const std::string held = "h.cfg." + std::to_string(getpid()) + "-0.tmp";
  write_file(held, {'o', 'l', 'd'});
  const int fd = open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file and not to the process, so a lock held through this
  // descriptor also keeps out the save made by the same process.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(run(save_screens, "h"), "");
  EXPECT_EQ(entries("."), (std::set<std::string>{"s.cfg", "h.cfg", held}));
  EXPECT_EQ(file_bytes(held), (Bytes{'o', 'l', 'd'}));
  close(fd);
}

// Another process that holds a file locked, as a save still running does,
// until it is dropped.
class LockHolder {
 public:
  // Returns when the child has answered on the ready pipe, so the lock is either held or known to
  // have failed by then. Check locked() before relying on it: a failed pipe, fork, open or lock
  // leaves it false.
  explicit LockHolder(const std::string& path) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    // Fetched before the fork, so the child has just a pointer to use and calls no library code
    // that might allocate.
    const char* name = path.c_str();
    pid_ = fork();
    if (pid_ == 0) {  // only calls that are safe after a fork
      close(ready[0]);
      // The child must give up its own copy of the writing end; while it had one, its read below
      // would never see the end of the pipe.
      close(done[1]);
      int fd = open(name, O_RDONLY);
      // LOCK_NB makes a lock held elsewhere answer 'n' at once, where a blocking call would leave
      // the parent waiting for an answer.
      char answer = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      // Nothing is ever written to this pipe: the read blocks until the parent closes its end, and
      // the exit that follows gives up the lock.
      while (read(done[0], &answer, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's writing end closed, a child that dies without an answer ends the read
    // below with 0 instead of blocking it.
    close(ready[1]);
    close(done[0]);
    char answer = 'n';
    locked_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    done_ = done[1];
  }
  ~LockHolder() {
    // The close has to come before the wait: it is what lets the child end, and waiting first
    // would block for ever.
    if (done_ >= 0) close(done_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool locked_ = false;
};

// A save removes every temporary file its target's ended saves left, made by
// whatever process; one that a living save holds locked stays, and so does
// every name that is not exactly what a save makes for that target.
TEST_F(ConfigFileTest, ASaveRemovesItsTargetsStaleTemporaryFilesAndNothingElse) {
  const std::string pid = std::to_string(getpid());
  enum class Kind { regular, fifo, directory, link };
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } entries_made[] = {
      {"s.cfg." + pid + "-0.tmp", Kind::regular, true},
      {"s.cfg.4194301-7.tmp", Kind::regular, true},
      {"s.cfg.0-12.tmp", Kind::regular, true},
      {"s.cfg.tmp", Kind::regular, false},
      {"s.cfg.x.tmp.bak", Kind::regular, false},
      {"s.cfg.12-3.tmp.bak", Kind::regular, false},
      {"s.cfg.12-3.TMP", Kind::regular, false},
      {"s.cfg.12.tmp", Kind::regular, false},
      {"s.cfg.-3.tmp", Kind::regular, false},
      {"s.cfg.12-.tmp", Kind::regular, false},
      {"s.cfg.012-3.tmp", Kind::regular, false},
      {"s.cfg.+12-3.tmp", Kind::regular, false},
      {"s.cfg.12-3x.tmp", Kind::regular, false},
      {"s.cfg12-3.tmp", Kind::regular, false},
      {"S.CFG.12-3.tmp", Kind::regular, false},
      {"xs.cfg.12-3.tmp", Kind::regular, false},
      {"t.cfg.12-3.tmp", Kind::regular, false},
      {"s.12-3.tmp", Kind::regular, false},
      {"s.cfg.13-0.tmp", Kind::fifo, false},
      {"s.cfg.14-0.tmp", Kind::directory, false},
      {"s.cfg.15-0.tmp", Kind::link, false},
  };
  fs::create_directory("sub");
  write_file("sub/s.cfg.16-0.tmp", {'o', 'l', 'd'});
  write_file("linked", {'o', 'l', 'd'});
  std::set<std::string> kept = {"sub", "linked", "s.cfg.77-0.tmp"};
  for (const auto& e : entries_made) {
    if (e.kind == Kind::regular) write_file(e.name, {'o', 'l', 'd'});
    if (e.kind == Kind::fifo) {
      ASSERT_EQ(mkfifo(e.name.c_str(), 0600), 0);
    }
    if (e.kind == Kind::directory) fs::create_directory(e.name);
    if (e.kind == Kind::link) fs::create_symlink("linked", e.name);
    if (!e.removed) kept.insert(e.name);
  }
  write_file("s.cfg.77-0.tmp", {'l', 'i', 'v', 'e'});
  // The file must exist before the holder opens it. The holder lives until the end of the test, so
  // the lock covers both saves below.
  LockHolder living("s.cfg.77-0.tmp");
  ASSERT_TRUE(living.locked());

  // Only the target's own directory is looked through.
  const std::set<std::string> before = entries(".");
  EXPECT_EQ(run(save_screens, "sub/s"), "");
  EXPECT_EQ(entries("sub"), std::set<std::string>{"s.cfg"});
  // The stale s.cfg files here belong to a target of the same name in another directory, so the
  // save of sub/s must leave them.
  EXPECT_EQ(entries("."), before);

  EXPECT_EQ(run(save_screens, "s"), "");
  kept.insert("s.cfg");
  EXPECT_EQ(entries("."), kept);
  EXPECT_EQ(file_bytes("s.cfg"), concat(signature, record_bytes()));
  EXPECT_EQ(file_bytes("s.cfg.77-0.tmp"), (Bytes{'l', 'i', 'v', 'e'}));
  // The link with a matching name was neither removed nor followed to the file it names.
  EXPECT_EQ(file_bytes("linked"), (Bytes{'o', 'l', 'd'}));
}

// Another save's clean-up may find a save's temporary file in the moment
// between its making and its locking, and take it for stale. The save then
// goes on with a new one instead of failing or renaming a removed name.
const char* swept_temp;  // the name the clean-up takes
int swept_fd = -1;       // kept open and locked by a clean-up not yet done
bool sweep_done;

// Plays the other clean-up just before the first lock of a save. It opens and locks the temporary
// file, and then either removes it, so the save would lock a file without a name, or keeps the
// lock, so the save cannot get it. The name in swept_temp decides which.
void sweep_before_the_lock(FileStep step) {
  if (step != FILE_LOCK || sweep_done) return;
  // Set even if the open or the lock below fails, so the save's second attempt at locking is left
  // undisturbed.
  sweep_done = true;
  swept_fd = open(swept_temp, O_RDONLY);
  if (swept_fd < 0 || flock(swept_fd, LOCK_EX | LOCK_NB) != 0) return;
  if (std::strstr(swept_temp, "removed")) {
    unlink(swept_temp);
    close(swept_fd);
    swept_fd = -1;
  }
}

TEST_F(ConfigFileTest, ATemporaryFileTakenBeforeItIsLockedIsReplacedByAnother) {
  for (const char* name : {"removed", "held"}) {
    SCOPED_TRACE(name);
    const std::string temp = std::string(name) + ".cfg." + std::to_string(getpid()) + "-0.tmp";
    // Points into temp, which must outlive the run that calls the hook.
    swept_temp = temp.c_str();
    sweep_done = false;
    file_step_hook = sweep_before_the_lock;
    EXPECT_EQ(run(save_screens, name), "");
    file_step_hook = nullptr;
    EXPECT_TRUE(sweep_done);
    EXPECT_EQ(file_bytes(std::string(name) + ".cfg"), concat(signature, record_bytes()));
    if (std::strcmp(name, "held") == 0) {  // the clean-up ends as it would have
      // The clean-up still has its lock, and the save must have left that file where it was and
      // gone on under another name.
      ASSERT_GE(swept_fd, 0);
      EXPECT_TRUE(fs::exists(temp));
      unlink(swept_temp);
      close(swept_fd);
      swept_fd = -1;
    }
    EXPECT_FALSE(fs::exists(temp));
  }
  EXPECT_EQ(entries("."), (std::set<std::string>{"removed.cfg", "held.cfg"}));
}

// Forty saves of one file at once, each from a process of its own: each one
// succeeds, and the file is one of them, whole.
TEST_F(ConfigFileTest, SavesRunningAtOnceAllSucceed) {
  constexpr int SAVES = 40;
  std::vector<pid_t> children;
  for (int n = 0; n < SAVES; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Bytes bytes(203, static_cast<uint8_t>(n));
      // The child leaves by _exit, so it does not go on with the test or run TearDown, which would
      // remove the directory under the other saves. Its exit status carries the result to the
      // parent.
      _exit(file_save("c.cfg", bytes.data(), bytes.size(), FileNames::as_given).ok() ? 0 : 1);
    }
    children.push_back(pid);
  }
  int succeeded = 0;
  for (pid_t pid : children) {
    int status = 0;
    // Every child is waited for before the file is read, so no save is still under way when the
    // contents are checked.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(succeeded, SAVES);
  Bytes saved = file_bytes("c.cfg");
  ASSERT_EQ(saved.size(), 203u);
  // Each child writes 203 copies of its own number. If all bytes equal the first one, the file
  // came from a single save and is not a mixture.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), saved[0]), 203);
  EXPECT_EQ(entries("."), std::set<std::string>{"c.cfg"});
}

// Every name the file system takes can be saved: the temporary file's name is
// cut to fit, and such temporary files left behind are still found stale.
TEST_F(ConfigFileTest, ANameOfTheLongestLengthIsSaved) {
  // 255 bytes is the longest name common Linux file systems take, so adding any suffix to it would
  // be refused.
  const std::string name(255, 'n');
  // The name cut by 32 characters, 223, plus the 14 of the suffix gives 237, which fits. The test
  // relies on saves cutting at the same place, or the stale file would not be recognised.
  const std::string stale = name.substr(0, 255 - 32) + ".4194301-7.tmp";
  write_file(stale, {'o', 'l', 'd'});
  Bytes bytes(203, 0x5A);
  PlatformResult saved = file_save(name.c_str(), bytes.data(), bytes.size(), FileNames::as_given);
  EXPECT_TRUE(saved.ok()) << saved.text;
  EXPECT_EQ(file_bytes(name), bytes);
  EXPECT_EQ(entries("."), std::set<std::string>{name});
}

// Root saving over a user's file leaves it the user's, with its mode.
TEST_F(ConfigFileTest, ASaveKeepsTheOwnerAndGroupWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  write_file("u.cfg", {'o', 'l', 'd'});
  // An owner and a group unlike those of the running process, so a file newly made by root and not
  // given back would be noticed.
  ASSERT_EQ(chown("u.cfg", 4321, 4322), 0);
  ASSERT_EQ(chmod("u.cfg", 0640), 0);
  Bytes bytes(203, 0x33);
  PlatformResult saved = file_save("u.cfg", bytes.data(), bytes.size(), FileNames::as_given);
  EXPECT_TRUE(saved.ok()) << saved.text;
  struct stat info;
  ASSERT_EQ(stat("u.cfg", &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(file_bytes("u.cfg"), bytes);
}

// ---- A file brings values no operation produces ---------------------------------

TEST_F(ConfigFileTest, OutOfRangeValuesLoadAndBothPagesDraw) {
  for (int16_t v : {int16_t{-1}, int16_t{INT16_MIN}, int16_t{INT16_MAX}, int16_t{5}}) {
    SCOPED_TRACE(v);
    reset_program_state();
    // Each value goes into all of the 16-bit fields listed, so every one of them is at some point
    // negative, at both limits and at 5.
    for (int16_t* field : {&settings.data_rate, &settings.protocol_a, &settings.protocol_b, &settings.protocol_c,
                           &settings.protocol_d, &settings.data_polarity, &settings.news_reception,
                           &settings.unread_reminder, &settings.key_beep, &settings.news_bank_mode,
                           &settings.news_error_mode, &settings.in_range_timeout, &settings.reminder_timer,
                           &settings.scroll_delay, &settings.alert_duration, &settings.security_command,
                           &settings.rate_fixed})
      *field = v;
    settings.capcode_a = -1;
    settings.capcode_b = INT32_MAX;
    settings.capcode_c = 0;
    settings.esid = INT32_MIN;
    std::memset(settings.customer_name, 0xFF, sizeof settings.customer_name);
    std::memset(settings.user_name, 0x1B, sizeof settings.user_name);
    std::memset(settings.frequency, 'F', sizeof settings.frequency);
    // Compared after the load and again after drawing: neither may bring a value into range, as
    // the record has to keep what the file held.
    const Bytes odd = record_bytes();
    ASSERT_EQ(run(save_screens, "odd"), "");

    reset_program_state();
    ASSERT_EQ(run(load_screens, "odd"), "");
    EXPECT_EQ(record_bytes(), odd);
    draw_page_1(screens, 54, 4);
    // A value without a matching choice is shown as Error, filled with blanks to the full width so
    // that nothing of an earlier text remains.
    EXPECT_EQ(virt_text_at(55, 7, CHOICE_WIDTH), "Error            ");  // protocol A
    draw_page_2(screens, 54, 4);
    EXPECT_EQ(record_bytes(), odd);
  }
}

// ---- The file-name prompt -------------------------------------------------------

class FileNamePrompt : public ConfigFileTest {
 protected:
  // Room for the longest name and its terminating zero.
  char name[FILENAME_CHARS + 1];
};

TEST_F(FileNamePrompt, PlaceholderStaysUntilTheFirstKeyThenTwentyEightColumnsBlank) {
  con_goto(62, 21);
  // Marks the columns right of the prompt, to show how far the blanking goes.
  con_print("%s", "XXXXXXXXXXXXXXXXXXX");  // columns 62 to 80
  std::string before_key;
  // Runs when the program waits and no key is queued, which is the moment before the first key;
  // the Esc it queues then ends the prompt.
  virt_idle_hook = [&] {
    before_key = virt_row(21);
    virt_key(KEY_ESC);
  };
  load_config(settings);
  EXPECT_EQ(before_key.substr(0, 61), "<Load Config> - Enter filename (without ext.): *.CFG         ");
  // The first key blanks columns 48 to 75, so the marks in 62 to 75 go and the five in 76 to 80
  // stay: 47 + 28 + 5 = 80.
  EXPECT_EQ(virt_row(21), "<Load Config> - Enter filename (without ext.): " + std::string(28, ' ') + "XXXXX");
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_cursor_shape(), 1);
  EXPECT_TRUE(entries(".").empty());
}

TEST_F(FileNamePrompt, SavePromptText) {
  virt_key(KEY_ESC);
  save_config(settings);
  EXPECT_EQ(virt_text_at(1, 21, 47), "<Save Config> - Enter filename (without ext.): ");
  EXPECT_TRUE(entries(".").empty());
}

// An empty name is accepted like any other and gives the file .cfg, which at first is not there
// and then is made by the save.
TEST_F(FileNamePrompt, EnterFirstTriesDotCfg) {
  EXPECT_EQ(run(load_screens, ""), cannot_open(".cfg"));
  EXPECT_EQ(run(save_screens, ""), "");
  EXPECT_EQ(entries("."), std::set<std::string>{".cfg"});
}

TEST_F(FileNamePrompt, BackspaceTakesBackTheLastCharacter) {
  type_ahead("abc");
  virt_keys({KEY_BACKSPACE, KEY_BACKSPACE});
  type_ahead("x");
  virt_key(KEY_ENTER);
  EXPECT_EQ(prompt_filename(48, 21, name, 112), 1);
  EXPECT_STREQ(name, "ax");
  // The characters taken back are blanked on the screen too, not just dropped from the name.
  EXPECT_EQ(virt_text_at(48, 21, 28), "ax" + std::string(26, ' '));
  EXPECT_EQ(virt_attr(49, 21), 112);
  EXPECT_EQ(virt_beeps(), 0);
  EXPECT_EQ(virt_cursor_shape(), 1);

  type_ahead("abc");
  virt_keys({KEY_BACKSPACE, KEY_BACKSPACE});
  type_ahead("x");
  virt_keys({KEY_ENTER});
  save_config(settings);
  EXPECT_TRUE(fs::exists("ax.cfg"));
}

TEST_F(FileNamePrompt, BackspaceOnAnEmptyNameStaysAtTheStart) {
  virt_keys({KEY_BACKSPACE, KEY_BACKSPACE});
  type_ahead("q");
  virt_key(KEY_ENTER);
  EXPECT_EQ(prompt_filename(48, 21, name, 7), 1);
  EXPECT_STREQ(name, "q");
  // Column 47 is still blank: Backspace on an empty name does not step back into the text before
  // the field.
  EXPECT_EQ(virt_text_at(47, 21, 3), " q ");
  EXPECT_EQ(virt_beeps(), 0);
}

TEST_F(FileNamePrompt, KeysWithoutAPrintableCharacterBeepAndChangeNothing) {
  // The space is among the refused keys, so a name with a blank cannot be typed here.
  for (KeyCode k : {KEY_SPACE, KEY_TAB, KeyCode{0x0F00}, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_HOME, KEY_DEL,
                    KEY_F1, KeyCode{0x1C0A} /* Ctrl-Enter */, KeyCode{0x0E7F}, KeyCode{0x1E00} /* Alt-A */,
                    KeyCode{0x2C1A}, KeyCode{0x00FF}}) {
    SCOPED_TRACE(k);
    // Starts the count of beeps at zero again, so each key has to add exactly one.
    reset_program_state();
    type_ahead("a");
    virt_key(k);
    type_ahead("b");
    virt_key(KEY_ENTER);
    EXPECT_EQ(prompt_filename(48, 21, name, 7), 1);
    EXPECT_STREQ(name, "ab");
    EXPECT_EQ(virt_beeps(), 1);
    EXPECT_EQ(virt_text_at(48, 21, 3), "ab ");
  }
}

TEST_F(FileNamePrompt, EscAfterTypingAbandons) {
  type_ahead("name");
  virt_key(KEY_ESC);
  EXPECT_EQ(prompt_filename(48, 21, name, 7), 0);
  type_ahead("name");
  virt_key(KEY_ESC);
  save_config(settings);
  EXPECT_TRUE(entries(".").empty());
}

TEST_F(FileNamePrompt, EightiethCharacterEndsTheInput) {
  const std::string typed(FILENAME_CHARS, 'k');
  type_ahead((typed + "z").c_str());
  EXPECT_EQ(prompt_filename(48, 21, name, 7), 1);
  EXPECT_EQ(std::string(name), typed);
  // The input ended with the 80th character, without an Enter, so the z was not read.
  EXPECT_EQ(virt_keys_waiting(), 1u);  // the 81st stays for whoever reads next

  // Takes the left-over z out of the queue; the next prompt would otherwise begin with it.
  key_read();
  type_ahead(typed.c_str());
  virt_key(KEY_F10);
  save_config(settings);
  EXPECT_EQ(virt_keys_waiting(), 1u);  // F10 still there: no message
  EXPECT_EQ(entries("."), std::set<std::string>{typed + ".cfg"});
}

// A name longer than the 32 columns from 48 to 79 shows its last 32
// characters there; Backspace brings back the ones before; nothing else on
// the screen changes.
TEST_F(FileNamePrompt, ALongNameIsEditedInPlaceOnItsRow) {
  for (int row = 1; row <= 25; ++row) {
    con_goto(1, row);
    // Every row gets a letter of its own, so a row that was overwritten, scrolled or swapped with
    // another is noticed.
    con_print("%s", std::string(80, static_cast<char>('A' + row)).c_str());
  }
  std::vector<std::string> before;
  for (int row = 1; row <= 25; ++row) before.push_back(virt_row(row));

  std::string typed;
  for (int i = 0; i < 40; ++i) typed += static_cast<char>('a' + i % 26);
  type_ahead(typed.c_str());
  std::vector<std::string> while_typing;
  // The first wait comes when all 40 characters have been read: it copies the 25 rows and queues
  // ten Backspaces. The second wait copies the rows again and queues the Enter, so while_typing
  // ends up with 50 rows.
  virt_idle_hook = [&] {
    for (int row = 1; row <= 25; ++row) while_typing.push_back(virt_row(row));
    for (int i = 0; i < 10; ++i) virt_key(KEY_BACKSPACE);
    virt_idle_hook = [&] {
      for (int row = 1; row <= 25; ++row) while_typing.push_back(virt_row(row));
      virt_key(KEY_ENTER);
      virt_idle_hook = nullptr;
    };
  };
  EXPECT_EQ(prompt_filename(48, 21, name, 7), 1);
  EXPECT_EQ(std::string(name), typed.substr(0, 30));
  ASSERT_EQ(while_typing.size(), 50u);
  const std::string row21 = before[20];
  // Of 40 characters the last 32 show, from index 40 - 32 = 8 on, in columns 48 to 79; column 80
  // keeps its old character.
  const std::string after_40 = row21.substr(0, 47) + typed.substr(8) + row21.substr(79);
  // After ten Backspaces the 30 characters fit whole, so the name shows from its start and two
  // blanks fill the 32 columns.
  const std::string after_30 = row21.substr(0, 47) + typed.substr(0, 30) + "  " + row21.substr(79);
  EXPECT_EQ(while_typing[20], after_40);
  // Rows of the second copy start at index 25, so row 21 is at 25 + 20 = 45.
  EXPECT_EQ(while_typing[45], after_30);
  // One column after the last character: 48 + 30 = 78.
  EXPECT_EQ(virt_cursor_column(), 78);
  for (int row = 1; row <= 25; ++row) {
    if (row == 21) continue;
    EXPECT_EQ(while_typing[row - 1], before[row - 1]) << "row " << row;
    EXPECT_EQ(while_typing[25 + row - 1], before[row - 1]) << "row " << row;
  }
}

}  // namespace
