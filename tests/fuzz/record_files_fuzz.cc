// The usage record files as the store and veskctl read them: any bytes as a
// user-history, an access-time and a custom file. The whole records read
// back are exactly the bytes they came from, how the bytes end is told
// right, and the store counts what the reader found.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "usage/record_format.h"
#include "usage/upload_data_storage.h"

namespace {

std::string Le32(size_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace

VESK_FUZZ_TARGET(record_files) {
  const std::string bytes = vesk_fuzz::Text(data, size);

  // User history: the records rebuilt are the bytes up to where they end.
  std::string rebuilt;
  size_t whole = 0;
  const RecordFormat::HistoryEnd end =
      RecordFormat::ReadHistory(bytes, [&](const RecordFormat::HistoryBlocks& record) {
        for (std::string_view block : record.blocks) rebuilt += Le32(block.size());
        for (std::string_view block : record.blocks) rebuilt.append(block);
        ++whole;
      });
  FUZZ_CHECK(bytes.compare(0, rebuilt.size(), rebuilt) == 0);
  const size_t rest = bytes.size() - rebuilt.size();
  if (end == RecordFormat::HistoryEnd::kWhole) FUZZ_CHECK(rest == 0);
  if (end == RecordFormat::HistoryEnd::kCutHeader) {
    FUZZ_CHECK(rest > 0 && rest < RecordFormat::kHistoryHeaderSize);
  }
  if (end == RecordFormat::HistoryEnd::kCutRecord)
    FUZZ_CHECK(rest >= RecordFormat::kHistoryHeaderSize);
  const size_t cut = end == RecordFormat::HistoryEnd::kCutRecord ? 1 : 0;
  FUZZ_CHECK(UploadDataStorage::CountRecords(UsageKind::kUserHistory, bytes) == whole + cut);

  // Access time: the records, each with its line feed, are the bytes up to
  // the last line feed.
  std::string lines;
  size_t records = 0;
  const bool ended = RecordFormat::ReadAccessTime(bytes, [&](std::string_view record) {
    FUZZ_CHECK(record.find('\n') == std::string_view::npos);
    lines.append(record);
    lines += '\n';
    ++records;
  });
  const size_t last = bytes.rfind('\n');
  FUZZ_CHECK(lines == (last == std::string::npos ? std::string() : bytes.substr(0, last + 1)));
  FUZZ_CHECK(ended == (bytes.empty() || bytes.back() == '\n'));
  FUZZ_CHECK(UploadDataStorage::CountRecords(UsageKind::kAccessTime, bytes) == records);
  FUZZ_CHECK(records == static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));

  // Custom: an id and at least one byte of data, which make up the file.
  std::string_view id;
  std::string_view custom;
  const bool read = RecordFormat::ReadCustom(bytes, &id, &custom);
  FUZZ_CHECK(read == (bytes.size() > RecordFormat::kCustomIdLength));
  if (read) {
    FUZZ_CHECK(id.size() == RecordFormat::kCustomIdLength && !custom.empty());
    FUZZ_CHECK(std::string(id) + std::string(custom) == bytes);
  }
  return 0;
}
