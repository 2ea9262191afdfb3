/*
 * Serves canned usage answers over a loopback server and keeps what clients upload. The
 * constructor hands server_ a callback into Answer, which runs on the server's worker threads,
 * while the test thread changes the answers through the setters; mutex_ guards the state both
 * sides share. Answer routes by path, and an upload goes through DecodeUpload, then into uploads_,
 * then to the hook. Count and WaitFor read the server's own request record instead of uploads_.
 * The static helpers touch no instance state, so tests can also use them alone.
 */
#include "support/fake_usage_service.h"

#include <zlib.h>

#include <chrono>
#include <thread>
#include <utility>

#include "codec/md5.h"

namespace vesk_test {

namespace {

// compare() clamps the range to the text, so a text shorter than the prefix is unequal and does
// not throw: "/up" does not match "/upload/". An empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The callback may run as soon as server_ listens. server_ is the last member declared, so the
// mutex and the answers exist before it starts, and it is destroyed before them. Keep it last.
FakeUsageService::FakeUsageService()
    : server_([this](const FakeRequest& req, FakeResponse& res) { Answer(req, res); }) {}

FakeUsageService::~FakeUsageService() = default;

std::string FakeUsageService::SyncUrlConfig() const {
  return "syncurl_upload=" + UploadUrl() + ",syncurl_conf=" + ConfUrl() +
         ",syncurl_getid=" + GetIdUrl();
}

// Applies to requests whose Answer has not yet copied the strings; one already past that point
// still sends the old answer.
void FakeUsageService::SetSettingsAnswer(const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_answer_ = json;
}

void FakeUsageService::SetGetIdAnswer(const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_);
  getid_answer_ = json;
}

void FakeUsageService::SetUploadResCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  upload_res_code_ = code;
}

// Answer calls a copy of the hook outside the lock, so the previous hook may still be running
// after this returns. What it captures must outlive such a call.
void FakeUsageService::SetUploadHook(UploadHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  upload_hook_ = std::move(hook);
}

// An empty prefix turns holding off for later requests; those already held keep their delay.
void FakeUsageService::SetHang(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  hang_prefix_ = prefix;
}

std::vector<ReceivedUpload> FakeUsageService::Uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

// Counts by path whatever the answer was, so 404s are included. It does not show that Answer has
// already stored an upload; Uploads() tells that.
size_t FakeUsageService::Count(const std::string& prefix) const {
  size_t n = 0;
  for (const FakeRequest& req : server_.Requests()) {
    if (StartsWith(req.path, prefix)) ++n;
  }
  return n;
}

// Polls every 5 ms on the steady clock, so changes of the system time do not matter. The count is
// checked before the deadline: n = 0 succeeds at once, and a zero timeout still gets one check.
bool FakeUsageService::WaitFor(const std::string& prefix, size_t n, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Count(prefix) < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeUsageService::Answer(const FakeRequest& req, FakeResponse& res) {
  std::string settings, getid, res_code, hang;
  {
    // Copies everything in one short lock, so a request sees a consistent set of answers and no
    // worker holds the mutex while it decodes or runs the hook.
    std::lock_guard<std::mutex> lock(mutex_);
    settings = settings_answer_;
    getid = getid_answer_;
    res_code = upload_res_code_;
    hang = hang_prefix_;
  }
  // Tested before the routes, so a hold wins over every endpoint. The empty check is needed
  // because an empty prefix would match all paths.
  if (!hang.empty() && StartsWith(req.path, hang)) {
    res.delay_ms = 600000;  // ended by the server's stop
    return;
  }
  res.content_type = "application/json";
  if (req.path == "/conf") {
    res.body = settings;
    return;
  }
  if (req.path == "/getid") {
    res.body = getid;
    return;
  }
  if (StartsWith(req.path, "/upload/")) {
    // Decoded outside the lock so that parallel uploads do not wait for each other. uploads_ is
    // therefore in the order decoding finished, which may differ from the order of arrival.
    const ReceivedUpload up = DecodeUpload(req);
    UploadHook hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stored before the hook runs, so a hook that calls Uploads() finds its own upload there.
      uploads_.push_back(up);
      hook = upload_hook_;
    }
    res.content_type = "text/xml";
    res.body = "<r><ResCode>" + res_code + "</ResCode></r>";
    // Runs last so that it can override the default answer, and unlocked so that it may call the
    // setters or Uploads(); mutex_ is not recursive.
    if (hook) hook(up, res);
    return;
  }
  res.status = 404;
}

