#include "link/link_state.h"

std::atomic<uint16_t> link_busy{1};
std::atomic<uint16_t> service_mode{0};
std::atomic<uint16_t> keepalive_pending{0};
std::atomic<uint16_t> tick_count{0};
std::atomic<uint16_t> port_base{COM1_BASE};
std::atomic<char> port_digit{'1'};
TickHandler saved_tick_vector = nullptr;
std::mutex link_mutex;

void claim_link() {
  std::lock_guard<std::mutex> hold(link_mutex);
  link_busy = 1;
}
