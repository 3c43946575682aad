// A settings record as the command line prints it: the fields of the two
// screens with label, value as the screens show it and field name, as text or
// JSON; every field of the record for diagnosis; the fields two records differ in.
#pragma once

#include <string>
#include <vector>

#include "operations/field_text.h"
#include "settings/page_fields.h"
#include "settings/pager_settings.h"

// kpap show: a heading per page, then one line per field; all adds every
// field of the record by its name.
std::string view_text(const PagerSettings& record, bool all);

// The members of the JSON object of a record (without the braces), each on
// its own line indented by two: "  \"capcode_a\": 1111", ...
std::vector<std::string> view_json_members(const PagerSettings& record, bool all);
// One JSON object of members, one to a line.
std::string json_object(const std::vector<std::string>& members);
// The member every command's object opens with: "  \"result\": {\"code\": N, \"text\": ...}".
std::string json_result(int code, const std::string& text);

// The page fields a and b differ in (the ESID only if esid).
std::vector<const PageField*> view_differences(const PagerSettings& a, const PagerSettings& b, bool esid);
// kpap diff's lines: "capcode_a: 0001111 (7) -> 0001119 (7)".
std::string view_diff_text(const PagerSettings& a, const PagerSettings& b, const std::vector<const PageField*>& fields);
