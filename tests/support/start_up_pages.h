// The field rows (4 onwards) of both settings pages as the start-up record shows them.
#pragma once

#include <string>
#include <vector>

// Index 0 is row 4, so K stands on row 14. The number in brackets after a capcode is its remainder
// by 8: 1111 = 138 * 8 + 7, and 101111 and 201111 leave 7 as well. A changed capcode needs its
// bracketed number worked out again. The texts stop at their last visible character, with no
// padding to the row's width.
inline const std::vector<std::string> start_up_page_1_fields = {
    "A. Capcode (A)                        (8-2,097,151) : 0001111 (7)",
    "B. Capcode (B)                        (8-2,097,151) : 0101111 (7)",
    "C. Capcode (C)                        (8-2,097,151) : 0201111 (7)",
    "D. Capcode (A) reception protocol                   : Alphanumeric",
    "E. Capcode (B) reception protocol                   : Alphanumeric",
    "F. Capcode (C) reception protocol                   : Alphanumeric",
    "G. Transmission data rate selection                 : 1200 bps",
    "H. News reception                                   : Disable",
    "I. Unread message reminder                          : Disable",
    "J. Electronic Security ID                           : 0000000",
    "K. Security command selection                       : 12 (Hex)",
};

// Ten fields, rows 4 to 13. Each name is centred in 16 columns, an odd blank going to the right: 8
// letters get 4 and 4, 11 letters get 2 and 3.
inline const std::vector<std::string> start_up_page_2_fields = {
    "A. Customer name                                    : [    VARODYNE    ]",
    "B. User name                                        : [  KESTRELWAVE   ]",
    "C. Data polarity                                    : Normal",
    "D. News bank memory organization                    : FIFO",
    "E. Error in news                                    : Receive",
    "F. Key beeping                                      : Enable",
    "G. Time-out for in-range indication                 : 4 minutes",
    "H. Unread message reminder timer                    : 2 minutes",
    "I. Page scroll delay                                : 8 seconds",
    "J. Alert tone duration                              : 8 seconds",
};
