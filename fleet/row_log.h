// A row's line in the service log, the same from the one-port batch and from
// every bench station: the result, what the row gave the pager (a failure:
// what the pager holds, as far as known), and the pager's own ESID whenever it was read.
#pragma once

#include <string>

#include "fleet/row_routine.h"

void log_row(Session& session, const RowOutcome& outcome, const std::string& text);
