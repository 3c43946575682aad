// What the operator can have done to a pager or a settings file, once for
// every front end: the screens' F1 to F7 and the ESID prompt, and the command
// line. Each pager operation claims the line for its whole exchange (the
// keep-alive stays silent meanwhile) and reports its steps and its outcome
// through the session link's LinkObserver (link/observer.h); without an
// observer it runs silently. The link's cancel token ends a wait for the
// pager. Every operation that reached the line writes its line in the
// service log, under the session's context.
// Loading and saving never touch the line: the keep-alive goes on.
#pragma once

#include <cstdint>
#include <string>

#include "link/result_code.h"
#include "operations/session.h"
#include "platform/files.h"
#include "settings/option_codec.h"
#include "settings/pager_settings.h"

// Everything a message about an operation needs.
struct OperationResult {
  ResultCode code = ResultCode::ok;
  int bank = -1;          // the bank being moved when it failed; -1 outside a bank transfer
  std::string reason;     // the device or file and its fault ("/dev/ttyS0: write timed out"), else ""
  char held[80] = "";     // what a write that ended unverified left in the pager (operations/unverified_write.h), else ""
  WriteStage stage;       // how far a write got before it failed
  bool stopped = false;   // ctrl_b because the operator ended the run, not a Ctrl-B
  bool ok() const { return code == ResultCode::ok; }
};

// F5: service mode on, a second's pause, then the read of operation_read. A
// pager that refuses leaves the line claimed (no keep-alive until the next
// operation succeeds); one that accepts is in service mode from then on.
OperationResult operation_service_on(Session& session, PagerSettings& record, OptionImage& image);

// F3: all eight banks into image, decoded into record only when the whole read came.
OperationResult operation_read(Session& session, PagerSettings& record, OptionImage& image);

// F4: the frame check (capcodes B, C, D on the frame of A; ResultCode::frame_mismatch
// and nothing sent otherwise), then banks 0 to 6 written from record, all eight
// read back and compared; on success the ESID of the read-back bank 7 is taken into record.
// A write that ended before its read-back matched says in held what the pager
// holds; the observer gets it as the outcome's reason, the log after the text.
OperationResult operation_write(Session& session, PagerSettings& record, OptionImage& image);

// The frame check of F4 alone: capcodes B, C and D on the frame of capcode A.
bool frames_agree(const PagerSettings& record);
// The frame of a capcode: its remainder divided by 8.
constexpr int capcode_frame(int32_t capcode) { return capcode % 8; }

// F6: back to operation mode. code is the pager's verdict; the pager counts as
// out of service mode afterwards whatever it answered.
OperationResult operation_service_off(Session& session);

// Whether the pager accepted service mode and has not been sent back to
// operation mode since: what a front end must end with F6.
bool operation_in_service_mode(const Session& session);

// The ESID prompt's F1: the pager generates its ESID, then bank 7 is read and
// decoded into record. code is the verdict of the command, or the failure of
// the bank-7 read (bank 7) after an OK verdict. The observer hears the
// verdict, then the bank-7 read's progress and, when it breaks off, its failure.
// The log gets the verdict ("esid") before it is reported, and the read with
// the new ESID ("esid-read") once it ends. verdict_told, if given, is called
// with context between the verdict and the read, outside the link's steps and
// with the line still claimed: where a front end may wait for the operator.
OperationResult operation_generate_esid(Session& session, PagerSettings& record,
                                        void (*verdict_told)(void*) = nullptr, void* context = nullptr);

// F7: the session's link works on device from now on (every operation and
// the keep-alive) and opens it at once; a device that cannot be opened now
// is reported by the next operation.
void operation_select_port(Session& session, const char* device);
// The session's device opened now if it is not open: ok, or serial_error with the device's reason.
OperationResult operation_open_port(Session& session);

// The pager operations above as coroutines (link/link_task.h), for a driver
// that runs the operations of several sessions at once in one LinkLoop.
namespace steps {
LinkTask<OperationResult> operation_service_on(Session& session, PagerSettings& record, OptionImage& image);
LinkTask<OperationResult> operation_read(Session& session, PagerSettings& record, OptionImage& image);
LinkTask<OperationResult> operation_write(Session& session, PagerSettings& record, OptionImage& image);
LinkTask<OperationResult> operation_service_off(Session& session);
LinkTask<OperationResult> operation_generate_esid(Session& session, PagerSettings& record);
}  // namespace steps

// F1 and F2 without the prompt: the settings file at path, taken as given.
// A load replaces record only when the whole file is good (cannot_open,
// incompatible); a save replaces the file atomically or leaves it as it was
// (cannot_create). reason gives the file system's word, when it had one.
// The screens' prompt also finds a file whose name differs in case alone; the
// command line takes its paths as given (FileNames::as_given).
OperationResult operation_load(const char* path, PagerSettings& record, FileNames names = FileNames::any_case);
OperationResult operation_save(const char* path, const PagerSettings& record, FileNames names = FileNames::any_case);
