// The plan checked whole before any pager is touched: every column a field
// kpap set takes, every value one its field takes, the frames F4 demands
// where the row and the template decide them, one pager per capcode A.
#pragma once

#include <string>

#include "fleet/plan.h"
#include "settings/pager_settings.h"

struct PlanCheck {
  const PagerSettings* base = nullptr;  // the template, or nullptr: the pager's own settings
  bool allow_duplicate_capcodes = false;
};

// "" when the plan can be programmed, else what refuses it ("PATH: line 3: ...").
// A signal that asks the command to end ends the check early with "": the
// caller looks for it (command_interrupted).
std::string plan_check(const Plan& plan, const PlanCheck& check);

// Why F4 would refuse these settings: "capcode A 1200001 is frame 1,
// capcode B 101111 frame 7"; "" when the frames agree.
std::string frame_refusal(const PagerSettings& record);
