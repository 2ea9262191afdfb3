// StateFile's reads: the library's, through FileReader, which logs a file
// that cannot be loaded. veskctl's file readers leave this file out (they
// read with their own bounded reader and decode through Decipher).
#include <string>

#include "codec/file_reader.h"
#include "codec/state_file.h"

namespace StateFile {

ReadResult Read(const std::string& path, std::string& text, bool whole_blocks) {
  text.clear();
  FileReader reader;
  if (!reader.Load(path.c_str(), 0, kMaxFileSize)) {
    return reader.failure() == FileReader::Failure::kTooLarge ? ReadResult::kBadSize
                                                              : ReadResult::kUnreadable;
  }
  if (whole_blocks && reader.length() % 8 != 0) return ReadResult::kBadSize;
  return Decipher(reader.TakeBytes(), text) ? ReadResult::kOk : ReadResult::kUndecodable;
}

bool Load(const char* path, std::string& text, bool require_whole_blocks) {
  text.clear();
  if (path == nullptr) return false;
  return Read(path, text, require_whole_blocks) == ReadResult::kOk;
}

}  // namespace StateFile
