// The service log named by a database URI instead of a file path: what
// counts as one, and how one is shown without its password.
#pragma once

#include <string>
#include <string_view>

// Whether where names a database server (postgresql:// or postgres://)
// rather than a file.
bool log_is_database_uri(std::string_view where);

// The URI as it may be shown and logged: a password in its user part or in
// a password= parameter replaced by ***.
std::string log_uri_masked(std::string_view uri);
