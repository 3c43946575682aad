/*
 * Turns a result code and the stage a write reached into one line of text, gathering its parts in
 * bank order and joining them with commas.
 */
#include "operations/unverified_write.h"

#include <vector>

namespace {

constexpr int LAST_WRITTEN_BANK = 6;

// "bank 3", "banks 0-2"; "" for an empty range.
std::string banks(int first, int last, bool with_word) {
  if (first > last) return "";
  std::string word = with_word ? (first == last ? "bank " : "banks ") : "";
  return word + std::to_string(first) + (first == last ? "" : "-" + std::to_string(last));
}

}  // namespace

std::string unverified_write_text(ResultCode code, const WriteStage& stage) {
  if (code == ResultCode::ok) return "";
  // Before the bank check: a read-back that fails in its contact is under no bank yet.
  if (stage.all_written) return banks(0, LAST_WRITTEN_BANK, true) + " written, not verified: write again";
  if (stage.bank < 0) return "";
  int k = stage.bank;
  // Bank 0 counts only once its command was sent; sent but not taken gives "no bank written, 0-6
  // as before: write again".
  if (k == 0 && !stage.command_sent) return "";
  std::vector<std::string> parts;
  if (k > 0) parts.push_back(banks(0, k - 1, true) + " written");
  if (stage.command_taken) parts.push_back("bank " + std::to_string(k) + " may be half written");
  if (k == 0 && !stage.command_taken) parts.push_back("no bank written");
  // A taken command puts bank k itself in doubt, so the untouched range starts after it: k = 6
  // gives 7, past the last bank, and that part is dropped.
  int unchanged_from = stage.command_taken ? k + 1 : k;
  if (unchanged_from <= LAST_WRITTEN_BANK) parts.push_back(banks(unchanged_from, LAST_WRITTEN_BANK, false) + " as before");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text + ": write again";
}
