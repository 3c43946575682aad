// The one-row text of a device that cannot be used: the path gives way, the
// reason is kept whole for as long as it fits the row by itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/device_check.h"

namespace {

std::string of(size_t length, char c) { return std::string(length, c); }

TEST(DeviceMessage, ThePathShrinksBeforeTheReasonLosesAnything) {
  const std::string by_id = "/dev/serial/by-id/usb-Maker_Serial_Cable_A1B2C3D4-if00-port0";
  // Is 70 characters long, so that three dots, one character of the path and ": " beside it fill
  // the 76 columns exactly.
  const std::string join = "Permission denied: join group field-service-techs-east-1, log in again";
  struct Case {
    const char* what;
    std::string device, reason, expected;
  };
  // A 51-character path, ": " and a 24-character reason make 77 columns, one too many, so the path
  // keeps its last 47 characters behind three dots: 3 + 47 + 2 + 24 = 76. A 71-character reason
  // leaves room for the dots alone (3 + 2 + 71); at 72 even they do not fit, and the reason stands
  // by itself, cut only past 76.
  const Case cases[] = {
      {"fits", "/dev/ttyUSB0", "Permission denied", "/dev/ttyUSB0: Permission denied"},
      {"fits to the last column", of(50, 'd'), of(24, 'r'), of(50, 'd') + ": " + of(24, 'r')},
      {"one column over", "/" + of(50, 'd'), of(24, 'r'), "..." + of(47, 'd') + ": " + of(24, 'r')},
      {"a long path", by_id, "not a serial device", "..." + by_id.substr(by_id.size() - 52) + ": not a serial device"},
      {"a long reason beside a short path", "/dev/ttyUSB0", join, "...0: " + join},
      {"the path down to three dots", "/dev/ttyUSB0", of(71, 'r'), "...: " + of(71, 'r')},
      {"no room for the dots", "/dev/ttyUSB0", of(72, 'r'), of(72, 'r')},
      {"a reason as wide as the row", "/dev/ttyUSB0", of(76, 'r'), of(76, 'r')},
      {"a reason wider than the row", "/dev/ttyUSB0", of(70, 'r') + "123456789", of(70, 'r') + "123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = device_message(c.device, c.reason, 76);
    EXPECT_EQ(message, c.expected);
    // Checked apart from the expected text, so that a wrong expectation wider than the row fails
    // as well.
    EXPECT_LE(message.size(), 76u);
  }
}

}  // namespace
