// What a pager holds after a write that ended before its read-back matched,
// in the one wording every front end uses (the reason row of the screens,
// standard error of the commands, the service log).
#pragma once

#include <string>

#include "link/link.h"

// "banks 0-2 written, 3-6 as before: write again" when the pager refused bank
// 3's command, "banks 0-2 written, bank 3 may be half written, 4-6 as before:
// write again" when the write broke off inside bank 3, "banks 0-6 written,
// not verified: write again" when the read-back failed or differed. "" when
// the write succeeded or ended before bank 0's command went out.
std::string unverified_write_text(ResultCode code, const WriteStage& stage);
