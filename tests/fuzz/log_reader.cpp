// Any text as the service log read back: refused with a reason when it has
// no header of the log's columns, else every line either read, with its
// number, or passed over, never both, in the order of the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "service_log/log_reader.h"
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LogReading reading;
  std::string error;
  if (!service_log_parse(text, reading, error)) {
    fuzz_check(!error.empty(), "a log refused without a reason");
    return 0;
  }
  fuzz_check(!reading.header.empty(), "a log read without its header");
  int physical = 1;
  for (char c : text) physical += c == '\n';
  int last = 0;
  size_t next_passed = 0;
  for (const LogLine& line : reading.lines) {
    fuzz_check(line.number > last && line.number <= physical, "a line out of order or beyond the text");
    while (next_passed < reading.passed_over.size() && reading.passed_over[next_passed] < line.number) ++next_passed;
    fuzz_check(next_passed == reading.passed_over.size() || reading.passed_over[next_passed] != line.number,
               "a line both read and passed over");
    for (const std::string& column : reading.header) reading.cell(line, column.c_str());
    reading.cell(line, "row_values");
    last = line.number;
  }
  for (size_t i = 1; i < reading.passed_over.size(); ++i)
    fuzz_check(reading.passed_over[i] > reading.passed_over[i - 1], "lines passed over out of order");
  return 0;
}
