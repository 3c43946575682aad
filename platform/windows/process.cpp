#include "platform/process.h"

#include <windows.h>

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size) || !name[0]) return "localhost";
  return name;
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

bool process_identity(long pid, uint64_t& started, std::string& program) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  FILETIME created{}, ended{}, kernel{}, user{};
  char image[MAX_PATH] = "";
  DWORD size = sizeof image;
  bool ok = GetProcessTimes(h, &created, &ended, &kernel, &user) && QueryFullProcessImageNameA(h, 0, image, &size);
  CloseHandle(h);
  if (!ok) return false;
  started = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  std::string path = image;
  size_t slash = path.find_last_of("\\/");
  program = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}
