// A build without libpq keeps its log in a file only.
#include "service_log/database_log.h"

bool database_logs_built() { return false; }

const char* database_logs_absent() { return "database logs need the Linux build; this kpap keeps its log in a file"; }

std::unique_ptr<DatabaseLog> open_database_log(const std::string&, std::string& notice, std::string& reason, int) {
  notice.clear();
  reason = database_logs_absent();
  return nullptr;
}
