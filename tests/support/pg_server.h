// A PostgreSQL server of the test's own: initdb into a temporary directory
// (as the postgres user when the test runs as root, since initdb refuses
// root), listening on a Unix socket in that directory only, with a password
// for its one user; stopped and removed when the object goes.
#pragma once

#include <string>

struct PgServer {
  std::string dir;   // the data, the socket and the server's log
  std::string bin;   // the server's binaries
  bool running = false;

  PgServer() = default;
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;
  ~PgServer();

  static constexpr const char* USER = "kpap";
  static constexpr const char* PASSWORD = "s3cret-pw";
  static constexpr int PORT = 5432;

  // postgresql://USER:PASSWORD@/DATABASE?host=DIR&port=PORT (password "" leaves it out).
  std::string uri(const std::string& database = "kpap", const std::string& password = PASSWORD) const;
};

// Makes and starts a server with a database "kpap". False with why (the
// test then skips: no server binaries here).
bool pg_server_start(PgServer& server, std::string& why);
// Stops it at once (as a crash would) or starts it again.
bool pg_server_stop(PgServer& server);
bool pg_server_restart(PgServer& server);
// Runs SQL with psql on database; its output (unaligned, tuples only), or why it failed.
bool pg_sql(const PgServer& server, const std::string& sql, std::string& output, const std::string& database = "kpap");
