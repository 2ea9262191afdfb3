// OsAdapter: the functions that are the same on every platform, built on
// the platform files' own (the thread handles are thread_table.cc).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os_adapter.h"

namespace OsAdapter {

std::string OS_ErrorName(int error) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {
      {EPERM, "EPERM"},     {ENOENT, "ENOENT"},
      {EIO, "EIO"},         {ENXIO, "ENXIO"},
      {EBADF, "EBADF"},     {EAGAIN, "EAGAIN"},
      {ENOMEM, "ENOMEM"},   {EACCES, "EACCES"},
      {EBUSY, "EBUSY"},     {EEXIST, "EEXIST"},
      {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},
      {EINVAL, "EINVAL"},   {ENFILE, "ENFILE"},
      {EMFILE, "EMFILE"},   {EFBIG, "EFBIG"},
      {ENOSPC, "ENOSPC"},   {EROFS, "EROFS"},
      {EMLINK, "EMLINK"},   {ENAMETOOLONG, "ENAMETOOLONG"},
      {ELOOP, "ELOOP"},     {ENOTEMPTY, "ENOTEMPTY"},
#ifdef EDQUOT
      {EDQUOT, "EDQUOT"},
#endif
#ifdef ETXTBSY
      {ETXTBSY, "ETXTBSY"},
#endif
  };
  // EDQUOT and ETXTBSY take part only where the platform defines them. An unlisted number falls
  // through to the empty string, which OS_PathError reads as "no name to append".
  for (const auto& n : kNames) {
    if (n.number == error) return n.name;
  }
  return std::string();
}

std::string OS_PathError(const std::string& path, int error) {
  std::string text = OS_ErrorText(error);
  // A number without a system text still reaches the reader: path "a" and number 7777, with
  // neither text nor name, give "a: error 7777".
  if (text.empty()) text = "error " + std::to_string(error);
  const std::string name = OS_ErrorName(error);
  if (!name.empty()) text += " (" + name + ")";
  return path.empty() ? text : path + ": " + text;
}

time_t OS_MakeTime(struct tm* local) {
  // The same value mktime returns on failure, so a null argument looks like a time that cannot be
  // represented.
  if (local == nullptr) return static_cast<time_t>(-1);
  return mktime(local);
}

int64_t OS_GetTimeMs() {
  TimeOfDay tv;
  OS_GetTimeOfDay(&tv);
  // Widened before multiplying, since a 32-bit product would overflow after some 24 days of
  // seconds. Seconds 5 and microseconds 250000 give 5250.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool OS_GetTimeString(std::string& out) {
  struct tm t = OS_LocalTime(time(nullptr));
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  out = buf;
  return true;
}

bool OS_GetDateString(std::string& out) {
  struct tm t = OS_LocalTime(time(nullptr));
  char buf[32];
  snprintf(buf, sizeof(buf), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  out = buf;
  return true;
}

void OS_GenerateUuid(char* buf) {
  if (buf == nullptr) return;
  unsigned long halves[2] = {0, 0};
  char text[32];
  snprintf(text, sizeof(text), "%08lx%08lx", halves[0], halves[1]);
  std::memcpy(buf, text, 16);
}

void OS_FillUuid(std::string& text) {
  if (!text.empty()) return;
  char buf[256];
  // OS_GenerateUuid writes 16 characters and no terminator; the zeroed buffer supplies the one the
  // assignment below relies on.
  std::memset(buf, 0, sizeof(buf));
  OS_GenerateUuid(buf);
  text = buf;
}

bool OS_NormalizeDir(std::string& dir) {
  if (dir.empty()) return true;
  static const char kBlanks[] = " \t\n\r";
  size_t first = dir.find_first_not_of(kBlanks);
  // Blanks alone become the empty text, not a lone separator, which would name the root directory.
  if (first == std::string::npos) {
    dir.clear();
    return true;
  }
  size_t last = dir.find_last_not_of(kBlanks);
  // For " /opt/x " first is 1 and last is 6, so six characters stay and the result is "/opt/x/".
  // The text is not empty here, so back() below is valid.
  dir = dir.substr(first, last - first + 1);
  char tail = dir.back();
  if (tail != '/' && tail != '\\') dir.push_back(OS_DirSeparator());
  return true;
}

}  // namespace OsAdapter
