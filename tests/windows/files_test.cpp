// Settings files on a Windows file system: the save replaces the file whole
// or not at all, device and stream names and directories are refused before
// any open; paths compare as the file system compares them.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// Gives each test an empty folder of its own and removes it afterwards. save and load return
// either the outcome or the reason for a refusal as text, so one EXPECT_EQ checks both.
class WindowsFiles : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH];
    // GetTempPathA ends its path with a backslash, so the format adds none. Tests run in quick
    // succession can get the same tick count and thus the same name; CreateDirectoryA then
    // succeeds only because TearDown has removed the earlier folder.
    std::snprintf(name, sizeof name, "%skpap-files-%lu-%lu", temp, GetCurrentProcessId(), GetTickCount());
    dir = name;
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  }

  void TearDown() override {
    for (const std::string& f : entries()) {
      std::string p = dir + "\\" + f;
      // DeleteFileA refuses a read-only file, so the attribute is cleared first in case a test
      // stopped before doing so.
      SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      // DeleteFileA fails on a folder, which RemoveDirectoryA then takes, but only if it is empty.
      // A test that builds a deeper tree has to take it down itself.
      if (!DeleteFileA(p.c_str())) RemoveDirectoryA(p.c_str());
    }
    RemoveDirectoryA(dir.c_str());
  }

  std::string path(const char* name) const { return dir + "\\" + name; }

  // Names come in the order the file system lists them, so a test expecting several must sort. A
  // folder that cannot be listed gives an empty list.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::string n = found.cFileName;
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
  }

  // Contents beyond 256 bytes are cut off, so tests that compare whole files must keep them
  // shorter.
  std::string load(const std::string& name, bool* ok = nullptr) {
    uint8_t bytes[256];
    size_t count = 0;
    PlatformResult loaded = file_load(name.c_str(), bytes, sizeof bytes, &count);
    if (ok) *ok = loaded.ok();
    return loaded.ok() ? std::string(reinterpret_cast<char*>(bytes), count) : loaded.text;
  }

  std::string save(const std::string& name, const std::string& content) {
    PlatformResult saved = file_save(name.c_str(), reinterpret_cast<const uint8_t*>(content.data()), content.size());
    return saved.ok() ? "saved" : saved.text;
  }
};

// The second content is shorter on purpose: overwriting in place would leave the tail of the first
// behind. Its length of 9 is passed explicitly because the literal alone would end at the null
// after "new".
TEST_F(WindowsFiles, SaveReplacesTheFileWholeAndLeavesNothingBeside) {
  std::string target = path("PAGER.CFG");
  EXPECT_EQ(save(target, "old contents, longer than the new"), "saved");
  EXPECT_EQ(save(target, std::string("new\0bytes", 9)), "saved");
  EXPECT_EQ(load(target), std::string("new\0bytes", 9));
  EXPECT_EQ(entries(), std::vector<std::string>{"PAGER.CFG"});
}

TEST_F(WindowsFiles, NamesAreCaseInsensitive) {
  EXPECT_EQ(save(path("Pager.cfg"), "first"), "saved");
  EXPECT_EQ(load(path("PAGER.CFG")), "first");
  EXPECT_EQ(save(path("pager.CFG"), "second"), "saved");
  // Saving under another spelling replaced the one file instead of adding a second.
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_EQ(load(path("pager.cfg")), "second");
}

TEST_F(WindowsFiles, ALoadReadsOnlyAsFarAsAsked) {
  EXPECT_EQ(save(path("long.cfg"), std::string(300, 'x')), "saved");
  uint8_t bytes[10];
  size_t count = 0;
  EXPECT_TRUE(file_load(path("long.cfg").c_str(), bytes, sizeof bytes, &count).ok());
  // A file larger than the buffer is no error: of 300 bytes, 10 are read and the load still
  // succeeds.
  EXPECT_EQ(count, sizeof bytes);
}

