// The start-up banner, shown once until a key is pressed.
#include "app/pages.h"
#include "platform/platform.h"

namespace {

constexpr const char banner_notice[] = "Copyright 1996 Varodyne Technology Limited.";
static_assert(sizeof banner_notice - 1 == 43);

}  // namespace

void show_banner() {
  con_attr(7);
  con_clear();
  std_print("\n\n\n\n\n\n");
  std_print("                          Varodyne Technology Limited\n\n");
  std_print("                      Kestrelwave Pager Address Programmer\n");
  std_print("                          Varodyne Proprietary Format\n");
  std_print("                              Customer Version 5A4\n\n");
  std_print("%18s%s\n", "", banner_notice);
  con_goto(27, 18);
  con_print("Press any key to continue...\n");
  con_cursor(0);
  // Behind the notice of a terminal too small, Esc quits from the banner too.
  key_esc_quits(true);
  key_wait();
  key_esc_quits(false);
  con_cursor(2);
}
