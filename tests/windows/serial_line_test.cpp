// The line settings of an opened port, as the driver reports them back:
// whatever a program before left on the port, kpap's line is 9600 bit/s
// 8N1, binary, with no flow control of any kind and no byte dropped. It
// needs a port that is there: KPAP_TEST_COM names one (tools/wine-com-test.sh
// maps Wine's COM1 to the simulated pager and runs this), else it is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/windows/port_names.h"
#include "platform/windows/windows_io.h"

namespace {

// What a terminal program might leave on the port: another speed, parity,
// two stop bits and every kind of flow control and byte dropping.
void leave_everything_on(const char* device) {
  wchar_t path[PORT_PATH_CHARS];
  ASSERT_TRUE(port_path(device, path));
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = CBR_2400;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fParity = TRUE;
  dcb.fOutX = dcb.fInX = TRUE;
  dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fNull = TRUE;
  SetCommState(h, &dcb);  // whatever of it the driver takes
  CloseHandle(h);
}

TEST(WindowsPortLine, ReadBackAfterTheOpenIs9600EightNOneWithNoFlowControl) {
  const char* device = std::getenv("KPAP_TEST_COM");
  if (device == nullptr || *device == '\0') GTEST_SKIP() << "KPAP_TEST_COM names no port to open";
  leave_everything_on(device);
  Port* port = nullptr;
  PlatformResult opened = port_open(device, port);
  ASSERT_TRUE(opened.ok()) << opened.text;
  DCB dcb{};
  bool read_back = port_line_settings(port, &dcb);
  port_close(port);
  ASSERT_TRUE(read_back);

  EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fParity) << "parity checked";
  EXPECT_FALSE(dcb.fOutX) << "XON/XOFF obeyed on output";
  EXPECT_FALSE(dcb.fInX) << "XON/XOFF sent on input";
  EXPECT_FALSE(dcb.fOutxCtsFlow) << "CTS flow control";
  EXPECT_FALSE(dcb.fOutxDsrFlow) << "DSR flow control";
  EXPECT_FALSE(dcb.fDsrSensitivity) << "bytes dropped while DSR is off";
  EXPECT_NE(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE)) << "DTR flow control";
  EXPECT_NE(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE)) << "RTS flow control";
  EXPECT_NE(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE)) << "RTS toggled around each byte";
  EXPECT_FALSE(dcb.fNull) << "NUL bytes stripped";
  EXPECT_FALSE(dcb.fErrorChar) << "bytes with errors replaced";
}

// The settings a port had before kpap, as another program opening it next finds them.
struct PortSettings {
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
};

PortSettings read_settings(const char* device) {
  PortSettings settings;
  wchar_t path[PORT_PATH_CHARS];
  EXPECT_TRUE(port_path(device, path));
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  settings.dcb.DCBlength = sizeof settings.dcb;
  EXPECT_TRUE(GetCommState(h, &settings.dcb));
  EXPECT_TRUE(GetCommTimeouts(h, &settings.timeouts));
  CloseHandle(h);
  return settings;
}

TEST(WindowsPortLine, ThePortGetsItsEarlierSettingsBackOnClose) {
  const char* device = std::getenv("KPAP_TEST_COM");
  if (device == nullptr || *device == '\0') GTEST_SKIP() << "KPAP_TEST_COM names no port to open";
  leave_everything_on(device);
  PortSettings before = read_settings(device);
  Port* port = nullptr;
  PlatformResult opened = port_open(device, port);
  ASSERT_TRUE(opened.ok()) << opened.text;
  port_close(port);
  PortSettings after = read_settings(device);
  const DCB &b = before.dcb, &a = after.dcb;
  EXPECT_EQ(a.BaudRate, b.BaudRate);
  EXPECT_EQ(a.ByteSize, b.ByteSize);
  EXPECT_EQ(a.Parity, b.Parity);
  EXPECT_EQ(a.StopBits, b.StopBits);
  const struct {
    const char* what;
    DWORD after, before;
  } flags[] = {{"parity check", a.fParity, b.fParity},         {"XON/XOFF out", a.fOutX, b.fOutX},
               {"XON/XOFF in", a.fInX, b.fInX},                {"CTS flow", a.fOutxCtsFlow, b.fOutxCtsFlow},
               {"DSR flow", a.fOutxDsrFlow, b.fOutxDsrFlow},   {"DTR control", a.fDtrControl, b.fDtrControl},
               {"RTS control", a.fRtsControl, b.fRtsControl},  {"NUL stripping", a.fNull, b.fNull}};
  for (const auto& f : flags) EXPECT_EQ(f.after, f.before) << f.what;
  EXPECT_EQ(after.timeouts.ReadIntervalTimeout, before.timeouts.ReadIntervalTimeout);
  EXPECT_EQ(after.timeouts.ReadTotalTimeoutConstant, before.timeouts.ReadTotalTimeoutConstant);
  EXPECT_EQ(after.timeouts.WriteTotalTimeoutConstant, before.timeouts.WriteTotalTimeoutConstant);
}

}  // namespace