// Opening a device name reaches the device: COM1 would be the pager's line.
TEST_F(WindowsFiles, DeviceNamesAreRefusedBeforeAnyOpen) {
  for (const char* name : {"NUL", "nul.cfg", "CON.cfg", "aux", "PRN .cfg", "LPT1.cfg"}) {
    EXPECT_EQ(save(path(name), "record"), "a device name, not a file") << name;
    EXPECT_EQ(load(path(name)), "a device name, not a file") << name;
    // The bare name is tried as well as the one inside the folder, since a device is reached from
    // either.
    EXPECT_EQ(save(name, "record"), "a device name, not a file") << name;
  }
  EXPECT_TRUE(entries().empty());
}

// A stream inside a file is in no listing: the name is refused, and no file appears.
TEST_F(WindowsFiles, StreamNamesAreRefusedBeforeAnyOpen) {
  const std::string refused = "a colon is allowed only after the drive";
  EXPECT_EQ(save(path("pager.cfg:hidden"), "record"), refused);
  EXPECT_EQ(load(path("pager.cfg:hidden")), refused);
  EXPECT_EQ(save("foo:bar.cfg", "record"), refused);
  // A null result means the name is accepted. For COM1: the device reason wins over the one about
  // the colon.
  EXPECT_STREQ(file_name_refused("COM1:"), "a device name, not a file");
  EXPECT_EQ(file_name_refused(path("pager.cfg").c_str()), nullptr);
  EXPECT_TRUE(entries().empty());
}

// The longest name a folder takes, with the temporary file's suffix too
// long to follow it whole; a killed save's leftover of that name goes too.
TEST_F(WindowsFiles, TheLongestNameSavesAndLeavesNothingBeside) {
  // 251 + 4 = 255 characters. The temporary name keeps only the first 255 - 26 = 229 of them to
  // leave room for its suffix, so the leftover is built with the same cut; with the full name as
  // its prefix it could not exist.
  std::string name(251, 'n');
  name += ".cfg";
  std::string left = name.substr(0, 255 - 26) + ".4000000-1.tmp";
  ASSERT_EQ(save(path(left.c_str()), "left"), "saved");
  EXPECT_EQ(save(path(name.c_str()), "record"), "saved");
  EXPECT_EQ(load(path(name.c_str())), "record");
  EXPECT_EQ(entries(), std::vector<std::string>{name});
}

// Long paths are on (the manifest asks for them): a path far past MAX_PATH,
// five folders of 250 characters, saves and loads, its temporary file too.
TEST_F(WindowsFiles, APathOfOverAThousandCharactersSavesAndLoads) {
  std::vector<std::wstring> folders;
  std::string deep = dir;
  for (char letter = 'a'; letter < 'f'; ++letter) {
    deep += "\\" + std::string(250, letter);
    folders.emplace_back(deep.begin(), deep.end());
    ASSERT_TRUE(CreateDirectoryW(folders.back().c_str(), nullptr)) << deep.size();
  }
  std::string target = deep + "\\pager.cfg";
  // Five folders with their separators give 5 * 251 = 1255 characters, so this holds however short
  // the temporary folder's path is.
  ASSERT_GT(target.size(), 1250u);
  EXPECT_EQ(save(target, "record"), "saved");
  EXPECT_EQ(save(target, "again"), "saved");
  EXPECT_EQ(load(target), "again");
  std::wstring wide(target.begin(), target.end());
  DeleteFileW(wide.c_str());
  // Deepest first, because RemoveDirectoryW takes only empty folders; TearDown does not descend
  // into them.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) EXPECT_TRUE(RemoveDirectoryW(folder->c_str()));
}

