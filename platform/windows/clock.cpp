// Monotonic time from the performance counter, the delay, and the system
// timer's resolution the waits need.
#include "platform/platform.h"
#include "platform/windows/windows_io.h"

#include <mmsystem.h>

namespace {

int64_t counter_frequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}

int64_t counter_now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<int64_t>(now.QuadPart);
}

// A wait shorter than this is an exchange's or a tone's, and needs the 1 ms
// timer; an idle program's waits are longer (or have no limit).
constexpr int FINE_WAIT_MS = 200;

bool timer_fine = false;  // timeBeginPeriod(1) in force (the system ends it with the process)

}  // namespace

void timer_resolution_for(int timeout_ms) {
  if (timeout_ms == 0) return;  // a look, no sleep
  bool fine = timeout_ms > 0 && timeout_ms < FINE_WAIT_MS;
  if (fine == timer_fine) return;
  if (fine)
    timeBeginPeriod(1);
  else
    timeEndPeriod(1);
  timer_fine = fine;
}

int64_t clock_ms() {
  int64_t ticks = counter_now(), frequency = counter_frequency();
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

int64_t clock_us() {
  int64_t ticks = counter_now(), frequency = counter_frequency();
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

long clock_seconds() { return static_cast<long>(counter_now() / counter_frequency()); }

int clock_resumptions() { return 0; }  // a console program is never stopped and continued

namespace {
bool tone_sounding = false;
int64_t tone_began = 0;
}  // namespace

void tone_started(int64_t at_ms) {
  tone_sounding = true;
  tone_began = at_ms;
}

void tone_ended() { tone_sounding = false; }

// Beep sounds the tone before it returns, so the delay that times a tone
// counts from when the tone began: the two together last as long as the tone.
void delay_ms(int milliseconds) {
  prepare_wait();
  int64_t until = (tone_sounding ? tone_began : clock_ms()) + milliseconds;
  for (int64_t left = until - clock_ms(); left > 0; left = until - clock_ms())
    wait_once(false, nullptr, 0, static_cast<int>(left));
}
