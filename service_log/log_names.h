// How the log knows a plan and a row: by the plan's file name and the row's values as a set.
#pragma once

#include <string>
#include <string_view>

std::string plan_known_name(std::string_view plan);
std::string row_values_set(std::string_view values);
