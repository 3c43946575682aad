// The line kpap sets, from whatever block the port had: its own fields set,
// the rest kept. Natively on a block of the same fields as the system's.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/dcb.h"

namespace {

#ifdef _WIN32
using Dcb = DCB;
#else
struct Dcb {
  uint32_t DCBlength, BaudRate;
  uint32_t fBinary : 1, fParity : 1, fOutxCtsFlow : 1, fOutxDsrFlow : 1, fDtrControl : 2, fDsrSensitivity : 1,
      fTXContinueOnXoff : 1, fOutX : 1, fInX : 1, fErrorChar : 1, fNull : 1, fRtsControl : 2, fAbortOnError : 1,
      fDummy2 : 17;
  uint16_t wReserved, XonLim, XoffLim;
  uint8_t ByteSize, Parity, StopBits;
  char XonChar, XoffChar, ErrorChar, EofChar, EvtChar;
  uint16_t wReserved1;
};
#endif

// Everything a terminal program might have left: 2400 7E2, XON/XOFF both
// ways, hardware handshakes, NUL stripping, error replacement, abort on error.
Dcb left_by_another_program() {
  Dcb dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 2400;
  dcb.ByteSize = 7;
  dcb.Parity = 2;    // even
  dcb.StopBits = 2;  // two
  dcb.fParity = dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = 1;
  dcb.fDsrSensitivity = dcb.fNull = dcb.fErrorChar = dcb.fAbortOnError = 1;
  dcb.fTXContinueOnXoff = 0;
  dcb.fDtrControl = 2;  // handshake
  dcb.fRtsControl = 3;  // toggle
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = 100;
  dcb.XoffLim = 200;
  dcb.ErrorChar = '?';
  dcb.EvtChar = 0x7E;
  return dcb;
}

TEST(LineDcb, SetsTheLineAndNoFlowControlAndKeepsTheRest) {
  const Dcb before = left_by_another_program();
  const Dcb line = kpap_line(before);
  EXPECT_EQ(line.BaudRate, 9600u);
  EXPECT_EQ(line.ByteSize, 8);
  EXPECT_EQ(line.Parity, 0);
  EXPECT_EQ(line.StopBits, 0);
  EXPECT_EQ(line.fBinary, 1u);
  const struct {
    const char* what;
    unsigned got, want;
  } flags[] = {
      {"parity checked", line.fParity, 0},          {"XON/XOFF obeyed on output", line.fOutX, 0},
      {"XON/XOFF sent on input", line.fInX, 0},     {"CTS flow control", line.fOutxCtsFlow, 0},
      {"DSR flow control", line.fOutxDsrFlow, 0},   {"bytes dropped while DSR is off", line.fDsrSensitivity, 0},
      {"NUL bytes stripped", line.fNull, 0},        {"bytes with errors replaced", line.fErrorChar, 0},
      {"transfers aborted on an error", line.fAbortOnError, 0}, {"sending stopped after XOFF", line.fTXContinueOnXoff, 1},
      {"DTR on, no handshake", line.fDtrControl, 1}, {"RTS on, no handshake or toggling", line.fRtsControl, 1},
  };
  for (const auto& f : flags) EXPECT_EQ(f.got, f.want) << f.what;
  // Not the line's: kept as they were.
  EXPECT_EQ(line.DCBlength, before.DCBlength);
  EXPECT_EQ(line.XonChar, before.XonChar);
  EXPECT_EQ(line.XoffChar, before.XoffChar);
  EXPECT_EQ(line.XonLim, before.XonLim);
  EXPECT_EQ(line.XoffLim, before.XoffLim);
  EXPECT_EQ(line.ErrorChar, before.ErrorChar);
  EXPECT_EQ(line.EvtChar, before.EvtChar);
}

}  // namespace
