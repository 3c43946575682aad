/*
 * Turns a written time stamp into milliseconds since 1970 by arithmetic on its fields, and reads
 * the system clock on the same scale so the two can be compared. The parser checks the fixed
 * positions first, then the optional milliseconds, then the offset, and sets its result only when
 * the whole text has passed.
 */
#include "service_log/log_time.h"

#include <charconv>
#include <chrono>

namespace {

bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  // from_chars stops at the first character it can't use, so the end is compared too: "1:" would
  // otherwise read as 1.
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  return error == std::errc() && end == text.data() + at + count;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int year, int month, int day) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the year's end. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yoe = year - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool log_time_ms(std::string_view text, int64_t& ms) {
  int year, month, day, hour, minute, second, millis = 0;
  // The length test must come first, as it guards the fixed indexes after it.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
      !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
      !digits(text, 17, 2, second) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    return false;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    if (!digits(text, at + 1, 3, millis)) return false;
    at += 4;
  }
  int64_t offset = 0;
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    at += 1;
  } else {
    int offset_hours = 0, offset_minutes = 0;
    // Exactly six characters must remain, so trailing text fails and the indexes below stay inside
    // the text.
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || !digits(text, at + 1, 2, offset_hours) ||
        text[at + 3] != ':' || !digits(text, at + 4, 2, offset_minutes))
      return false;
    // Subtracted later: 12:00:00+02:00 gives 7200 and so 10:00 UTC.
    offset = (offset_hours * 60 + offset_minutes) * 60 * (text[at] == '-' ? -1 : 1);
  }
  int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  ms = seconds * 1000 + millis;
  return true;
}

int64_t wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
