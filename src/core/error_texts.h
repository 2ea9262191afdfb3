// The text of every error code of the family, served from a process-wide
// cache whose texts are never removed or changed, so pointers handed out stay
// valid for the life of the library. Thread-safe.
#ifndef VESK_CORE_ERROR_TEXTS_H_
#define VESK_CORE_ERROR_TEXTS_H_

namespace ErrorTexts {

// The table's text of a code, or null when the code has no row.
const char* Lookup(int code);

// The cached text of a code ("Unknown Error" for codes without a row).
const char* Get(int code);

}  // namespace ErrorTexts

#endif  // VESK_CORE_ERROR_TEXTS_H_
