// FileReader: loads one whole file into one owned string of bytes. Belongs
// to the thread that made it; load it once, use a fresh reader for each
// file.
//
// Only regular files are loaded: the path is opened without following a
// symbolic link in its last component, a directory, FIFO or device is
// refused, and the open never blocks.
#ifndef VESK_CODEC_FILE_READER_H_
#define VESK_CODEC_FILE_READER_H_

#include <cstdint>
#include <string>

class FileReader {
 public:
  // Why the last Load failed.
  enum class Failure { kNone, kOpen, kEmpty, kTooLarge, kMemory, kRead };

  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads the whole file and appends `extra` zero bytes (counted in length).
  // False, with nothing loaded, when the file cannot be opened (also when it
  // is not a regular file), is empty, is longer than max_length bytes or
  // cannot be read; each failure logs one line and sets failure().
  bool Load(const char* path, uint32_t extra, uint32_t max_length);
  bool Load(const char* path, uint32_t extra) { return Load(path, extra, UINT32_MAX); }
  // Frees the data; safe to call repeatedly.
  void Release();
  bool IsLoaded() const { return !bytes_.empty(); }

  // The loaded bytes, the zero tail included (empty when nothing is loaded).
  const std::string& bytes() const { return bytes_; }
  uint32_t length() const { return static_cast<uint32_t>(bytes_.size()); }
  // Hands the loaded bytes over, leaving the reader empty.
  std::string TakeBytes();
  Failure failure() const { return failure_; }
  // The system's error number of a failed open or read (0 otherwise), for
  // the caller's text of it (OsAdapter::OS_PathError).
  int error() const { return error_; }

 private:
  std::string bytes_;
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

#endif  // VESK_CODEC_FILE_READER_H_
