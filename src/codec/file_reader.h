// FileReader: loads one whole file into a single heap buffer. Belongs to the
// thread that made it; load it once, use a fresh reader for each file.
#ifndef VESK_CODEC_FILE_READER_H_
#define VESK_CODEC_FILE_READER_H_

#include <cstdint>

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads the whole file and appends `extra` zero bytes (counted in length).
  // False, with nothing loaded, when the file cannot be opened, is empty or
  // cannot be read; each failure logs one line.
  virtual bool Load(const char* path, uint32_t extra);
  // Frees the data; safe to call repeatedly.
  virtual void Release();
  bool IsLoaded() const { return data != nullptr; }

  unsigned char* data = nullptr;
  uint32_t length = 0;
};

#endif  // VESK_CODEC_FILE_READER_H_
