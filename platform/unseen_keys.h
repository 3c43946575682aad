// The keys while the screen cannot be seen (a terminal or a console window
// smaller than 80 x 25, which shows only the notice saying so): a key that
// would act on the hidden screen is refused with one beep. Ctrl-B still
// breaks off a wait for the pager, and Esc still quits where the key loop
// itself would take it. Each key is judged once, when it arrives or when the
// screen goes out of sight with it waiting. For the back ends that read a
// keyboard of their own into key_queue.
#pragma once

#include "platform/keycodes.h"

// A key that has just arrived: false when it is refused (the bell has rung).
bool unseen_key_admitted(KeyCode key, bool unseen);
// Before new keys are taken: the keys waiting since the screen went out of
// sight are judged as new ones.
void unseen_keys_judge_waiting(bool unseen);
// After new keys are taken: an Esc taken behind the notice ends the program,
// as the notice says, even where one Esc is not enough on a screen that can
// be seen (the banner's key only ends the banner), so every later wait where
// Esc quits gets one at once.
void unseen_keys_repeat_quit();
// A new start: no Esc taken unseen.
void unseen_keys_reset();
// Whether the key loop waits for its next key, where an Esc would quit (as
// key_esc_quits is told), and so whether the notice says Esc quits.
void unseen_keys_set_esc_quits(bool quits);
bool unseen_keys_esc_quits();
