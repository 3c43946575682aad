// COM port names as the user gives them (COM1, com7, COM12:, \\.\COM12) and
// the device paths CreateFileW takes (\\.\COM12: the only form that reaches
// the ports above COM9), and the short reason for a port that would not
// open. Pure, so that it is tested on every system.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PORT_PATH_CHARS = 64;

// The device path of name into path. False for anything that names no port:
// a name that is neither COMn nor a \\.\ device path.
bool port_path(const char* name, wchar_t path[PORT_PATH_CHARS]);

// The reason for the system error code a port's open or set-up failed with,
// in the words of the message row ("in use by another program").
const char* port_error_text(uint32_t error);

// The system error codes the reasons tell apart.
namespace port_error {
constexpr uint32_t FILE_NOT_FOUND = 2, PATH_NOT_FOUND = 3, ACCESS_DENIED = 5, INVALID_FUNCTION = 1;
constexpr uint32_t BAD_COMMAND = 22, GEN_FAILURE = 31, SHARING_VIOLATION = 32, NOT_SUPPORTED = 50;
constexpr uint32_t INVALID_PARAMETER = 87, DEVICE_NOT_CONNECTED = 1167, DEVICE_REMOVED = 1617;
}  // namespace port_error
