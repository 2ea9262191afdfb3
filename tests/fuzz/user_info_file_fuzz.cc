// The user-info file as a whole: any bytes in the state directory's
// "VESK_USER_INFO", read by CUserInfo (length check, deciphering, XML).
#include "fuzz/user_info_harness.h"

VESK_FUZZ_TARGET(user_info_file) {
  vesk_fuzz::ReadUserInfoFile(vesk_fuzz::Text(data, size));
  return 0;
}
