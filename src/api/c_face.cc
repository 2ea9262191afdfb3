/*
 * Carries the non-template half of the C face: error detail, text and list copies, and the
 * interned texts. Code in the header brackets each body with BeginDetail and FinishDetail, and
 * Outcome does the same for calls that end without a body. The functions are noexcept and swallow
 * throws from the detail and the log, so reporting a failure cannot replace the result. Lists are
 * built from CopyText copies and undone with FreeText.
 */
#include "api/c_face.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "log/error_detail.h"
#include "log/log.h"
#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"

namespace cface {
namespace {

// Never destroyed: texts handed out stay valid during process exit too.
struct InternTable {
  OxThreadMutex mutex;
  // std::set nodes never move, so c_str() pointers stay valid while other
  // texts are added.
  std::set<std::string> texts VESK_GUARDED_BY(mutex);
};

// The language runs a local static's initialiser once, even when several threads arrive together.
InternTable& Table() {
  static InternTable* table = new InternTable();
  return *table;
}

}  // namespace

void BeginDetail(const char* fn) noexcept {
  try {
    ErrorDetail::Begin(fn);
  } catch (...) {
  }
}

int FinishDetail(int code) noexcept {
  try {
    ErrorDetail::Finish(code);
  } catch (...) {
  }
  return code;
}

int Outcome(const char* fn, int code, const char* why) noexcept {
  BeginDetail(fn);
  try {
    if (code != VESK_OK && why != nullptr) ErrorDetail::Note(why);
  } catch (...) {
  }
  return FinishDetail(code);
}

void LogException(const char* mod, const char* fn) noexcept {
  try {
    vesk::LogFailed(mod, fn, VESK_ERR_OUT_OF_MEMORY);
  } catch (...) {
  }
}

const char* Intern(const std::string& text) noexcept {
  if (text.empty()) return "";
  try {
    InternTable& table = Table();
    ScopedLock lock(&table.mutex);
    // Inserting a text already present yields the existing node, so equal texts get the same
    // pointer.
    return table.texts.insert(text).first->c_str();
  } catch (...) {
    return "";
  }
}

char* CopyText(const std::string& text) noexcept {
  // The extra byte holds the terminating zero: "abc" takes 4 bytes and an empty text 1, so null
  // means only a failed allocation.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void FreeText(char*& text) noexcept {
  std::free(text);
  text = nullptr;
}

bool CopyList(const std::vector<std::string>& ids, char*** items) noexcept {
  *items = nullptr;
  if (ids.empty()) return true;
  char** array = static_cast<char**>(std::calloc(ids.size(), sizeof(char*)));
  if (array == nullptr) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    array[i] = CopyText(ids[i]);
    if (array[i] == nullptr) {
      // Entries before i are the ones already copied; if the third copy fails, two texts are
      // released.
      for (size_t j = 0; j < i; ++j) FreeText(array[j]);
      std::free(array);
      return false;
    }
  }
  *items = array;
  return true;
}

void FreeList(unsigned int count, char*** items) noexcept {
  if (*items == nullptr || count == 0) return;
  char** array = *items;
  for (unsigned int i = 0; i < count; ++i) FreeText(array[i]);
  std::free(array);
  *items = nullptr;
}

void CopyPrefix(const std::string& text, char* out, unsigned int length) noexcept {
  const size_t n = text.size() < length ? text.size() : length;
  if (n > 0) std::memcpy(out, text.data(), n);
}

}  // namespace cface
