// Helpers every export of the C face uses: the one exception guard, the
// copy-out of texts and lists into caller-owned memory, and the interned
// texts that accessors hand out.
//
// Exception policy (one for the whole interface): nothing thrown crosses
// the C boundary. Inside the library only allocation throws (std::string,
// containers), so every exception is reported as VESK_ERR_OUT_OF_MEMORY by
// the functions that return a code, logged as "[mod][fn] FAILED(2:...)"
// when the log is open; a function returning a text gives "", one
// returning a flag gives false, one returning nothing just returns.
//
// Thread-safety: all helpers may be called from any thread at any time.
#ifndef VESK_API_C_FACE_H_
#define VESK_API_C_FACE_H_

#include <string>
#include <utility>
#include <vector>

#include "vesk.h"

namespace cface {

// Logs the guard's failure line; never throws.
void LogException(const char* mod, const char* fn) noexcept;

// Starts and ends the detail of the thread's last call (ErrorDetail);
// never throw.
void BeginDetail(const char* fn) noexcept;
int FinishDetail(int code) noexcept;
// The detail of a call that ends outside Code (an argument check, a free
// function): the code, and why when it is not 0. Returns the code.
int Outcome(const char* fn, int code, const char* why = nullptr) noexcept;

// Runs a body returning a code; the code's detail line is kept for
// vesk_get_last_error_detail.
template <class F>
int Code(const char* mod, const char* fn, F&& body) noexcept {
  BeginDetail(fn);
  try {
    return FinishDetail(std::forward<F>(body)());
  } catch (...) {
    LogException(mod, fn);
    return FinishDetail(VESK_ERR_OUT_OF_MEMORY);
  }
}

// Runs a body returning a value; `fallback` when it throws.
template <class R, class F>
R Value(R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return fallback;
  }
}

// Runs a body returning nothing.
template <class F>
void Void(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

// A stable copy of the text that stays readable for the life of the
// process: equal texts share one copy and nothing is ever removed, so the
// table grows only with the distinct texts handed out (keys, directories,
// device ids of the configurations used). Never null.
const char* Intern(const std::string& text) noexcept;

// A malloc copy of the text, released with free() by the matching free
// function; null when it cannot be allocated.
char* CopyText(const std::string& text) noexcept;
// Releases a CopyText copy and nulls the pointer.
void FreeText(char*& text) noexcept;

// Sets *items to a malloc array of copies of the ids (null for none). False
// when an allocation fails; *items is then null and nothing stays
// allocated.
bool CopyList(const std::vector<std::string>& ids, char*** items) noexcept;
// Releases every non-null text of the count entries, then the array, and
// nulls *items. A null *items or a count of 0 releases nothing.
void FreeList(unsigned int count, char*** items) noexcept;

// Copies the first min(length, text size) bytes into out and writes nothing
// else (no terminating zero).
void CopyPrefix(const std::string& text, char* out, unsigned int length) noexcept;

}  // namespace cface

#endif  // VESK_API_C_FACE_H_
