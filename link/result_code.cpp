/*
 * Turns result and step codes into their texts and fills in the one value such a text may hold.
 * result_text and progress_text search constant tables and return pointers to string literals,
 * which stay valid for the whole run and still carry their %d or %s. message_text then splits such
 * a text with message_parts and joins it again with the number or name in the gap.
 */
#include "link/result_code.h"

namespace {

struct ResultText {
  ResultCode code;
  const char* text;
};

// Searched by code, not indexed, as the numbers have gaps (14 is followed by 16); the order of the
// rows is therefore free.
constexpr ResultText result_texts[] = {
    {ResultCode::ok, "The pager replies 'OK'. No error found."},
    {ResultCode::syn_timeout, "Time out on receiving SYN word!"},
    {ResultCode::ctrl_b, "Ctrl-B pressed, function terminated !"},
    {ResultCode::syn_error, "Error in receiving SYN word!"},
    {ResultCode::data_timeout, "Time out on receiving data!"},
    {ResultCode::not_in_service, "The pager is not in service mode. Please put it into service mode and retry!"},
    {ResultCode::enter_failed, "The pager failed to enter test mode!"},
    {ResultCode::ack_error, "Error in receiving ACK/NAK!"},
    {ResultCode::function_failed, "Function test failed!"},
    {ResultCode::etb_error, "Error in receiving ETB!"},
    {ResultCode::etb_timeout, "Time out on receiving ETB!"},
    {ResultCode::read_error, "Error in reading options!"},
    {ResultCode::nak_timeout, "Time out on receiving NAK, lost communication from device!"},
    {ResultCode::nak_error, "Error in receiving NAK!"},
    {ResultCode::cannot_open, "Cannot open file: %s!"},
    {ResultCode::ack_timeout, "Time out of receiving ACK!"},
    {ResultCode::pager_refused, "8031 cannot receive data from PC!"},
    {ResultCode::ack_nak_timeout, "Time out on receiving ACK / NAK!"},
    {ResultCode::write_error, "Error in writing options!"},
    {ResultCode::verify_error, "Data verification error!"},
    {ResultCode::frame_mismatch, "Frame values of all addresses must be the same!"},
    {ResultCode::serial_error, "Error in serial communication!"},
    {ResultCode::cannot_create, "Cannot create file, %s. The disk might be full or write-protected!"},
    {ResultCode::incompatible, "The config file, %s, is not compatible with this address programmer!"},
};

struct ProgressText {
  ProgressCode code;
  const char* text;
};

constexpr ProgressText progress_texts[] = {
    {ProgressCode::contacting, "Contacting pager. Please wait."},
    {ProgressCode::writing_bank, "Writing options: Bank %d"},
    {ProgressCode::resetting, "Resetting pager to operation mode..."},
    {ProgressCode::entering, "Putting pager into service mode..."},
    {ProgressCode::reading_bank, "Reading options: Bank %d"},
    {ProgressCode::generating_esid, "Generating ESID. Please wait."},
};

}  // namespace

const char* result_text(ResultCode code) {
  for (const ResultText& entry : result_texts)
    if (entry.code == code) return entry.text;
  return "Unknown error.";
}

MessageParts message_parts(const char* text) {
  std::string whole = text;
  size_t at = whole.find('%');
  // A text without a mark, or with a lone % as its last character, comes back whole with mark 0.
  if (at == std::string::npos || at + 1 >= whole.size()) return {whole, 0, ""};
  // "Writing options: Bank %d" gives "Writing options: Bank ", 'd' and "": at + 2 then equals the
  // length, which substr accepts.
  return {whole.substr(0, at), whole[at + 1], whole.substr(at + 2)};
}

std::string message_text(const char* text, int number, const std::string& name) {
  MessageParts parts = message_parts(text);
  // A mark other than d or s vanishes with nothing in its place. The name is joined in, not used
  // as a format, so a % in a file name stays as it is.
  std::string middle = parts.mark == 'd' ? std::to_string(number) : parts.mark == 's' ? name : "";
  return parts.before + middle + parts.after;
}

const char* progress_text(ProgressCode code) {
  for (const ProgressText& entry : progress_texts)
    if (entry.code == code) return entry.text;
  // Unlike result_text, an unknown code gives an empty text here.
  return "";
}
