// File names that Windows takes for a device or a stream: refused before any open.
#include "platform/windows/file_names.h"

#include <gtest/gtest.h>

namespace {

// Case, folders, a drive, an extension and trailing spaces or dots do not hide a device:
// nul.tar.gz is still NUL. The bytes 0xB9 and 0xB2 are superscript 1 and 2 in Windows-1252, which
// Windows accepts as port digits.
TEST(FileNames, DeviceNamesInEveryDisguise) {
  for (const char* name : {"COM1", "com1", "COM1.cfg", "COM9", "LPT1", "lpt9.txt", "CON", "con.cfg", "NUL",
                           "nul.tar.gz", "AUX", "PRN.cfg", "CON .cfg", "COM1 ", "C:\\work\\COM1.cfg", "dir/aux.cfg",
                           "C:NUL", "COM1:", "con:", "nul:.cfg", "C:COM2:", "dir\\CON", "aux .cfg", "CON. ", "nul.txt", "CONIN$", "conout$", "\\\\.\\COM1", "\\\\.\\PhysicalDrive0", "\\\\?\\COM1",
                           "COM\xB9", "LPT\xB2.cfg"})
    EXPECT_TRUE(names_device(name)) << name;
}

// The match must be whole and in the last part of the path: COM takes one digit from 1 to 9, so
// COM10 and COM0 are files, and C:\COM1\pager.cfg only passes through a folder.
TEST(FileNames, OrdinaryNamesThatOnlyLookAlike) {
  for (const char* name : {"COM10", "COM0.cfg", "COMA", "COM", "CONSOLE.cfg", "NULL", "AUX1", "PAGER.CFG", "xCOM1",
                           "COM1x.cfg", ".COM1", "C:\\COM1\\pager.cfg", "\\\\?\\C:\\COM1x.cfg",
                           "\\\\?\\UNC\\server\\share\\pager.cfg", "pager",
                           "pager.cfg:COM1", "C:pager.cfg"})
    EXPECT_FALSE(names_device(name)) << name;
}

// NAME:STREAM is a stream hidden inside NAME; a colon right after the drive letter is no stream.
TEST(FileNames, StreamsInsideAFile) {
  for (const char* name : {"pager.cfg:hidden", "foo:bar.cfg", "C:\\work\\pager.cfg:x", "C:pager:x", "dir/a:b",
                           "\\\\?\\C:\\pager.cfg:x", "pager.cfg::$DATA", ":x"})
    EXPECT_TRUE(names_stream(name)) << name;
  for (const char* name : {"pager.cfg", "C:pager.cfg", "C:\\work\\pager.cfg", "z:/work/plan.csv",
                           "\\\\?\\C:\\pager.cfg", "\\\\?\\UNC\\server\\share\\pager.cfg", ""})
    EXPECT_FALSE(names_stream(name)) << name;
}

// Narrower than names_device: CON and COM1 are devices too, but not this one.
TEST(FileNames, TheNullDevice) {
  for (const char* name : {"NUL", "nul", "nul.csv", "C:\\logs\\NUL", "\\\\.\\NUL", "NUL:"}) EXPECT_TRUE(names_null_device(name)) << name;
  for (const char* name : {"CON", "NULL", "nul-log.csv", "COM1", "C:\\NUL\\log.csv"}) EXPECT_FALSE(names_null_device(name)) << name;
}

}  // namespace
