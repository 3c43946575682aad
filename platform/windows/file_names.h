// Which file names Windows takes for a device instead of a file: CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9 (and CONIN$, CONOUT$), whatever the case,
// with any extension and trailing blanks or dots, in any directory; and
// names in the device namespace (\\.\COM1); and names of the streams
// inside a file. Pure, so that it is tested on every system.
#pragma once

bool names_device(const char* name);
// A colon after the drive: NAME:STREAM names a stream inside the file NAME
// (and C:NAME a file on drive C, which is allowed).
bool names_stream(const char* name);
// The null device in particular: NUL (any case, any extension, any folder) or \\.\NUL.
bool names_null_device(const char* name);
