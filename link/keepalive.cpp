// The keep-alive on the timer tick: while the pager is in service mode and no
// foreground operation owns the line, a SYN every 1641 ticks (about 90 s) and
// one reply byte drained, so the pager does not fall back to operation mode.
#include <mutex>

#include "link/link.h"
#include "link/link_state.h"
#include "link/protocol.h"

namespace {
constexpr uint16_t KEEPALIVE_TICKS = 1641;
}  // namespace

void keepalive_tick() {
  {
    // Held for the whole run: a foreground that has set link_busy, or opened
    // or closed the port, knows that no run is in progress.
    std::lock_guard<std::mutex> hold(link_mutex);
    if (link_busy || !service_mode) {
      tick_count = 0;
    } else {
      // A port that is not open (F7, a failed device) is left alone: no SYN
      // goes out and nothing is drained, but the count goes on.
      bool open = port_is_open();
      if (++tick_count >= KEEPALIVE_TICKS) {
        tick_count = 0;
        if (open) {
          serial_send(SYN);
          keepalive_pending = 1;
        }
      }
      if (open && keepalive_pending && serial_ready()) {
        keepalive_pending = 0;
        uint8_t discarded;
        port_read(&discarded);
      }
    }
  }
  if (saved_tick_vector) saved_tick_vector();
}
