/* The public header must compile as strict C. */
#include "vesk.h"

int main(void) {
  VeskGroupList groups = {0, NULL};
  VeskLocation where = {0.0, 0.0};
  (void)groups;
  (void)where;
  return VESK_LOG_DEBUG == 5 ? 0 : 1;
}
