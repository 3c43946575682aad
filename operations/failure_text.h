// A failed operation in words, as the command line and the batch say it.
#pragma once

#include <string>

#include "operations/operations.h"

// What an operation the operator's stop of a run broke off says, on the command line and in the log.
constexpr char STOPPED_BY_OPERATOR[] = "stopped by the operator";

// The message of a result as the command line says it: the screens' text and
// the device's reason; "stopped by the operator" for a run's stop.
std::string result_message(const OperationResult& result);
// A failure's line: "TEXT (code N)".
std::string failure_line(const OperationResult& result);
// The same ("interrupted" when a signal ended it), followed by what a write
// that ended unverified left in the pager: "MESSAGE; banks 0-2 written, ...".
std::string failure_message(const OperationResult& result);
