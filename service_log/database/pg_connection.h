// One connection to the log's database server over libpq, each round trip
// bounded in time: a server that stops answering costs the caller at most
// the time it allows, never an unbounded wait, and the connection is then
// dropped so that the next call connects again.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct pg_conn;

using PgValue = std::optional<std::string>;  // a cell; nullopt is SQL NULL
using PgRow = std::vector<PgValue>;

struct PgAnswer {
  bool ok = false;
  bool unreachable = false;  // the server could not be reached or stopped answering
  std::string sqlstate;      // the server's error code when it refused the statement
  std::string reason;        // one line: libpq's or the server's, the password masked
  std::vector<PgRow> rows;
};

class PgConnection {
 public:
  explicit PgConnection(std::string uri);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects unless connected, waiting at most limit_ms. False with the reason.
  bool connect(int limit_ms, std::string& reason);
  bool connected() const { return conn_ != nullptr; }
  void drop();
  // The server's version as libpq reports it (150004 for 15.4), 0 unconnected.
  int server_version() const;

  // One statement with text parameters ($1, $2, ...); several statements
  // without parameters may go in one text. Waited for at most limit_ms.
  PgAnswer run(const std::string& sql, const std::vector<PgValue>& params, int limit_ms);

  const std::string& uri() const { return uri_; }

 private:
  bool wait(bool for_write, long long deadline);
  std::string one_line(const char* text) const;

  std::string uri_;
  pg_conn* conn_ = nullptr;
};
