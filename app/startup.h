#pragma once

// The whole run on an already started platform: start-up, banner, key loop,
// shutdown. Returns the exit status (0).
int kpap_run();
