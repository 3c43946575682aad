// Opening the port behind COM1: what is refused, and why. No real serial
// device is named: only device names that cannot be a port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/ports.h"

namespace {

std::string open_reason(const char* device) {
  Port* port = nullptr;
  PlatformResult opened = port_open(device, port);
  port_close(port);
  return opened.ok() ? "opened" : opened.text;
}

TEST(WindowsPort, RefusedDevicesNameThemselvesAndTheReason) {
  EXPECT_EQ(open_reason("\\\\.\\kpap-no-such-port"), "\\\\.\\kpap-no-such-port: no such port: try kpap --list-ports");
  EXPECT_EQ(open_reason("/dev/ttyS0"), "/dev/ttyS0: not a COM port name");
  // A character device that is no serial port: opened, then refused.
  EXPECT_EQ(open_reason("\\\\.\\NUL"), "\\\\.\\NUL: not a serial port");
}

TEST(WindowsPort, TheDeviceOfEachComPort) {
  port_set_device('1', nullptr);
  port_set_device('2', nullptr);
  _putenv_s("KPAP_COM1", "");
  _putenv_s("KPAP_COM2", "");
  EXPECT_STREQ(port_device('1'), "COM1");
  EXPECT_STREQ(port_device('2'), "COM2");
  _putenv_s("KPAP_COM2", "COM7");
  EXPECT_STREQ(port_device('2'), "COM7");
  port_set_device('2', "\\\\.\\COM12");  // --com2 wins over the environment
  EXPECT_STREQ(port_device('2'), "\\\\.\\COM12");
  port_set_device('2', nullptr);
  _putenv_s("KPAP_COM2", "");
}

TEST(WindowsPort, NoPortTakesNothingAndGivesNothing) {
  uint8_t byte = 0;
  EXPECT_FALSE(port_is_open(nullptr));
  EXPECT_EQ(port_write(nullptr, 0x16), -1);
  EXPECT_FALSE(port_ready(nullptr));
  EXPECT_EQ(port_read(nullptr, &byte), -1);
  port_discard_input(nullptr);
}

}  // namespace
