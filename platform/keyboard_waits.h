// The waits for a key, and for a key or the port, of a back end that reads a
// keyboard of its own into a KeyQueue (the terminal and the Windows console).
// The back end supplies the queue's filling and the one sleep; the waits
// themselves (key_peek, key_idle, key_read, wait_port_or_key) are shared.
#pragma once

#include "platform/key_queue.h"
#include "platform/platform.h"

// The keys read so far and not yet taken.
extern KeyQueue key_queue;

// The back end's side. keyboard_take moves every key that has arrived into
// key_queue. keyboard_sleep sleeps in the back end's one wait until a key may
// have come, one of the ports has what it is waited for, or timeout_ms has
// passed (-1: no limit; the back end may wake sooner for keys of its own).
void keyboard_take();
void keyboard_sleep(const PortWaitFor* waits, int count, int timeout_ms);
// Every wait begins here: the screen written.
void prepare_wait();
// The port can take a byte now (or has failed).
bool port_has_room(Port* port);
