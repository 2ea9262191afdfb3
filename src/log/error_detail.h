// ErrorDetail: the reason behind the code of the last call on this thread.
// While an export runs, the layers below note what they learn about a
// failure (the cloud's refusal code and message, the HTTP status, the host
// and port asked, the configuration key and what was wrong with its value,
// the file and the system error); when the export returns, the C face turns
// the code, the export's name and those notes into one line, or clears the
// line when the call succeeded. The FAILED log line carries the same line.
//
// What a note may hold: never a key, a session key, a password or a query
// string. Notes are cut to one line of bounded length.
//
// Thread-safety: everything here is per thread (thread-local); no lock.
#ifndef VESK_LOG_ERROR_DETAIL_H_
#define VESK_LOG_ERROR_DETAIL_H_

#include <string>

namespace ErrorDetail {

// Starts an export: forgets the notes of the previous one and names the
// operation that later lines report. The line of the previous call stays
// readable until Finish.
void Begin(const char* operation);
// Adds what is known about a failure; control bytes become blanks and a
// note is cut at kMaxNote bytes. Only the last few notes are kept, so a
// worker thread that never finishes a call holds a bounded text.
void Note(const std::string& fact);
// The line for a code with the current operation and notes:
// "NAME (code) in operation: note; note" (without notes: up to the operation).
std::string Line(int code);
// True while an export runs on this thread or a note is pending.
bool Active();
// Ends an export: the line of a non-zero code becomes the last detail; 0
// clears it.
void Finish(int code);
// The last detail of this thread; "" when the last call succeeded or none
// ran. Never null. The pointer is the thread's own buffer, the same for the
// life of the thread; each Finish rewrites it in place, so it always holds
// one whole zero-terminated text (a line longer than kMaxLine is cut).
const char* Last();

inline constexpr size_t kMaxNote = 300;
// Longest detail line kept, in bytes (without its terminating zero).
inline constexpr size_t kMaxLine = 2047;

// Sets the thread's detail aside for one scope and puts it back at the end,
// so the calls a log hook makes in the middle of an export do not change
// that export's notes or the last detail. Inside the scope Last() still
// shows the last detail from before. Not nestable on one thread.
class SetAside {
 public:
  SetAside();
  ~SetAside();
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
};

}  // namespace ErrorDetail

#endif  // VESK_LOG_ERROR_DETAIL_H_
