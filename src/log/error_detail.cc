#include "log/error_detail.h"

#include <cstring>
#include <deque>
#include <utility>

#include "log/error_texts.h"

namespace ErrorDetail {
namespace {

// Notes kept per call; older ones are dropped first.
constexpr size_t kMaxNotes = 6;

struct ThreadDetail {
  std::string operation;
  std::deque<std::string> notes;
  // The line handed out: a fixed buffer, so the pointer never changes.
  char last[kMaxLine + 1] = {0};
};

// Copies the line into the buffer, cut at kMaxLine bytes but never inside
// a UTF-8 sequence, and terminates it.
void Keep(ThreadDetail& d, const std::string& line) {
  size_t n = line.size() < kMaxLine ? line.size() : kMaxLine;
  if (n < line.size()) {
    while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  }
  line.copy(d.last, n);
  d.last[n] = '\0';
}

ThreadDetail& Mine() {
  thread_local ThreadDetail detail;
  return detail;
}

// Where SetAside keeps the detail of the interrupted call (swapped, so
// setting aside allocates nothing; the handed-out buffer stays in place and
// only its bytes move).
ThreadDetail& Aside() {
  thread_local ThreadDetail detail;
  return detail;
}

// Member-wise: a deque's swap never allocates, unlike moving one.
void Exchange(ThreadDetail& a, ThreadDetail& b) {
  a.operation.swap(b.operation);
  a.notes.swap(b.notes);
  std::swap(a.last, b.last);
}

}  // namespace

void Begin(const char* operation) {
  ThreadDetail& d = Mine();
  d.operation = operation != nullptr ? operation : "";
  d.notes.clear();
}

void Note(const std::string& fact) {
  if (fact.empty()) return;
  std::string clean = fact.substr(0, kMaxNote);
  for (char& c : clean) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  ThreadDetail& d = Mine();
  // The same fact twice (a retried step) says nothing new.
  if (!d.notes.empty() && d.notes.back() == clean) return;
  // Only the newest note is compared, so A, A, B, A is kept as A, B, A. A seventh note pushes out
  // the oldest.
  d.notes.push_back(clean);
  while (d.notes.size() > kMaxNotes) d.notes.pop_front();
}

// With operation "f" and notes "a" and "b", a code 7 without a row gives "unknown code (7) in f:
// a; b".
std::string Line(int code) {
  const ThreadDetail& d = Mine();
  const char* name = ErrorTexts::Name(code);
  std::string line = name != nullptr ? name : "unknown code";
  line += " (" + std::to_string(code) + ")";
  if (!d.operation.empty()) line += " in " + d.operation;
  for (size_t i = 0; i < d.notes.size(); ++i) line += (i == 0 ? ": " : "; ") + d.notes[i];
  return line;
}

bool Active() {
  const ThreadDetail& d = Mine();
  return !d.operation.empty() || !d.notes.empty();
}

void Finish(int code) {
  ThreadDetail& d = Mine();
  if (code == 0) {
    d.last[0] = '\0';
  } else {
    Keep(d, Line(code));
  }
  d.operation.clear();
  d.notes.clear();
}

const char* Last() { return Mine().last; }

SetAside::SetAside() {
  ThreadDetail& d = Mine();
  ThreadDetail& kept = Aside();
  Exchange(d, kept);
  d.operation.clear();
  d.notes.clear();
  std::memcpy(d.last, kept.last, sizeof d.last);
}

SetAside::~SetAside() { Exchange(Mine(), Aside()); }

}  // namespace ErrorDetail
