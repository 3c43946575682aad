// The ESID row's prompt: Space opens it, F1 makes the pager generate its
// Electronic Security ID and reads it back from bank 7, Esc closes it.
#include "app/pages.h"
#include "editors/editors.h"
#include "operations/operations.h"
#include "operations/session.h"
#include "platform/platform.h"

namespace {

// F1 has ended the prompt: once the verdict is acknowledged, the bank read
// that follows stands under the page's help bar, not the prompt's. Watches
// the session's link in the screens' stead for as long as it lives.
class EsidMessages : public LinkObserver {
 public:
  explicit EsidMessages(Session& session) : session_(session), screen_(session_observe(session, this)) {}
  ~EsidMessages() override { session_observe(session_, screen_); }
  void progress(ProgressCode code, int bank) override {
    if (code == ProgressCode::reading_bank) help_main();
    if (screen_) screen_->progress(code, bank);
  }
  void outcome(ResultCode code, const char* reason) override {
    if (screen_) screen_->outcome(code, reason);
  }

 private:
  Session& session_;
  LinkObserver* screen_;
};

// The verdict's message and its key, between the command and the bank-7 read.
void show_verdict(void* screens) {
  Screens& s = *static_cast<Screens*>(screens);
  s.messages.show_told(s.session);
}

void generate_esid(Screens& screens) {
  con_cursor(2);
  {
    EsidMessages messages(screens.session);
    operation_generate_esid(screens.session, screens.settings, show_verdict, &screens);
  }
  screens.messages.show_told(screens.session);
  con_cursor(1);
}

}  // namespace

void esid_screen(Screens& screens, int row, int column) {
  KeyCode key = key_read();
  if (key == KEY_SPACE) {
    help_esid();
    con_goto(column, row);
    for (;;) {
      while ((key = key_peek()) == KEY_NONE) key_idle();
      key_read();
      if (key == KEY_F1) {
        generate_esid(screens);
        break;
      }
      if (key == KEY_ESC) {
        beep();
        break;
      }
      beep();
      beep();
    }
  } else if (key != KEY_NONE) {
    beep();
  }
  con_attr(7);
  con_goto(column, row);
}
