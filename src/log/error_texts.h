// The text and the name of every error code of the family. The table is
// constant and its texts are static, so pointers handed out stay valid for
// the life of the process. Thread-safe, no lock.
#ifndef VESK_LOG_ERROR_TEXTS_H_
#define VESK_LOG_ERROR_TEXTS_H_

#include <vector>

namespace ErrorTexts {

// The table's text of a code, or null when the code has no row.
const char* Lookup(int code);

// The header's enumerator name of a code ("VESK_ERR_PARAM_INVALID"), or
// null when the code has no row. Static like the texts.
const char* Name(int code);

// The text of a code ("Unknown Error", one shared text, for codes without a
// row).
const char* Get(int code);

// Every code of the table, in table order.
std::vector<int> Codes();

}  // namespace ErrorTexts

#endif  // VESK_LOG_ERROR_TEXTS_H_
