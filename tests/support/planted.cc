/*
 * Maps each kind of planted object to the file helpers of temp_dir.h and reports whether every
 * step succeeded.
 */
#include "support/planted.h"

#include <filesystem>
#include <system_error>

#include "support/temp_dir.h"

namespace vesk_test {

bool Plant(Planted kind, const std::string& path, const std::string& target,
           const std::string& bytes, uint64_t oversized_size) {
  switch (kind) {
    case Planted::kNothing:
      return true;
    case Planted::kRegular:
      return WriteFile(path, bytes);
    case Planted::kLinkToFile:
      // The target is written first; it stays behind if making the link fails.
      return WriteFile(target, bytes) && MakeSymlink(target, path);
    case Planted::kDanglingLink:
      return MakeSymlink(target, path);
    case Planted::kFifo:
      return MakeFifo(path);
    case Planted::kDirectory:
      return MakeDir(path);
    case Planted::kOversized: {
      if (!WriteFile(path, bytes)) return false;
      std::error_code ec;
      // Growing keeps the bytes at the start and reads as zeros after them. A size below
      // bytes.size() would cut the file instead, and the default of 0 empties it.
      std::filesystem::resize_file(path, oversized_size, ec);
      return !ec;
    }
  }
  return false;
}

}  // namespace vesk_test
