// What tests read back from the program on the virtual platform.
#pragma once

#include <cstdint>
#include <vector>

// The settings record as its 199 stored bytes.
std::vector<uint8_t> record_bytes();

// How often the program has sent byte on the line of COM<digit>.
int sent(uint8_t byte, char digit = '1');
