// The C face of the error texts.
#include "log/error_detail.h"
#include "log/error_texts.h"
#include "vesk.h"

extern "C" VESK_API const char* vesk_get_error_info(int code) { return ErrorTexts::Get(code); }

// Read outside cface::Code, whose BeginDetail would start a new detail in place of the one asked
// for.
extern "C" VESK_API const char* vesk_get_last_error_detail(void) {
  try {
    return ErrorDetail::Last();
  } catch (...) {
    return "";
  }
}

extern "C" VESK_API const char* vesk_get_error_name(int code) { return ErrorTexts::Name(code); }
