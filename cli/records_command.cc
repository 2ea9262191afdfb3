// veskctl records DIR: the pending usage records of an upload directory,
// read without initialising the library.
#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "usage_records.h"

namespace {

// A payload as one quoted text line: printable UTF-8 as it is, quote and
// backslash escaped, line ends and tabs as \n \r \t, any other byte as \xNN.
std::string Quoted(const std::string& bytes) {
  // Decided once for the whole payload: if IsText refuses it, every byte from 0x80 up is escaped,
  // even those that would form valid UTF-8 on their own.
  const bool text = UsageRecords::IsText(bytes);
  std::string out = "\"";
  // Unsigned on purpose: with a signed char, 0xc3 would be negative, fail the 0x80 comparison and
  // print as more than two hex digits.
  for (unsigned char c : bytes) {
    // Escaping the backslash keeps the output unambiguous: a real line break reads \n, whereas a
    // backslash followed by "n" in the data reads \\n.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !text)) {
      // Room for the backslash, the "x", two digits and the terminator; byte 0x1b gives \x1b.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Two lowercase digits per byte, leading zero included, so the bytes 0x00 0xff give "00ff" and the
// result is always twice as long as the input.
std::string Hex(const std::string& bytes) {
  std::string out;
  char hex[3];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    out += hex;
  }
  return out;
}

// {"text": ...} for text, {"hex": ...} for other bytes.
cJSON* Payload(const std::string& bytes) {
  cJSON* o = cJSON_CreateObject();
  if (UsageRecords::IsText(bytes)) {
    cJSON_AddStringToObject(o, "text", bytes.c_str());
  } else {
    cJSON_AddStringToObject(o, "hex", Hex(bytes).c_str());
  }
  return o;
}

void Print(CliContext& ctx, const std::string& dir, const std::vector<UsageRecord>& records) {
  if (ctx.out.json()) {
    cJSON* o = ctx.out.Object();
    cJSON_AddStringToObject(o, "dir", dir.c_str());
    cJSON* array = cJSON_AddArrayToObject(o, "records");
    for (const UsageRecord& r : records) {
      cJSON* item = cJSON_CreateObject();
      cJSON_AddStringToObject(item, "file", r.file.c_str());
      cJSON_AddStringToObject(item, "appdir", r.app_dir.c_str());
      cJSON_AddStringToObject(item, "kind", r.kind.c_str());
      if (r.empty_file) {
        cJSON_AddBoolToObject(item, "empty", true);
        cJSON_AddItemToArray(array, item);
        continue;
      }
      if (r.kind == "custom") cJSON_AddItemToObject(item, "id", Payload(r.id));
      if (r.kind == "user-history") {
        cJSON* blocks = cJSON_AddArrayToObject(item, "blocks");
        for (const std::string& b : r.payloads) cJSON_AddItemToArray(blocks, Payload(b));
      } else if (r.kind == "activity") {
        cJSON_AddStringToObject(item, "line", r.payloads.front().c_str());
        cJSON_AddBoolToObject(item, "currentday", r.current_day);
      } else {
        cJSON_AddItemToObject(item, "data", Payload(r.payloads.front()));
      }
      cJSON_AddItemToArray(array, item);
    }
    return;
  }
  if (records.empty()) ctx.out.Line("no records");
  for (const UsageRecord& r : records) {
    std::string line = r.file + " " + r.kind;
    if (r.empty_file) {
      ctx.out.Line(line + " (empty file)");
      continue;
    }
    if (r.kind == "activity" && r.current_day) line += " (current day)";
    if (r.kind == "custom") line += " " + Quoted(r.id);
    for (const std::string& p : r.payloads) line += " " + Quoted(p);
    ctx.out.Line(line);
  }
}

}  // namespace

void AddRecordsCommand(CLI::App& app, CliContext& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* records = app.add_subcommand(
      "records", "List the usage records waiting in an upload directory, decoded by kind");
  records->add_option("DIR", *dir, "The upload directory (uploadpath, else authpath)")->required();
  records->footer(
      "One line per record, in upload order: the file (relative to DIR), the kind (crash, "
      "activity, access-time, custom, user-history) and its quoted data: a custom record's id "
      "and data, a user-history record's three blocks, one day's activity line. Inside the quotes "
      "UTF-8 text stands as it is; quote and backslash are escaped, line ends "
      "and tabs read \\n \\r \\t, other bytes \\xNN. --json gives each payload as "
      "{\"text\": ...} or {\"hex\": ...}. An appended record file holding nothing yet is "
      "listed as \"(empty file)\" (--json: \"empty\": true); a directory without records "
      "prints \"no records\". A record file over the library's bound of 1536000 bytes is "
      "named on standard error and skipped unread. A directory holding none of the library's "
      "files, or a record file that cannot be read or is malformed, is refused.");
  records->callback(ctx.Command([&ctx, dir] {
    std::vector<std::string> skipped;
    const std::vector<UsageRecord> found = UsageRecords::Read(*dir, &skipped);
    for (const std::string& line : skipped)
      std::fprintf(stderr, "veskctl: warning: %s\n", line.c_str());
    Print(ctx, *dir, found);
  }));
}
