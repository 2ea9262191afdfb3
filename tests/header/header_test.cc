// The public header must compile as strict C++ too.
#include "vesk.h"

int main() {
  VeskUserList users = {0, nullptr};
  VeskCommonHeaderInfo info = {nullptr, nullptr, nullptr, nullptr, 0, nullptr};
  (void)users;
  (void)info;
  return VESK_LOG_ERROR == 1 ? 0 : 1;
}
