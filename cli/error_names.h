// The symbolic name of each error code of the family, for veskctl's "error"
// command. Null for a code without a text.
#ifndef VESK_CLI_ERROR_NAMES_H_
#define VESK_CLI_ERROR_NAMES_H_

namespace ErrorNames {

const char* Find(int code);

}  // namespace ErrorNames

#endif  // VESK_CLI_ERROR_NAMES_H_
