#include "store/record_codec.h"

#include <zlib.h>

#include <cstdint>

namespace vcloud {

namespace {

constexpr size_t kCustomIdLength = 36;
constexpr size_t kHistoryHeadLength = 12;
constexpr size_t kShowLimit = 160;

const char* const kPathNames[kKindCount] = {"active", "crash", "corpus", "custom", "accessTime"};
const char* const kKindNames[kKindCount] = {"activity", "crash", "user history", "custom",
                                            "access time"};

uint32_t ReadLe32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

bool IsDigits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::vector<std::string> SplitOn(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(delimiter, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + 1;
  }
}

// "YYYY-MM-DD:key#count+key#count", keys without ':', '#', '+'.
bool IsActivityLine(const std::string& line) {
  if (line.size() < 12 || line[10] != ':') return false;
  if (!IsDigits(line, 0, 4) || line[4] != '-' || !IsDigits(line, 5, 2) || line[7] != '-' ||
      !IsDigits(line, 8, 2)) {
    return false;
  }
  for (const std::string& entry : SplitOn(line.substr(11), '+')) {
    const size_t hash = entry.find('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 == entry.size()) return false;
    if (entry.find_first_of(":#", hash + 1) != std::string::npos) return false;
    size_t digits = hash + 1;
    if (entry[digits] == '-') ++digits;
    if (digits == entry.size() || !IsDigits(entry, digits, entry.size() - digits)) return false;
  }
  return true;
}

bool TooMany(size_t max_records, std::string* error) {
  *error = "the upload holds more than the limit of " + std::to_string(max_records) + " records";
  return false;
}

bool SplitActivity(const std::string& body, size_t max_records, std::vector<std::string>* records,
                   std::string* error) {
  // The day lines are zero-padded to a multiple of 8 bytes.
  size_t end = body.size();
  while (end > 0 && body[end - 1] == '\0') --end;
  const std::string text = body.substr(0, end);
  if (text.find('\0') != std::string::npos) {
    *error = "activity text holds a zero byte before its padding";
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t stop = text.find("\r\n", start);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(start, stop - start);
    if (!line.empty()) {
      if (!IsActivityLine(line)) {
        *error = "activity line " + std::to_string(records->size() + 1) +
                 " is not \"date:key#count+...\": " + RecordCodec::Show(line);
        return false;
      }
      if (records->size() == max_records) return TooMany(max_records, error);
      records->push_back(line);
    }
    start = stop + 2;
  }
  return true;
}

bool SplitUserHistory(const std::string& body, size_t max_records,
                      std::vector<std::string>* records, std::string* error) {
  size_t at = 0;
  while (at < body.size()) {
    if (records->size() == max_records) return TooMany(max_records, error);
    if (body.size() - at < kHistoryHeadLength) {
      *error = "user-history record " + std::to_string(records->size() + 1) + " at byte " +
               std::to_string(at) + " has a truncated 12-byte head";
      return false;
    }
    const uint64_t total =
        static_cast<uint64_t>(ReadLe32(body, at)) + ReadLe32(body, at + 4) + ReadLe32(body, at + 8);
    if (total > body.size() - at - kHistoryHeadLength) {
      *error = "user-history record " + std::to_string(records->size() + 1) + " at byte " +
               std::to_string(at) + " announces " + std::to_string(total) +
               " bytes of blocks but only " +
               std::to_string(body.size() - at - kHistoryHeadLength) + " follow";
      return false;
    }
    const size_t length = kHistoryHeadLength + static_cast<size_t>(total);
    records->push_back(body.substr(at, length));
    at += length;
  }
  return true;
}

bool SplitAccessTime(const std::string& body, size_t max_records, std::vector<std::string>* records,
                     std::string* error) {
  if (body.back() != '\n') {
    *error = "the last access-time record lacks its line feed";
    return false;
  }
  for (size_t start = 0; start < body.size();) {
    if (records->size() == max_records) return TooMany(max_records, error);
    const size_t end = body.find('\n', start);
    records->push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

const char* RecordCodec::PathName(int kind) {
  return kind >= 0 && kind < kKindCount ? kPathNames[kind] : "";
}

const char* RecordCodec::KindName(int kind) {
  return kind >= 0 && kind < kKindCount ? kKindNames[kind] : "unknown";
}

bool RecordCodec::KindFromPathName(const std::string& name, int* kind) {
  for (int k = 0; k < kKindCount; ++k) {
    if (name == kPathNames[k]) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool RecordCodec::Inflate(const std::string& compressed, size_t limit, std::string* out,
                          std::string* error) {
  out->clear();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    *error = "zlib cannot start";
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out->append(chunk, sizeof chunk - stream.avail_out);
    if (out->size() > limit) {
      inflateEnd(&stream);
      *error = "body inflates to more than " + std::to_string(limit) + " bytes";
      out->clear();
      return false;
    }
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      rc = Z_BUF_ERROR;  // input ended before the stream did
    }
  }
  const bool ended = rc == Z_STREAM_END;
  const uInt left = stream.avail_in;
  inflateEnd(&stream);
  if (!ended) {
    *error = "body is not a complete zlib stream";
    out->clear();
    return false;
  }
  if (left != 0) {
    *error = std::to_string(left) + " bytes follow the end of the zlib stream";
    out->clear();
    return false;
  }
  return true;
}

bool RecordCodec::Split(int kind, const std::string& body, std::vector<std::string>* records,
                        std::string* error, size_t max_records) {
  records->clear();
  bool ok = false;
  if (body.empty()) {
    *error = "the upload holds no record";
    return false;
  }
  switch (kind) {
    case kActivity:
      ok = SplitActivity(body, max_records, records, error);
      break;
    case kCrash:
      records->push_back(body);
      ok = true;
      break;
    case kUserHistory:
      ok = SplitUserHistory(body, max_records, records, error);
      break;
    case kCustom:
      if (body.size() < kCustomIdLength) {
        *error = "a custom record starts with a 36-byte id, this one has " +
                 std::to_string(body.size()) + " bytes";
      } else {
        records->push_back(body);
        ok = true;
      }
      break;
    case kAccessTime:
      ok = SplitAccessTime(body, max_records, records, error);
      break;
    default:
      *error = "unknown record kind";
  }
  if (ok && records->empty()) {
    *error = "the upload holds no record";
    ok = false;
  }
  if (!ok) records->clear();
  return ok;
}

std::string RecordCodec::Show(const std::string& bytes) {
  bool text = true;
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      text = false;
      break;
    }
  }
  const bool cut = bytes.size() > kShowLimit;
  const std::string part = bytes.substr(0, kShowLimit);
  std::string shown;
  if (text) {
    shown = "\"";
    for (char c : part) {
      if (c == '\n') {
        shown += "\\n";
      } else if (c == '\r') {
        shown += "\\r";
      } else if (c == '\t') {
        shown += "\\t";
      } else if (c == '"' || c == '\\') {
        shown += '\\';
        shown += c;
      } else {
        shown += c;
      }
    }
    shown += "\"";
  } else {
    static const char kHex[] = "0123456789abcdef";
    shown = "hex ";
    for (unsigned char c : part) {
      shown += kHex[c >> 4];
      shown += kHex[c & 0x0F];
    }
  }
  if (cut) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

std::string RecordCodec::Describe(int kind, const std::string& record) {
  switch (kind) {
    case kUserHistory: {
      if (record.size() < kHistoryHeadLength) return Show(record);
      std::string text;
      size_t at = kHistoryHeadLength;
      for (int block = 0; block < 3; ++block) {
        const size_t length = ReadLe32(record, block * 4);
        const std::string bytes = record.substr(at, length);
        at += length;
        if (block > 0) text += "; ";
        text += "block " + std::to_string(block + 1) + " (" + std::to_string(length) + " bytes) " +
                (length == 0 ? std::string("empty") : Show(bytes));
      }
      return text;
    }
    case kCustom:
      if (record.size() < kCustomIdLength) return Show(record);
      return "id " + record.substr(0, kCustomIdLength) + ", data (" +
             std::to_string(record.size() - kCustomIdLength) + " bytes) " +
             Show(record.substr(kCustomIdLength));
    default:
      return Show(record);
  }
}

}  // namespace vcloud
