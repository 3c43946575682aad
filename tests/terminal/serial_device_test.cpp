// The serial device on a pseudo-terminal pair: the line settings port_open
// leaves, bytes both ways, a stale byte dropped, a locked or missing device.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/keyboard_waits.h"
#include "platform/terminal/terminal_io.h"

namespace {

class SerialDevice : public ::testing::Test {
 protected:
  int master = -1;
  int slave = -1;
  std::string path;
  Port* port = nullptr;

  void SetUp() override {
    char name[64];
    termios cooked{};
    cfmakeraw(&cooked);
    cooked.c_lflag |= ICANON | ECHO;  // something port_open must undo
    cooked.c_iflag |= IXON | IXOFF | IGNPAR | INPCK | PARMRK;
    cooked.c_cflag |= PARENB | CSTOPB;
    cfsetspeed(&cooked, B38400);
    ASSERT_EQ(openpty(&master, &slave, name, &cooked, nullptr), 0);
    path = name;
    setenv("KPAP_COM1", path.c_str(), 1);
    setenv("KPAP_COM2", "/nonexistent/kpap/COM2", 1);
  }
  void TearDown() override {
    port_close(port);
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  void open_port() {
    PlatformResult opened = port_open(port_device('1'), port);
    ASSERT_TRUE(opened.ok()) << opened.text;
    ASSERT_TRUE(port);
  }
  void send_from_pager(uint8_t byte) { ASSERT_EQ(write(master, &byte, 1), 1); }
  // The pty hands bytes over asynchronously: wait until one is there.
  bool wait_ready() {
    for (int i = 0; i < 100 && !port_ready(port); ++i) wait_port_or_key(port, 10);
    return port_ready(port);
  }
};

TEST_F(SerialDevice, LeavesTheLineRaw9600EightNOneWithoutFlowControl) {
  open_port();
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_iflag & (IGNPAR | INPCK | PARMRK), 0u);  // every byte taken as it came
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_TRUE(port_is_open(port));
}

// A far end that reads nothing: the transmitter fills, and a write then says
// "no room" at once instead of waiting; the wait for room ends at its time-out.
TEST_F(SerialDevice, AFullTransmitterTakesNoMoreWithoutWaiting) {
  open_port();
  int put = 1;
  for (int n = 0; put == 1 && n < (1 << 22); ++n) put = port_write(port, 'x');
  ASSERT_EQ(put, 0);
  EXPECT_TRUE(port_is_open(port));
  EXPECT_FALSE(port_has_room(port));
  wait_port_or_key(port, 20, true);
  EXPECT_EQ(port_write(port, 'x'), 0);
  // The far end reads: there is room again.
  uint8_t bytes[4096];
  while (read(master, bytes, sizeof bytes) > 0) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) break;
  }
  for (int i = 0; i < 100 && !port_has_room(port); ++i) wait_port_or_key(port, 10, true);
  EXPECT_EQ(port_write(port, 'y'), 1);
}

