// The log's tables in the database, in their own schema kpap with its
// version number: made on first use, an older one brought up to date in one
// transaction, a newer one (of a later kpap) refused and never altered.
#pragma once

#include <string>
#include <vector>

class PgConnection;

constexpr int PG_SCHEMA_VERSION = 2;

// The statements that take the schema from version n to n + 1, at index n.
const std::vector<std::string>& pg_schema_steps();

// Makes the schema ready for this kpap. found: the version it had (0: none).
// False with the reason when it cannot be read or made, or is newer.
bool pg_schema_ready(PgConnection& connection, int limit_ms, int& found, std::string& reason);
