// How every platform call that can fail says how it went: ok, or the
// system's error number and a short text for a message. The text is whole;
// a front end shortens it where it draws it.
#pragma once

#include <string>
#include <utility>

struct PlatformResult {
  int code = 0;      // errno (GetLastError() on Windows); -1 for a refusal of the platform's own ("not a regular file")
  std::string text;  // why it failed ("/dev/ttyS0: Permission denied"); "" when ok
  bool ok() const { return code == 0; }
};

inline PlatformResult platform_ok() { return {}; }
// code 0 is taken as -1: a failure is never ok.
inline PlatformResult platform_failure(int code, std::string text) {
  return {code != 0 ? code : -1, std::move(text)};
}
