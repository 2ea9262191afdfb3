// The usage records of an upload: the upload paths of the five kinds, the
// zlib stream of a body, how a body splits into records by its kind's
// layout, and how a record reads for people.
#ifndef VESK_CLOUD_STORE_RECORD_CODEC_H_
#define VESK_CLOUD_STORE_RECORD_CODEC_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vcloud {

// Record kinds, numbered as the library numbers its upload files.
enum RecordKind {
  kActivity = 0,     // "/active": day lines "date:key#count+key#count" CR LF, zero padded
  kCrash = 1,        // "/crash": one record, the whole body
  kUserHistory = 2,  // "/corpus": records of a 12-byte head (three little-endian
                     // lengths) followed by the three blocks
  kCustom = 3,       // "/custom": one record, a 36-byte id then the data
  kAccessTime = 4,   // "/accessTime": records each followed by a line feed
  kKindCount = 5,
};

class RecordCodec {
 public:
  // "active", "crash", "corpus", "custom", "accessTime" (the path's last segment).
  static const char* PathName(int kind);
  // "activity", "crash", "user history", "custom", "access time".
  static const char* KindName(int kind);
  static bool KindFromPathName(const std::string& name, int* kind);

  // Inflates a zlib stream (RFC 1950) that must end exactly at the end of
  // the input and inflate to at most limit bytes.
  static bool Inflate(const std::string& compressed, size_t limit, std::string* out,
                      std::string* error);
  // The records of an inflated body; false with the reason when the body
  // does not follow the kind's layout or holds more than max_records
  // records (it stops there; nothing is then to be stored).
  static bool Split(int kind, const std::string& body, std::vector<std::string>* records,
                    std::string* error, size_t max_records = static_cast<size_t>(-1));
  // One line (or a few indented ones) describing a stored record.
  static std::string Describe(int kind, const std::string& record);

  // Quoted text when the bytes are printable text, else "hex ...".
  static std::string Show(const std::string& bytes);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_STORE_RECORD_CODEC_H_
