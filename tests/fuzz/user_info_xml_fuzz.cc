// The user-info record's XML text, as it is after deciphering: enciphered
// into a well-formed state file and read by CUserInfo.
#include "codec/state_file.h"
#include "fuzz/user_info_harness.h"

VESK_FUZZ_TARGET(user_info_xml) {
  vesk_fuzz::ReadUserInfoFile(StateFile::Encipher(vesk_fuzz::Text(data, size)));
  return 0;
}
