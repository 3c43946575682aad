#include "platform/process.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/windows/wide_text.h"

// The C library's own split of the command line, in UTF-16: the same words
// the narrow argv has, without the code page's losses.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand, int* start_info);

namespace {

std::vector<std::string> arguments;
std::vector<char*> argument_pointers;
std::map<std::string, std::string> environment_copies;  // each value stays where it was handed out

}  // namespace

void program_arguments(int argc, char**& argv) {
  int count = 0, start_info = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  if (__wgetmainargs(&count, &wide, &environment, 0, &start_info) != 0 || !wide || count != argc) return;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(wide[i]));
  for (std::string& a : arguments) argument_pointers.push_back(a.data());
  argument_pointers.push_back(nullptr);
  argv = argument_pointers.data();
}

// The process's own environment, where a variable may be set and empty.
const char* environment_value(const char* name) {
  std::wstring wide_name = wide_text(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
  std::wstring value(n, L'\0');
  n = n ? GetEnvironmentVariableW(wide_name.c_str(), value.data(), n) : 0;
  std::string& copy = environment_copies[name];
  copy = utf8_text(value.data(), static_cast<int>(n));
  return copy.c_str();
}

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size) || !name[0]) return "localhost";
  return utf8_text(name);
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Being refused access still proves that the process exists.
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
  wchar_t image[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  bool ok = GetProcessTimes(h, &created, &ended, &kernel, &user) && QueryFullProcessImageNameW(h, 0, image, &size);
  CloseHandle(h);
  if (!ok) return false;
  started = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  std::string path = utf8_text(image, static_cast<int>(size));
  size_t slash = path.find_last_of("\\/");
  program = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}
