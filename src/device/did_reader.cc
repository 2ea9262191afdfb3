#include "device/did_reader.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <random>

#include "codec/des_cipher.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

namespace {

constexpr char kCtorName[] = "DIDReader::DIDReader";
constexpr char kChallengeFormat[] = "%04x%04x%04x%04x";
constexpr int32_t kChallengeLength = 16;

// The process's instances, one per directory. Function-local static: made
// on first use, never destroyed.
struct InstanceHolder {
  OxThreadMutex mutex;
  std::map<std::string, DIDReader*> instances VESK_GUARDED_BY(mutex);
};

InstanceHolder& Holder() {
  static InstanceHolder* holder = new InstanceHolder();
  return *holder;
}

// Put together byte by byte, so neither the machine's byte order nor the buffer's alignment
// matters: 0D 00 00 00 gives 13.
uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

DIDReader& DIDReader::ForDirectory(const std::string& dir) {
  InstanceHolder& holder = Holder();
  ScopedLock lock(&holder.mutex);
  DIDReader*& instance = holder.instances[dir];
  if (instance == nullptr) instance = new DIDReader(dir);
  return *instance;
}

std::string DIDReader::LibraryName() { return OsAdapter::OS_LibraryFileName("zudid"); }

DIDReader::DIDReader(const std::string& dir) {
  CallTracer tracer(kCtorName);
  library_path_ = dir + LibraryName();
  VLOG(VESK_LOG_INFO, "[%s][%s] load zudid from path:%s", vesk::kModSys, kCtorName,
       library_path_.c_str());
  if (!OsAdapter::OS_FileExists(library_path_.c_str())) {
    VLOG(VESK_LOG_INFO, "[%s][%s] %s not exist", vesk::kModSys, kCtorName, LibraryName().c_str());
    return;
  }
  std::string load_error;
  module_ = OsAdapter::OS_LoadLibrary(library_path_.c_str(), &load_error);
  if (module_ == nullptr) {
    // The loader's own text (missing dependency, wrong architecture, ...).
    VLOG(VESK_LOG_ERROR, "[%s][%s] LoadLibrary failed:%s", vesk::kModCommon,
         "OsAdapter::OS_LoadLibrary", load_error.c_str());
    VLOG(VESK_LOG_INFO, "[%s][%s] load dll <%s> failed", vesk::kModSys, kCtorName,
         library_path_.c_str());
    return;
  }
  did_func_ = reinterpret_cast<DidFunc>(OsAdapter::OS_GetProcAddress(module_, "zuDid"));
  if (did_func_ == nullptr) {
    VLOG(VESK_LOG_INFO, "[%s][%s] Get did func failed.", vesk::kModSys, kCtorName);
  }
  produced_time_func_ = OsAdapter::OS_GetProcAddress(module_, "zuProducedTime");
  if (produced_time_func_ == nullptr) {
    VLOG(VESK_LOG_INFO, "[%s][%s] Get ProducedTime func failed.", vesk::kModSys, kCtorName);
  }
}

// A library with only one of the two entry points counts as not loaded, although get_did itself
// needs zuDid alone.
bool DIDReader::IsLoaded() const {
  return module_ != nullptr && did_func_ != nullptr && produced_time_func_ != nullptr;
}

int32_t DIDReader::get_udid_type() const {
  if (did_func_ == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] load did-get func failed.", vesk::kModSys,
         "DIDReader::get_udid_type");
    return -1;
  }
  // A null challenge asks only for the type, written into the first bytes.
  unsigned char buffer[8] = {0};
  did_func_(nullptr, buffer, nullptr);
  return static_cast<int32_t>(ReadLe32(buffer));
}

bool DIDReader::get_did(int32_t& type, std::string& text) const {
  static constexpr char kName[] = "DIDReader::get_did";
  CallTracer tracer(kName);
  if (did_func_ == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] load did-get func failed.", vesk::kModSys, kName);
    return false;
  }
  unsigned char buffer[kBufferSize] = {0};
  int32_t length = 0;
  char challenge[20] = {0};

  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  std::uniform_int_distribution<int> draw(0, 32767);
  const int r1 = draw(generator);
  const int r2 = draw(generator);
  const int r3 = draw(generator);
  const int r4 = draw(generator);
  // The upper bound 32767 is 7fff, so each number fills exactly four digits (255 gives 00ff) and
  // the text has the 16 characters that kChallengeLength states.
  std::snprintf(challenge, sizeof challenge, kChallengeFormat, r4, r3, r2, r1);

  const int32_t result = did_func_(challenge, buffer, &length);
  if (result != 0) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] get did failed(%d)", vesk::kModSys, kName, result);
    return false;
  }
  // The id must fit, in whole blocks and with its terminating zero, behind
  // the type field; a length outside that is a broken answer.
  if (length <= 0 || length > kMaxIdLength) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] parse did failed.", vesk::kModSys, kName);
    return false;
  }
  const uint32_t library_type = ReadLe32(buffer);
  unsigned char* id = buffer + kTypeSize;
  if (!DesTransform(id, id, length, reinterpret_cast<const unsigned char*>(challenge),
                    kChallengeLength, 1)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] parse did failed.", vesk::kModSys, kName);
    return false;
  }
  // With the greatest length, 1020 / 8 * 8 = 1016, the zero lands at buffer[1020], still inside
  // the 1024 bytes. The assignment below stops at the first zero byte, so zero padding in the last
  // block is left out.
  id[length] = 0;
  type = static_cast<int32_t>(library_type);
  text.assign(reinterpret_cast<const char*>(id));
  return true;
}
