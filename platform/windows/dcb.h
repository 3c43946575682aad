// The line kpap sets on a COM port, as a pure function of the device control
// block the port had: 9600 bit/s 8N1, binary, no parity check, no flow
// control of any kind, no byte dropped or replaced, DTR and RTS on; every
// other field (the XON/XOFF characters and limits, the event character) as
// it was. A template over the block's type so that it is tested on every
// system with a block of the same fields.
#pragma once

namespace line_dcb {

// The system's values (checked against its headers where they exist).
constexpr unsigned long SPEED_9600 = 9600;
constexpr unsigned char NO_PARITY = 0;
constexpr unsigned char ONE_STOP_BIT = 0;
constexpr unsigned DTR_ENABLE = 1;
constexpr unsigned RTS_ENABLE = 1;

}  // namespace line_dcb

template <typename Dcb>
Dcb kpap_line(Dcb dcb) {
  dcb.BaudRate = line_dcb::SPEED_9600;
  dcb.ByteSize = 8;
  dcb.Parity = line_dcb::NO_PARITY;
  dcb.StopBits = line_dcb::ONE_STOP_BIT;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = line_dcb::DTR_ENABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;  // it would drop every 0x00 byte
  dcb.fRtsControl = line_dcb::RTS_ENABLE;
  dcb.fAbortOnError = 0;
  return dcb;
}
