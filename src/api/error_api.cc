// The C face of the error texts.
#include "log/error_texts.h"
#include "vesk.h"

extern "C" VESK_API const char* vesk_get_error_info(int code) { return ErrorTexts::Get(code); }
