// The screens' messages wait for their key only once the operation's step
// has returned: no key is awaited while the link reports from inside a step.
#include <gtest/gtest.h>

#include <functional>

#include "app/main_loop.h"
#include "link/observer.h"
#include "operations/session.h"
#include "tests/support/fixture.h"
#include "tests/support/key_waits.h"
#include "tests/support/program_state.h"
#include "tests/support/sim_peer.h"

namespace {

// Stands between the link and the screens' observer (or the ESID prompt's,
// which forwards to it) and notes when the link is inside a report.
class ReportWatch : public LinkObserver {
 public:
  explicit ReportWatch(LinkObserver* inner) : inner_(inner) {}
  bool reporting = false;
  int reports = 0;
  void progress(ProgressCode code, int bank) override { inside([&] { inner_->progress(code, bank); }); }
  void outcome(ResultCode code, const char* reason) override { inside([&] { inner_->outcome(code, reason); }); }
  void waited(int seconds) override { inside([&] { inner_->waited(seconds); }); }

 private:
  void inside(const std::function<void()>& report) {
    ++reports;
    reporting = true;
    report();
    reporting = false;
  }
  LinkObserver* inner_;
};

using ObserverKeyWaits = ProgramTest;

TEST_F(ObserverKeyWaits, NoKeyIsAwaitedWhileAStepReports) {
  struct Case {
    const char* what;
    std::initializer_list<KeyCode> keys;
    bool service_mode;
    const char* faults;
    size_t key_waits;  // the messages' keys, then the key loop's Esc
  } cases[] = {
      {"F3 breaks off", {KEY_F3}, true, "06:nak:16", 2},
      {"F5 refused", {KEY_F5}, false, "05:nak:1x3", 2},
      {"F6 refused", {KEY_F6}, false, "", 2},
      {"ESID verdict refused", {KEY_UP, KEY_UP, KEY_SPACE, KEY_F1}, false, "", 2},
      {"ESID verdict, then its read breaks off", {KEY_UP, KEY_UP, KEY_SPACE, KEY_F1}, true, "06:nak:16", 3},
  };
  SimPeer peer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    sim_reset(peer.pager, c.service_mode);
    if (c.faults[0] != '\0') add_faults(peer, c.faults);
    virt_attach('1', &peer);
    serial_init(screen_link);
    ReportWatch watch(session_observe(screens.session, nullptr));
    session_observe(screens.session, &watch);
    answer_key_waits();
    auto answer = virt_idle_hook;
    virt_idle_hook = [&] {
      EXPECT_FALSE(watch.reporting) << "a key was awaited inside a step";
      // A message's key comes with the line still claimed, as while the step told it.
      if (virt_text_at(1, 21, 28) == "Press any key to continue...") {
        EXPECT_NE(link_busy, 0);
      }
      answer();
    };
    virt_keys(c.keys);
    main_loop(screens);
    EXPECT_GT(watch.reports, 0);
    EXPECT_EQ(key_waits.size(), c.key_waits);
    EXPECT_EQ(message_part(key_waits[0].rows[2]), message_row("Press any key to continue..."));
    session_observe(screens.session, &screens.messages);
    virt_idle_hook = nullptr;
  }
}

}  // namespace