// On failure out keeps whatever was decoded before the error.
bool FakeUsageService::Inflate(const std::string& raw, std::string& out) {
  out.clear();
  // Zeroed fields select zlib's default allocators. inflateInit expects the zlib wrapper, so gzip
  // or raw deflate data fails in the loop.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  char buf[16384];
  int rc = Z_OK;
  // Each round offers an empty buffer and appends the part that was filled: 40000 plain bytes
  // arrive as 16384, 16384 and 7232. Truncated input ends the loop too, since inflate returns
  // Z_BUF_ERROR once it can make no progress.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof(buf);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof(buf) - zs.avail_out);
  }
  inflateEnd(&zs);
  // Input left over after the end of the stream also counts as failure.
  return rc == Z_STREAM_END && zs.avail_in == 0;
}

ReceivedUpload FakeUsageService::DecodeUpload(const FakeRequest& req) {
  ReceivedUpload up;
  // 8 is the length of "/upload/", so "/upload/crash" gives "crash".
  up.kind = StartsWith(req.path, "/upload/") ? req.path.substr(8) : std::string();
  up.app_key = req.Header("x-app-key");
  up.raw = req.body;
  up.header_lines = req.header_lines;
  up.compressed_header = req.Header("x-compressed") == "zlib";
  MD5 md5;
  // The digest covers the body as received, still compressed, and the comparison is
  // case-sensitive.
  up.check_ok = req.Header("x-check") ==
                md5.Compute(req.body.data(), static_cast<uint32_t>(req.body.size())).HexDigest();
  up.inflated = Inflate(req.body, up.body);
  return up;
}

// When a later part is malformed, records still holds those split before it, so use it only after
// true. Empty input is false for every kind.
bool FakeUsageService::SplitRecords(const std::string& kind, const std::string& bytes,
                                    std::vector<std::string>& records) {
  records.clear();
  if (kind == "crash" || kind == "custom") {
    // A custom record needs at least one byte after its id, so 37 bytes is the shortest accepted.
    if (bytes.empty() || (kind == "custom" && bytes.size() <= 36)) return false;
    records.push_back(bytes);
    return true;
  }
  if (kind == "accessTime") {
    size_t start = 0;
    // "a\nb\n" gives "a" and "b"; an empty line gives an empty record.
    while (start < bytes.size()) {
      const size_t end = bytes.find('\n', start);
      if (end == std::string::npos) return false;  // every line ends with a line feed
      records.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    return !records.empty();
  }
  if (kind == "corpus") {
    auto le32 = [&bytes](size_t at) {
      uint32_t v = 0;
      // Starts from the highest byte: 10 01 00 00 (hex) gives 0x110, or 272. The unsigned cast
      // stops bytes of 0x80 and up from being sign-extended.
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
      return static_cast<uint64_t>(v);
    };
    size_t at = 0;
    while (at < bytes.size()) {
      // Ensures that the three lengths are there before le32 reads them without a bounds check.
      if (bytes.size() - at < 12) return false;
      // Summed in 64 bits so that three large 32-bit lengths cannot wrap around. Lengths 5, 0 and
      // 7 make a record of 24 bytes.
      const uint64_t length = 12 + le32(at) + le32(at + 4) + le32(at + 8);
      if (length > bytes.size() - at) return false;
      records.push_back(bytes.substr(at, length));
      at += length;
    }
    return !records.empty();
  }
  return false;
}

std::string FakeUsageService::SettingsJson(const SettingsSpec& s) {
  std::string upload = "\"crashSwitch\":" + std::to_string(s.crash) +
                       ",\"dauSwitch\":" + std::to_string(s.dau) +
                       ",\"corpusSwitch\":" + std::to_string(s.corpus) + ",\"interval\":1" +
                       ",\"dailyMaxSize\":" + std::to_string(s.daily_max);
  // Optional keys are written from 0 up, so 0 sends an explicit zero while a negative value omits
  // the key.
  if (s.custom >= 0) upload += ",\"customSwitch\":" + std::to_string(s.custom);
  if (s.access_time >= 0) upload += ",\"accessTimeSwitch\":" + std::to_string(s.access_time);
  if (s.corpus_daily_size >= 0) {
    upload += ",\"corpusDailySize\":" + std::to_string(s.corpus_daily_size);
  }
  // interval_hours goes here; the "interval" of the upload section is fixed at 1.
  std::string global = "\"switch\":1,\"interval\":" + std::to_string(s.interval_hours);
  if (s.update_time >= 0) global += ",\"updateTime\":" + std::to_string(s.update_time);
  return "{\"data\":{\"config\":{\"global\":{" + global + "},\"upload\":{" + upload +
         "},\"advertisement\":{\"ad\":\"A\"},\"push\":{\"p\":1}}}}";
}

// The list has exactly one account whatever the code is, and a negative eid leaves that key out.
std::string FakeUsageService::GetIdJson(int code, long long txid, long long eid) {
  std::string account = "{\"txid\":" + std::to_string(txid);
  if (eid >= 0) account += ",\"eid\":" + std::to_string(eid);
  account += "}";
  return "{\"data\":{\"code\":" + std::to_string(code) + ",\"accountList\":[" + account + "]}}";
}

}  // namespace vesk_test
