/*
 * Passes console control handlers to the system and keeps the latest in last_handler for the test
 * hook. The hook's setting is read at the first registration. Counting bytes then leads to
 * deliver, which runs that handler on its own thread and ends the process.
 */
#include "platform/windows/console_events.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace {

std::atomic<PHANDLER_ROUTINE> last_handler{nullptr};

// The test hook's event and the byte it comes after; 0 bytes: none.
bool hook_read = false;
DWORD hook_event = 0;
long hook_after = 0;
std::atomic<long> bytes_taken{0};

void read_hook() {
  if (hook_read) return;
  hook_read = true;
  const char* setting = environment_value("KPAP_TEST_CONSOLE_EVENT");
  if (!setting) return;
  const struct {
    const char* name;
    DWORD event;
  } kinds[] = {{"close:", CTRL_CLOSE_EVENT}, {"logoff:", CTRL_LOGOFF_EVENT}, {"shutdown:", CTRL_SHUTDOWN_EVENT}};
  for (const auto& kind : kinds)
    if (std::strncmp(setting, kind.name, std::strlen(kind.name)) == 0) {
      hook_event = kind.event;
      // close:12 gives 12; without a number atol gives 0 and the hook stays off.
      hook_after = std::atol(setting + std::strlen(kind.name));
    }
}

DWORD WINAPI deliver(void*) {
  PHANDLER_ROUTINE handler = last_handler.load();
  if (handler) handler(hook_event);
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

bool closing_event(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

void console_handler_add(PHANDLER_ROUTINE handler) {
  read_hook();
  SetConsoleCtrlHandler(handler, TRUE);
  last_handler = handler;
}

void console_handler_remove(PHANDLER_ROUTINE handler) {
  SetConsoleCtrlHandler(handler, FALSE);
  PHANDLER_ROUTINE mine = handler;
  // Clears the slot only while it still holds this handler, so a later registration stays.
  last_handler.compare_exchange_strong(mine, nullptr);
}

void console_event_hook_byte() {
  // With hook_after 3, only the third call passes; later counts no longer match.
  if (hook_after <= 0 || ++bytes_taken != hook_after) return;
  if (HANDLE thread = CreateThread(nullptr, 0, deliver, nullptr, 0, nullptr)) CloseHandle(thread);
}
