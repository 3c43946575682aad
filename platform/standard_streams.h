// Standard input, output and error as whoever started the program left them.
#pragma once

// First thing in the program: a standard stream left closed (<&-, >&-, 2>&-)
// gets the null device, so that no file, log or port opened later takes its
// number. Closed standard input then reads as the end of the input; closed
// output and error fail every write. Later calls do nothing.
void standard_streams_reserve();

// Whether standard output was closed when the program started.
bool standard_output_closed();
