// The first failures a new user meets on the screens: a device they may not
// open, something that is not a serial device, a device that is not there.
// Row 19 says what to do; row 20 keeps the stored message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/e2e/fault_support.h"
#include "tests/e2e/other_user.h"

namespace {


// F3 on the screens of a kpap already past its banner; row 19 once the result is up.
std::string row_19_after_f3(TerminalRun& run) {
  run_key(run, KEY_F3);
  if (!shows_result(run, "Error in serial communication!")) return "no result: " + run_row(run, 20);
  return trimmed(run_row(run, 19));
}

// A directory of the test's own that another user can reach.
struct OpenDirectory {
  std::string path;
  OpenDirectory() {
    char name[] = "/tmp/kpap-first-failure-XXXXXX";
    if (mkdtemp(name) != nullptr && chmod(name, 0755) == 0) path = name;
  }
  ~OpenDirectory() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

struct PermissionCase {
  const char* name;
  const char* group;  // owning group of the device
  mode_t mode;
  const char* advice;  // what row 19 adds after "Permission denied"
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PermissionDenied : public ::testing::TestWithParam<PermissionCase> {};

// Run as a user outside every group: only a dialout-like group is worth joining,
// never the terminals' group or a user's own.
TEST_P(PermissionDenied, NamesTheGroupToJoinWhenThatHelps) {
  const PermissionCase& c = GetParam();
  std::string unavailable = other_user_unavailable(KPAP_BINARY);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const group* g = getgrnam(c.group);
  if (g == nullptr) GTEST_SKIP() << "no group " << c.group << " on this system";
  gid_t gid = g->gr_gid;
  if (std::strcmp(c.name, "UsersOwnGroup") == 0) {
    const passwd* owner = getpwnam(c.group);
    if (owner == nullptr || owner->pw_gid != gid) GTEST_SKIP() << "no user whose own group is " << c.group;
  }

  OpenDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string pty = ttyname(slave);
  ASSERT_EQ(fchown(slave, 0, gid), 0);
  ASSERT_EQ(fchmod(slave, c.mode), 0);
  // A stable name in the test's directory: the message names where it points.
  std::string link = dir.path + "/usb-Maker_Cable_A1-if00-port0";
  ASSERT_EQ(symlink(pty.c_str(), link.c_str()), 0);

  TerminalRun run;
  ASSERT_TRUE(run_start(run, SETPRIV, as_other_user(KPAP_BINARY), {{"KPAP_COM1", link}}));
  ASSERT_TRUE(run_wait_text(run, 27, 18, "Press any key to continue...")) << run_row(run, 1);
  run_send(run, " ");
  ASSERT_TRUE(run_wait_text(run, 32, 2, "Pager Settings (1)"));
  EXPECT_EQ(row_19_after_f3(run), pty + ": Permission denied" + c.advice);
  EXPECT_EQ(trimmed(run_row(run, 20)), "Error in serial communication!");
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(FirstFailure, PermissionDenied,
                         ::testing::Values(PermissionCase{"DialoutGroup", "dialout", 0660, ": join group dialout, log in again"},
                                           PermissionCase{"TerminalsGroup", "tty", 0620, ""},
                                           PermissionCase{"UsersOwnGroup", "daemon", 0660, ""},
                                           PermissionCase{"GroupWithoutWrite", "dialout", 0640, ""}),
                         [](const testing::TestParamInfo<PermissionCase>& info) { return std::string(info.param.name); });

// A character device that is not a terminal (made like /dev/null, in the
// test's own directory), a plain file and a FIFO: none is a serial device.
TEST(FirstFailure, WhatIsNotASerialDeviceIsCalledSo) {
  OpenDirectory dir;
  ASSERT_FALSE(dir.path.empty());
  std::string null_like = dir.path + "/null-like", plain = dir.path + "/plain", fifo = dir.path + "/fifo";
  bool have_node = mknod(null_like.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  int mknod_error = errno;
  close(open(plain.c_str(), O_WRONLY | O_CREAT, 0666));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  for (const std::string& path : {null_like, plain, fifo}) {
    if (path == null_like && !have_node) {
      std::printf("character device skipped: mknod: %s\n", std::strerror(mknod_error));
      continue;
    }
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", path}}));
    EXPECT_EQ(row_19_after_f3(run), path + ": not a serial device");
  }
}

// A path too long for row 19 beside the advice loses its beginning; the advice stays whole.
TEST(FirstFailure, AMissingDeviceSuggestsTheListOfPorts) {
  const std::string advice = ": No such file or directory: try kpap --list-ports";
  const struct {
    std::string device;
    std::string shown;
  } cases[] = {
      {"/nonexistent/ttyUSB7", "/nonexistent/ttyUSB7"},
      {"/nonexistent/serial/by-id/usb-Maker_Cable_A1B2-if00-port0", "...r_Cable_A1B2-if00-port0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    TerminalRun run;
    ASSERT_TRUE(kpap_start(run, {{"KPAP_COM1", c.device}}));
    EXPECT_EQ(row_19_after_f3(run), c.shown + advice);
    EXPECT_EQ(trimmed(run_row(run, 20)), "Error in serial communication!");
  }
}

}  // namespace
