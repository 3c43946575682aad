// Reading back what kpap prints as JSON: a string member decoded to its code
// points, as a JSON reader would, and a number member.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// The string literal at json[pos] (its opening quote), decoded; pos ends past it.
inline std::u32string json_decode_string(std::string_view json, size_t& pos) {
  std::u32string out;
  ++pos;
  while (pos < json.size() && json[pos] != '"') {
    auto b = static_cast<uint8_t>(json[pos]);
    if (b == '\\') {
      char e = json[pos + 1];
      if (e == 'u') {
        out += static_cast<char32_t>(std::strtoul(std::string(json.substr(pos + 2, 4)).c_str(), nullptr, 16));
        pos += 6;
      } else {
        out += e == 'n' ? U'\n' : e == 't' ? U'\t' : e == 'r' ? U'\r' : static_cast<char32_t>(e);
        pos += 2;
      }
      continue;
    }
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(json[pos + k]) & 0x3F);
    out += c;
    pos += length;
  }
  ++pos;
  return out;
}

// Where the value of the first member named key begins, after "key": and blanks.
inline std::optional<size_t> json_member_at(std::string_view json, std::string_view key, size_t from = 0) {
  size_t at = json.find("\"" + std::string(key) + "\":", from);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size() + 3;
  while (at < json.size() && json[at] == ' ') ++at;
  return at;
}

inline std::optional<std::u32string> json_member_string(std::string_view json, std::string_view key, size_t from = 0) {
  std::optional<size_t> at = json_member_at(json, key, from);
  if (!at || json[*at] != '"') return std::nullopt;
  return json_decode_string(json, *at);
}

inline std::optional<long long> json_member_number(std::string_view json, std::string_view key, size_t from = 0) {
  std::optional<size_t> at = json_member_at(json, key, from);
  if (!at || json[*at] == '"' || json[*at] == 'n') return std::nullopt;
  return std::strtoll(std::string(json.substr(*at, 24)).c_str(), nullptr, 10);
}
