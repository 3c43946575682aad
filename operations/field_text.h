// Settings fields as text: a value as the screens show it, and FIELD=VALUE
// assignments applied by the editors' rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/page_fields.h"
#include "settings/pager_settings.h"

// The value of a page field as the screens show it, each byte as its glyph
// (names in their brackets, choice texts without their padding).
std::string view_value(const PageField& field, const PagerSettings& record);

// Applies FIELD=VALUE assignments to record by the editors' rules: the
// message naming the first one refused, "" when every one was taken (record
// then partly changed: callers work on a copy).
std::string assignment_error(PagerSettings& record, const std::vector<std::string>& assignments);

// Text without its trailing blanks (the choice texts are padded to 17).
std::string_view trim_right(std::string_view text);
