// kpap --list-ports on a fake system tree: sysfs as the kernel lays it out
// for a USB adapter, a USB modem-class device and two on-board UARTs (one of
// them not fitted), the by-id names udev makes, and a lock as the kernel
// lists it. Nothing is opened: the device nodes here are plain files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/other_user.h"

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
  std::ofstream(path) << text;
}

void make_link(const std::string& target, const std::string& link) {
  std::system(("mkdir -p '" + link.substr(0, link.rfind('/')) + "'").c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

class ListPorts : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char name[] = "/tmp/kpap-ports-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    ASSERT_EQ(chmod(name, 0755), 0);
    root = name;
    const std::string usb = root + "/sys/devices/pci0000:00/0000:00:14.0/usb1";
    // An adapter whose product string carries an escape sequence.
    write_file(usb + "/1-2/idVendor", "0403\n");
    write_file(usb + "/1-2/idProduct", "6001\n");
    write_file(usb + "/1-2/manufacturer", "Maker\n");
    write_file(usb + "/1-2/product", "Cable\x1b[2J\n");
    write_file(usb + "/1-2/serial", "A1B2\n");
    write_file(usb + "/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0/dev", "188:0\n");
    make_link("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", root + "/sys/class/tty/ttyUSB0");
    make_link("../../../ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0/device");
    // A modem-class device: the tty hangs directly off the interface.
    write_file(usb + "/1-3/idVendor", "2341\n");
    write_file(usb + "/1-3/idProduct", "0043\n");
    write_file(usb + "/1-3/product", "Board\n");
    write_file(usb + "/1-3/1-3:1.0/tty/ttyACM0/dev", "166:0\n");
    make_link("../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0", root + "/sys/class/tty/ttyACM0");
    make_link("../../../1-3:1.0", usb + "/1-3/1-3:1.0/tty/ttyACM0/device");
    // On-board ports: only ttyS0 has a UART behind it.
    write_file(root + "/sys/class/tty/ttyS0/type", "4\n");
    write_file(root + "/sys/class/tty/ttyS0/port", "0x3F8\n");
    write_file(root + "/sys/class/tty/ttyS0/irq", "4\n");
    write_file(root + "/sys/class/tty/ttyS1/type", "0\n");
    write_file(root + "/sys/class/tty/tty1/dev", "4:1\n");  // a console: never listed
    for (const char* node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "tty1", "ttyXR0"}) write_file(root + "/dev/" + node, "");
    // A bridge of a kind the listing has no sysfs rule for: its by-id name still shows it.
    make_link("../../ttyXR0", root + "/dev/serial/by-id/usb-Other_Bridge-if00");
    make_link("../../ttyUSB0", root + "/dev/serial/by-id/usb-Maker_Cable_A1B2-if00-port0");
    make_link("../../ttyUSB3", root + "/dev/serial/by-id/usb-Gone_Cable_X-if00-port0");  // unplugged
    write_file(root + "/proc/locks", "");
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  PlainRun list(const Environment& extra = {}) {
    Environment env = {{"KPAP_TEST_ROOT", root}};
    env.insert(env.end(), extra.begin(), extra.end());
    return run_plain(KPAP_BINARY, {"--list-ports"}, "/dev/null", env);
  }
  std::string dev(const char* name) const { return root + "/dev/" + name; }
};

std::string line(const std::string& first, const std::string& rest) {
  std::string column = first;
  column.resize(std::max<size_t>(14, first.size()), ' ');
  return column + " " + rest + "\n";
}

TEST_F(ListPorts, ShowsWhatIsBehindEachDeviceAndItsStableNames) {
  PlainRun run = list({{"KPAP_COM1", dev("ttyUSB0")}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, line(dev("ttyACM0"), "USB 2341:0043 Board") +
                         line(dev("ttyS0"), "UART 16550A at 0x3F8, IRQ 4") +
                         line(dev("ttyUSB0"), "USB 0403:6001 Maker Cable?[2J, serial A1B2  (COM1)") +
                         line("", dev("serial/by-id/usb-Maker_Cable_A1B2-if00-port0")) +
                         dev("ttyXR0") + "\n" + line("", dev("serial/by-id/usb-Other_Bridge-if00")));
}

// The lock line is the kernel's own: the test locks a node and copies its line.
TEST_F(ListPorts, MarksADeviceAnotherProgramHasLocked) {
  int holder = open(dev("ttyACM0").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  struct stat st;
  ASSERT_EQ(fstat(holder, &st), 0);
  std::ifstream kernel("/proc/locks");
  std::string entry, found;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(kernel, entry))
    if (entry.find(inode) != std::string::npos && entry.find(std::to_string(getpid())) != std::string::npos) found = entry;
  ASSERT_FALSE(found.empty()) << "no line for our lock in /proc/locks";
  write_file(root + "/proc/locks", "1: POSIX  ADVISORY  WRITE 1 00:00:1 0 EOF\n" + found + "\n");

  PlainRun run = list();
  EXPECT_NE(run.out.find(line(dev("ttyACM0"), "USB 2341:0043 Board") +
                         line("", "cannot be used: in use by another program (process " + std::to_string(getpid()) + ")")),
            std::string::npos)
      << run.out;
  close(holder);
}

TEST_F(ListPorts, MarksADeviceTheUserMayNotOpenWithTheGroupToJoin) {
  std::string unavailable = other_user_unavailable(KPAP_BINARY);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this system";
  ASSERT_EQ(chown(dev("ttyUSB0").c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(dev("ttyUSB0").c_str(), 0660), 0);
  for (const char* node : {"ttyS0", "ttyACM0", "ttyXR0"}) ASSERT_EQ(chmod(dev(node).c_str(), 0666), 0);
  PlainRun run = run_plain(SETPRIV, as_other_user(KPAP_BINARY, {"--list-ports"}), "/dev/null", {{"KPAP_TEST_ROOT", root}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(line("", dev("serial/by-id/usb-Maker_Cable_A1B2-if00-port0")) +
                         line("", "cannot be used: Permission denied: join group dialout, log in again")),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("cannot be used"), run.out.rfind("cannot be used")) << "only ttyUSB0 is refused:\n" << run.out;
}

// Opening a port raises its control lines and can reset what hangs on it: the
// listing looks at each node and its by-id name, and opens none of them.
TEST_F(ListPorts, OpensNoneOfTheDevices) {
  int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, (root + "/dev").c_str(), IN_OPEN), 0);
  PlainRun run = list({{"KPAP_COM1", dev("ttyUSB0")}, {"KPAP_COM2", root + "/dev/serial/by-id/usb-Other_Bridge-if00"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(dev("ttyUSB0")), std::string::npos) << run.out;
  std::string opened;
  alignas(inotify_event) char events[4096];
  ssize_t n;
  while ((n = read(watcher, events, sizeof events)) > 0) {
    for (char* p = events; p < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (!(event->mask & IN_ISDIR) && event->len > 0) opened += std::string(event->name) + " ";
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watcher);
  EXPECT_EQ(opened, "");
}

TEST_F(ListPorts, SaysSoWhenThereIsNone) {
  std::system(("rm -rf '" + root + "/sys' '" + root + "/dev/serial'").c_str());
  PlainRun run = list();
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kpap: no serial devices found\n");
}

}  // namespace
