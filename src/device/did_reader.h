// DIDReader: the loader of the device-id library ("libzudid.so", on Windows
// "zudid.dll", in the directory the device sources name: that of the
// running executable) and the challenge exchange with its entry point
// zuDid. One instance per process and directory, made on first use, never
// destroyed; the library stays loaded until the process ends.
//
// Thread-safety: ForDirectory is serialised by a process-wide mutex, so
// concurrent first calls make one instance. The instance's fields do not
// change after construction; get_did and get_udid_type keep all state local.
#ifndef VESK_DEVICE_DID_READER_H_
#define VESK_DEVICE_DID_READER_H_

#include <cstdint>
#include <string>

class DIDReader {
 public:
  // File name of the device-id library in its directory.
  static std::string LibraryName();
  // Size of the buffer handed to zuDid, and of its leading type field.
  static constexpr int32_t kBufferSize = 1024;
  static constexpr int32_t kTypeSize = 4;
  // Longest enciphered id that fits, in whole blocks, behind the type field.
  static constexpr int32_t kMaxIdLength = (kBufferSize - kTypeSize) / 8 * 8;

  // zuDid(challenge, buffer, length) -> 0 or the library's error code.
  using DidFunc = int32_t (*)(const char* challenge, unsigned char* buffer, int32_t* length);

  // The reader of the library in `dir` (ending in a separator).
  static DIDReader& ForDirectory(const std::string& dir);

  DIDReader(const DIDReader&) = delete;
  DIDReader& operator=(const DIDReader&) = delete;

  // Both entry points were found.
  bool IsLoaded() const;
  // The library's type, or -1 when zuDid is missing.
  int32_t get_udid_type() const;
  // One challenge exchange with zuDid: the library's type and its deciphered
  // id. False, with type and text untouched, on any failure.
  bool get_did(int32_t& type, std::string& text) const;

  // The path the library was looked for at.
  const std::string& library_path() const { return library_path_; }

 private:
  explicit DIDReader(const std::string& dir);
  ~DIDReader() = default;

  void* module_ = nullptr;
  DidFunc did_func_ = nullptr;
  void* produced_time_func_ = nullptr;
  std::string library_path_;
};

#endif  // VESK_DEVICE_DID_READER_H_
