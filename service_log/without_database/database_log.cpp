// A build without libpq keeps its log in a file only.
#include "service_log/database_log.h"

bool database_logs_built() { return false; }

const char* database_logs_absent() { return "database logs need the Linux build; this kpap keeps its log in a file"; }

std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, int, std::string& notice, std::string& reason) {
  (void)uri;
  notice.clear();
  reason = database_logs_absent();
  return nullptr;
}

std::unique_ptr<DatabaseLog> open_database_log(const std::string& uri, std::string& notice, std::string& reason) {
  return open_database_log(uri, 30, notice, reason);
}
