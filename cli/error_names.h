// The symbolic name of each error code this library returns, for veskctl's
// "error" command. Null for codes without a name (the sibling families).
#ifndef VESK_CLI_ERROR_NAMES_H_
#define VESK_CLI_ERROR_NAMES_H_

namespace ErrorNames {

const char* Find(int code);

}  // namespace ErrorNames

#endif  // VESK_CLI_ERROR_NAMES_H_
