/*
 * Drives libpq's non-blocking calls so that connecting and running SQL wait on the socket under a
 * deadline. run() calls connect() first, which does nothing while a connection is open, then
 * sends, flushes and reads until libpq has no more results, gathering them into one PgAnswer. A
 * timeout or a broken connection ends in drop(), which leaves conn_ null so that the next run()
 * connects anew; a statement the server merely refuses keeps the connection. Text from libpq or
 * the server passes through one_line() before it becomes a reason.
 */
#include "service_log/database/pg_connection.h"

#include <libpq-fe.h>

#include "platform/descriptor_wait.h"
#include "platform/platform.h"
#include "service_log/log_uri.h"

namespace {

// The password of a URI's user part, to be kept out of every message.
std::string uri_password(const std::string& uri) {
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr);
  std::string password;
  if (!options) return password;
  // The option array ends at an entry whose keyword is null. The value is copied out because
  // PQconninfoFree releases the strings too.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val) password = o->val;
  PQconninfoFree(options);
  return password;
}

}  // namespace

PgConnection::PgConnection(std::string uri) : uri_(std::move(uri)) {}

PgConnection::~PgConnection() { drop(); }

void PgConnection::drop() {
  if (conn_) PQfinish(conn_);
  // Null marks the object unconnected, so a second drop() does nothing and connect() starts over.
  conn_ = nullptr;
}

int PgConnection::server_version() const { return conn_ ? PQserverVersion(conn_) : 0; }

std::string PgConnection::one_line(const char* text) const {
  std::string line;
  for (const char* c = text; c && *c; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '\t') {
      // A break becomes "; " only between two pieces of text: "a\r\n\tb\n" gives "a; b", since the
      // \r defers to the \n after it, the tab is skipped and the last break adds nothing.
      if (!line.empty() && line.back() != ' ') line += c[1] && c[1] != '\n' ? "; " : "";
      while (c[1] == '\t' || c[1] == ' ') ++c;
      continue;
    }
    line += *c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  std::string password = uri_password(uri_);
  for (size_t at; !password.empty() && (at = line.find(password)) != std::string::npos;) line.replace(at, password.size(), "***");
  return line;
}

bool PgConnection::wait(bool for_write, long long deadline) {
  // What is left of the whole call's deadline, not a fresh limit for each wait: with 800 ms left
  // it waits 800 ms at most, with nothing left it fails at once.
  long long left = deadline - clock_ms();
  return left > 0 && descriptor_wait(PQsocket(conn_), for_write, static_cast<int>(left)) == 1;
}

bool PgConnection::connect(int limit_ms, std::string& reason) {
  if (conn_) return true;
  long long deadline = clock_ms() + limit_ms;
  conn_ = PQconnectStart(uri_.c_str());
  if (!conn_) {
    reason = "out of memory";
    return false;
  }
  if (PQstatus(conn_) == CONNECTION_BAD) {
    reason = one_line(PQerrorMessage(conn_));
    drop();
    return false;
  }
  // libpq wants the socket writable before the first PQconnectPoll, so the state starts as
  // writing; after that each poll names the direction to wait for.
  for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
    if (state == PGRES_POLLING_OK) break;
    if (state == PGRES_POLLING_FAILED) {
      // The message belongs to the connection and must be read before drop() frees it.
      reason = one_line(PQerrorMessage(conn_));
      drop();
      return false;
    }
    if (!wait(state == PGRES_POLLING_WRITING, deadline)) {
      reason = "no answer from the server within " + std::to_string(limit_ms / 1000.0).substr(0, 3) + " s";
      drop();
      return false;
    }
    state = PQconnectPoll(conn_);
  }
  // From here on a send queues what the socket will not take, and run() flushes it under its
  // deadline.
  PQsetnonblocking(conn_, 1);
  // The server's notices are for its own log, never for the terminal.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  return true;
}

PgAnswer PgConnection::run(const std::string& sql, const std::vector<PgValue>& params, int limit_ms) {
  PgAnswer answer;
  if (!connect(limit_ms, answer.reason)) {
    answer.unreachable = true;
    return answer;
  }
  long long deadline = clock_ms() + limit_ms;
  // Ends the call for a connection that can no longer be used. An empty why takes libpq's message,
  // which has to be copied before drop().
  auto lost = [&](const std::string& why) {
    answer.ok = false;
    answer.unreachable = true;
    answer.reason = why.empty() ? one_line(PQerrorMessage(conn_)) : why;
    if (answer.reason.empty()) answer.reason = "the connection to the server was lost";
    drop();
    return answer;
  };
  std::vector<const char*> values;
  // These pointers lead into params, which outlives the send; a null pointer is sent as SQL NULL.
  for (const PgValue& p : params) values.push_back(p ? p->c_str() : nullptr);
  int sent = params.empty() ? PQsendQuery(conn_, sql.c_str())
                            : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                values.data(), nullptr, nullptr, 0);
  if (!sent) return lost("");
  for (int flushed; (flushed = PQflush(conn_)) != 0;) {
    if (flushed < 0 || !wait(true, deadline)) return lost(flushed < 0 ? "" : "the server did not answer in time");
  }
  answer.ok = true;
  for (;;) {
    // PQgetResult would block while libpq is still busy, so input is awaited and consumed first.
    while (PQisBusy(conn_)) {
      if (!wait(false, deadline)) return lost("the server did not answer in time");
      if (!PQconsumeInput(conn_)) return lost("");
    }
    PGresult* result = PQgetResult(conn_);
    // Only a null result ends the command. Results are read up to it even after an error, or the
    // connection could not take the next statement.
    if (!result) break;
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
      // With several statements in one text, the rows of the last one that returned a row set are
      // kept.
      answer.rows.clear();
      for (int r = 0; r < PQntuples(result); ++r) {
        PgRow row;
        for (int c = 0; c < PQnfields(result); ++c)
          row.push_back(PQgetisnull(result, r, c) ? PgValue{} : PgValue{PQgetvalue(result, r, c)});
        answer.rows.push_back(std::move(row));
      }
    } else if (status != PGRES_COMMAND_OK && answer.ok) {
      // The first failure stays the reason; later ones do not overwrite it.
      answer.ok = false;
      const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
      answer.sqlstate = state ? state : "";
      const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      answer.reason = one_line(primary ? primary : PQresultErrorMessage(result));
    }
    PQclear(result);
  }
  // The server may have ended the session along with its answer; that counts as unreachable, even
  // if the results had been fine.
  if (PQstatus(conn_) == CONNECTION_BAD) return lost("");
  return answer;
}