TEST_F(SerialDevice, BytesBothWaysAndEveryValue) {
  open_port();
  for (int v = 0; v < 256; ++v) ASSERT_EQ(port_write(port, static_cast<uint8_t>(v)), 1);
  uint8_t got[256];
  size_t have = 0;
  while (have < sizeof got) {
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
    ssize_t n = read(master, got + have, sizeof got - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  for (int v = 0; v < 256; ++v) ASSERT_EQ(got[v], v);

  uint8_t byte = 0;
  EXPECT_EQ(port_read(port, &byte), 0);  // nothing waiting is not a fault
  for (int v : {0x00, 0x0D, 0x11, 0x13, 0xFF}) {
    send_from_pager(static_cast<uint8_t>(v));
    ASSERT_TRUE(wait_ready());
    ASSERT_EQ(port_read(port, &byte), 1);
    EXPECT_EQ(byte, v);
  }
}

TEST_F(SerialDevice, NothingPendingAfterOpenAndStaleBytesDiscarded) {
  send_from_pager('s');  // waiting before the port is opened
  usleep(20000);
  open_port();
  EXPECT_FALSE(port_ready(port));

  send_from_pager('x');
  send_from_pager('y');
  ASSERT_TRUE(wait_ready());
  usleep(20000);
  port_discard_input(port);
  EXPECT_FALSE(port_ready(port));

  send_from_pager('z');
  ASSERT_TRUE(wait_ready());
  uint8_t byte = 0;
  ASSERT_EQ(port_read(port, &byte), 1);
  EXPECT_EQ(byte, 'z');
}

TEST_F(SerialDevice, RefusedOpensNameTheDeviceAndTheReason) {
  int holder = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  Port* refused = nullptr;
  PlatformResult opened = port_open(port_device('1'), refused);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(opened.code, EWOULDBLOCK);
  EXPECT_EQ(opened.text, path + ": in use by another program");
  EXPECT_FALSE(port_is_open(port));
  close(holder);
  open_port();  // the lock is gone with its holder

  opened = port_open(port_device('2'), refused);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(opened.code, ENOENT);
  EXPECT_EQ(opened.text, "/nonexistent/kpap/COM2: No such file or directory: try kpap --list-ports");
  EXPECT_TRUE(port_is_open(port));  // each device has a handle of its own: COM1 stays open
}

// The reason names the device a stable link points to, and comes whole
// however long the path (the screens shorten it to their row where they draw it).
TEST_F(SerialDevice, ReasonsNameTheLinkedDeviceWhole) {
  char directory[] = "/tmp/kpap-serial-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string dir = directory;
  std::string link = dir + "/usb-Maker_Cable_A1-if00-port0";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  std::string file = dir + "/settings.cfg";
  close(open(file.c_str(), O_WRONLY | O_CREAT, 0644));
  std::string deep = dir + "/" + std::string(90, 'd') + "/ttyUSB0";
  int holder = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  struct Case {
    std::string configured, expected;
  };
  const std::string missing = ": No such file or directory: try kpap --list-ports";
  const Case cases[] = {
      {link, path + ": in use by another program"},
      {file, file + ": not a serial device"},
      {dir, dir + ": not a serial device"},
      {deep, deep + missing},
  };
  for (const Case& c : cases) {
    setenv("KPAP_COM2", c.configured.c_str(), 1);
    Port* refused = nullptr;
    PlatformResult opened = port_open(port_device('2'), refused);
    EXPECT_EQ(refused, nullptr);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.text, c.expected) << c.configured;
  }
  close(holder);
  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(directory);
}

TEST_F(SerialDevice, TheCommandLineDeviceWinsOverTheEnvironment) {
  port_set_device('2', path.c_str());
  Port* second = nullptr;
  PlatformResult opened = port_open(port_device('2'), second);
  EXPECT_TRUE(opened.ok()) << opened.text;
  port_close(second);
  EXPECT_EQ(std::string(port_device('2')), path);
  port_set_device('2', "");  // back to KPAP_COM2
  EXPECT_STREQ(port_device('2'), "/nonexistent/kpap/COM2");
}

TEST_F(SerialDevice, OpenPortHoldsTheLock) {
  open_port();
  int other = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  port_close(port);
  port = nullptr;
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST_F(SerialDevice, VanishedDeviceIsAFaultNotASilentWait) {
  open_port();
  close(master);  // the far end is gone, like an adapter pulled out
  master = -1;
  int64_t start = clock_ms();
  wait_port_or_key(port, 2000);  // returns at once: the fault is news
  EXPECT_LT(clock_ms() - start, 1000);
  EXPECT_TRUE(port_ready(port));
  uint8_t byte;
  EXPECT_EQ(port_read(port, &byte), -1);
  EXPECT_FALSE(port_is_open(port));
  EXPECT_EQ(port_write(port, 'a'), -1);
}

TEST_F(SerialDevice, ClosedPortRefusesEverything) {
  uint8_t byte;
  EXPECT_FALSE(port_is_open(port));
  EXPECT_FALSE(port_ready(port));
  EXPECT_EQ(port_read(port, &byte), -1);
  EXPECT_EQ(port_write(port, 'a'), -1);
  port_discard_input(port);
}

}  // namespace