// Slash and backslash count as equal, and case is ignored beyond ASCII too: 0xC9 and 0xE9 are the
// capital and small e acute in Windows-1252.
TEST(WindowsPaths, ComparedAsTheFileSystemComparesNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Z:\\work\\plan.csv", "Z:\\work\\PLAN.CSV", true},
      {"z:/work/plan.csv", "Z:\\WORK\\plan.csv", true},
      {"C:\\Plans\\Fleet \xC9t\xE9.csv", "c:\\plans\\FLEET \xC9T\xC9.CSV", true},
      {"Z:\\work\\plan.csv", "Z:\\work\\plan2.csv", false},
      {"Z:\\work\\plan.csv", "Y:\\work\\plan.csv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_paths_same(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// A folder in the file's place and a missing path give different reasons. A save does not create
// the folder it is pointed at.
TEST_F(WindowsFiles, DirectoriesAndMissingFilesAreRefusedWithTheirReason) {
  ASSERT_TRUE(CreateDirectoryA(path("sub.cfg").c_str(), nullptr));
  EXPECT_EQ(save(path("sub.cfg"), "record"), "not a regular file");
  EXPECT_EQ(load(path("sub.cfg")), "not a regular file");
  EXPECT_EQ(load(path("missing.cfg")), "No such file or directory");
  EXPECT_EQ(save(path("no-such-dir\\pager.cfg"), "record"), "No such file or directory");
}

TEST_F(WindowsFiles, AReadOnlyFileKeepsItsContents) {
  std::string target = path("locked.cfg");
  ASSERT_EQ(save(target, "kept"), "saved");
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  // Only the refusal is required here, not its wording.
  EXPECT_NE(save(target, "lost"), "saved");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(load(target), "kept");
  // The refused save must also have cleared away any temporary file.
  EXPECT_EQ(entries(), std::vector<std::string>{"locked.cfg"});
}

// A save killed outright leaves its temporary file; the next save of the
// name removes it, and only it.
TEST_F(WindowsFiles, TheNextSaveRemovesWhatAKilledSaveLeft) {
  // Of the four files only pager.cfg.4000000-1.tmp may go. This one carries the id of the process
  // now running, notes is not an id, and other.cfg belongs to a different target.
  std::string own = "pager.cfg." + std::to_string(GetCurrentProcessId()) + "-999.tmp";
  for (const std::string& name : {std::string("pager.cfg.4000000-1.tmp"), own, std::string("pager.cfg.notes.tmp"),
                                  std::string("other.cfg.4000000-1.tmp")})
    ASSERT_EQ(save(path(name.c_str()), "left"), "saved");
  EXPECT_EQ(save(path("pager.cfg"), "record"), "saved");
  std::vector<std::string> left = entries();
  // Both lists are sorted because the place of the name with the process id varies from run to
  // run.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"other.cfg.4000000-1.tmp", "pager.cfg", "pager.cfg.notes.tmp", own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace

namespace {

// The file's access control list in its text form, "" when it cannot be read.
std::string dacl_text(const std::string& path) {
  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<uint8_t> descriptor(size ? size : 1);
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) return "";
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return "";
  std::string out = text;
  LocalFree(text);
  return out;
}

// A save over a file keeps what the file system holds of it besides its
// bytes: its attributes, and the access control list an administrator set
// (here an ACE that lets Users read it).
TEST_F(WindowsFiles, ASaveKeepsTheReplacedFilesAttributes) {
  const std::string file = path("hidden.cfg");
  ASSERT_EQ(save(file, "first"), "saved");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(save(file, "second"), "saved");
  EXPECT_EQ(load(file), "second");
  EXPECT_TRUE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsFiles, ASaveKeepsTheReplacedFilesAccessList) {
  const std::string file = path("kept.cfg");
  ASSERT_EQ(save(file, "first"), "saved");
  PSECURITY_DESCRIPTOR set = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1,
                                                                   &set, nullptr));
  bool stored = SetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, set);
  LocalFree(set);
  const std::string before = dacl_text(file);
  if (!stored || before.find("(A;;FR;;;BU)") == std::string::npos)
    GTEST_SKIP() << "this file system keeps no access control list a program sets (it reads back " << before << ")";
  ASSERT_EQ(save(file, "second"), "saved");
  EXPECT_EQ(load(file), "second");
  EXPECT_EQ(dacl_text(file), before);
}

}  // namespace
