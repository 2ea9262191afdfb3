// FileReader: loads one whole file into a single heap buffer. Belongs to the
// thread that made it; load it once, use a fresh reader for each file.
//
// Only regular files are loaded: the path is opened without following a
// symbolic link in its last component, a directory, FIFO or device is
// refused, and the open never blocks.
#ifndef VESK_CODEC_FILE_READER_H_
#define VESK_CODEC_FILE_READER_H_

#include <cstdint>

class FileReader {
 public:
  // Why the last Load failed.
  enum class Failure { kNone, kOpen, kEmpty, kTooLarge, kMemory, kRead };

  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads the whole file and appends `extra` zero bytes (counted in length).
  // False, with nothing loaded, when the file cannot be opened (also when it
  // is not a regular file), is empty, is longer than max_length bytes or
  // cannot be read; each failure logs one line and sets `failure`.
  virtual bool Load(const char* path, uint32_t extra, uint32_t max_length);
  bool Load(const char* path, uint32_t extra) { return Load(path, extra, UINT32_MAX); }
  // Frees the data; safe to call repeatedly.
  virtual void Release();
  bool IsLoaded() const { return data != nullptr; }

  unsigned char* data = nullptr;
  uint32_t length = 0;
  Failure failure = Failure::kNone;
};

#endif  // VESK_CODEC_FILE_READER_H_
