/*
 * Drives the vesk library one call at a time and judges what comes back, so worker threads can
 * repeat the calls in bulk. The two tables at the end pair a label and the allowed codes with a
 * function here. Each function derives its arguments from the CallContext, makes the call and
 * hands back the code. Where a function inspects texts or records itself, it reports a breach as
 * kBrokenContract, which neither table lists, so the breach shows up as a code outside the table.
 * Nothing is kept here between calls; what persists is in the library and the cloud.
 */
#include "soak_calls.h"

#include <cstring>

#include "vesk.h"

namespace vesk_soak {

namespace {

// HeaderInfo and Identity compare this text exactly, so it must change together with the version
// the library reports.
constexpr char kSdkVersion[] = "5.2.0.26586";

// The codes the header gives the biometric requests (network form).
const std::vector<int> kRequestCodes = {VESK_OK,
                                        VESK_ERR_PARAM_INVALID,
                                        VESK_ERR_SYS_NOT_INIT,
                                        VESK_ERR_SERVICE_CONNECT_FAILED,
                                        VESK_ERR_SERVICE_PROCESS_TIMEOUT,
                                        VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
                                        VESK_ERR_SERVICE_RESPONSE_FAILED,
                                        VESK_ERR_OUT_OF_MEMORY};
// The codes of service-URL discovery.
const std::vector<int> kDiscoveryCodes = {VESK_OK,
                                          VESK_ERR_PARAM_INVALID,
                                          VESK_ERR_URL_MISSING,
                                          VESK_ERR_SYS_NOT_INIT,
                                          VESK_ERR_SERVICE_CONNECT_FAILED,
                                          VESK_ERR_SERVICE_PROCESS_TIMEOUT,
                                          VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
                                          VESK_ERR_SERVICE_RESPONSE_FAILED};

int Level(CallContext& ctx) {
  // Both ends are included. std::mt19937 has no locking, so ctx.rng must be set and must not be
  // shared by threads that run at the same time.
  return static_cast<int>(std::uniform_int_distribution<int>(1, 5)(*ctx.rng));
}

// Threads 1, 5, 9 and 13 all get soak-g1, so group calls from different threads meet on the same
// group. User ids have no modulo and stay distinct per thread.
std::string GroupId(CallContext& ctx) { return "soak-g" + std::to_string(ctx.thread % 4); }
std::string UserId(CallContext& ctx) { return "soak-u" + std::to_string(ctx.thread); }

int LogPrintf(CallContext& ctx) {
  // The cast matches %llu, because uint64_t is unsigned long on some platforms.
  VESK_LOG(Level(ctx), "[soak][worker] thread %d call %llu %s", ctx.thread,
           static_cast<unsigned long long>(ctx.iteration), "printf-style line");
  return 0;
}

int LogModule(CallContext& ctx) {
  // The %s and %d have no arguments behind them: if this text were ever used as a format, the
  // formatter would read arguments that do not exist.
  const std::string msg = "thread " + std::to_string(ctx.thread) + " call " +
                          std::to_string(ctx.iteration) + " with %s and %d left unformatted";
  // Iterations 0, 3, 6 and so on pass a null module name, the others a real one.
  vesk_log(Level(ctx), "soak", (ctx.iteration % 3) == 0 ? nullptr : "worker", msg.c_str());
  return 0;
}

struct ErrorTextCase {
  int code;
  const char* text;
};
// Unassigned codes are mixed in on purpose of the check: 1118 has its own text, while its
// neighbour 1119 must give the fallback.
const ErrorTextCase kErrorTexts[] = {
    {0, "Success"},         {1, "Param Invalid"},    {8, "Service Connect Failed"},
    {100, "Sys Not Init"},  {114, "SYS Is Using"},   {506, "TTS Local Engine Not Init"},
    {116, "Unknown Error"}, {-1, "Unknown Error"},   {1118, "AFR Model Does Not Exist"},
    {99, "Unknown Error"},  {1119, "Unknown Error"}, {15, "Url Missing"},
};

int ErrorText(CallContext& ctx) {
  const size_t n = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);
  // With twelve entries, iteration 14 checks index 2, which is code 8.
  const ErrorTextCase& c = kErrorTexts[ctx.iteration % n];
  const char* first = vesk_get_error_info(c.code);
  if (first == nullptr || std::strcmp(first, c.text) != 0) return kBrokenContract;
  // Any code, also one never asked before, has a text; repeated questions
  // get the same pointer.
  const int any = std::uniform_int_distribution<int>(-200, 1300)(*ctx.rng);
  const char* text = vesk_get_error_info(any);
  // Addresses are compared, not words: a lookup that built a fresh text for each question would
  // fail here even if the wording matched.
  if (text == nullptr || vesk_get_error_info(any) != text) return kBrokenContract;
  return 0;
}

int HeaderInfo(CallContext&) {
  VeskCommonHeaderInfo info;
  // A field the call leaves unset now reads as null and fails the check below, instead of holding
  // a stray pointer.
  std::memset(&info, 0, sizeof(info));
  const int code = VESK_GetCommonHeaderInfo(&info);
  if (code != VESK_OK) return code;
  // Worked out before the free, while the strings can still be read, but acted on only after it,
  // so an incomplete record is released too.
  const bool whole = info.tid != nullptr && info.eid != nullptr && info.udid != nullptr &&
                     info.userId != nullptr && info.sdkVersion != nullptr &&
                     std::strcmp(info.sdkVersion, kSdkVersion) == 0;
  int freed = VeskFreeCommonHeaderInfo(&info);
  if (freed == 0 && (info.tid != nullptr || info.udid != nullptr)) return kBrokenContract;
  // This overwrites freed, so the second free's code is the one returned. If the first free fails,
  // its code is returned instead and falls outside the table.
  if (freed == 0) freed = VeskFreeCommonHeaderInfo(&info);  // a second free is harmless
  if (!whole) return kBrokenContract;
  return freed;
}

// The accessor texts stay readable for the life of the process, also while
// another thread releases or initialises the library, so they are read here
// without any coordination with the lifecycle thread.
int Identity(CallContext&) {
  const char* udid = vesk_get_user_udid();
  const char* app_key = VESK_GetDefaultAppKey();
  const char* auth_path = VESK_GetAuthPath();
  if (udid == nullptr || app_key == nullptr || auth_path == nullptr) return kBrokenContract;
  // The copy keeps the next call's argument independent of the library's own text.
  const std::string key(app_key);
  const char* developer_key = VESK_GetDeveloperKeyByAppKey(key.c_str());
  if (developer_key == nullptr) return kBrokenContract;
  // Measuring reads each text up to its terminator, so the whole text is touched, not just its
  // pointer.
  if (std::strlen(udid) > 4096 || std::strlen(auth_path) > 4096 ||
      std::strlen(developer_key) > 4096) {
    return kBrokenContract;
  }
  if (VESK_IsSmartSpace()) return kBrokenContract;
  // Starting from 1.0 proves that the call writes the zeros; from 0.0, a call that did nothing
  // would pass.
  VeskLocation location{1.0, 1.0};
  VESK_GetLocation(&location);
  if (location.latitude != 0.0 || location.longitude != 0.0) return kBrokenContract;
  if (std::strcmp(vesk_get_sdk_version(), kSdkVersion) != 0) return kBrokenContract;
  return 0;
}

// The local user list (no group id): this thread's own id is added, found
// in the list, and removed again.
int LocalUsers(CallContext& ctx) {
  // Thread 3 uses soak-u3-local. No other thread uses that id, so none can remove it between the
  // add and the lookup.
  const std::string user = UserId(ctx) + "-local";
  int code = vesk_add_user(nullptr, user.c_str());
  if (code != VESK_OK) return code;
  VeskUserList list{0, nullptr};
  code = vesk_get_userlist("", &list);
  if (code != VESK_OK) return code;
  bool found = false;
  // A count without an items array skips the loop and leaves found false, so it is reported as
  // broken rather than dereferenced.
  for (unsigned i = 0; i < list.count && list.items != nullptr; ++i) {
    found = found || (list.items[i] != nullptr && user == list.items[i]);
  }
  vesk_free_user_list(&list);
  // Checked after the free, so a failed lookup does not leak the list; the free must also have
  // reset both fields.
  if (!found || list.count != 0 || list.items != nullptr) return kBrokenContract;
  code = vesk_remove_user("", user.c_str());
  if (code != VESK_OK) return code;
  // The second removal has to fail, which proves the first one took effect. That expected failure
  // becomes VESK_OK, the only code the table allows.
  return vesk_remove_user(nullptr, user.c_str()) == VESK_ERR_SYS_USERINFO_INVALID ? VESK_OK
                                                                                  : kBrokenContract;
}

int Discovery(CallContext& ctx) {
  const std::vector<std::string>& keys = *ctx.app_keys;
  // The key list must not be empty, or the modulo divides by zero. With four keys, iteration 10
  // takes index 2 and, being a multiple of 5, asks for missing.cap.
  const std::string& key = keys[ctx.iteration % keys.size()];
  const char* cap = (ctx.iteration % 5) == 0 ? "missing.cap" : kBiometricCapKey;
  char url[257];
  std::memset(url, 0, sizeof(url));
  // The buffer has one zeroed byte more than the size passed, so the text stays terminated even if
  // all 256 bytes are filled.
  const int code = VESK_ApplyServiceUrlSynch(key.c_str(), cap, url, 256);
  // The prefix is 17 characters long. The port is left open, so the refused address passes as
  // well.
  if (code == VESK_OK && std::strncmp(url, "http://127.0.0.1:", 17) != 0) return kBrokenContract;
  // Relies on the zeroing above: a failed call must not leave part of a URL behind.
  if (code != VESK_OK && url[0] != '\0') return kBrokenContract;
  return code;
}

int CreateGroup(CallContext& ctx) {
  return vesk_create_group(GroupId(ctx).c_str(), static_cast<int>(ctx.iteration % 2));
}

int CreateGroupBadType(CallContext& ctx) {
  // Uses 2 and -1, just outside the 0 and 1 that CreateGroup passes. The table has no
  // VESK_ERR_SYS_NOT_INIT, so the type must be refused even while the library is released.
  return vesk_create_group(GroupId(ctx).c_str(), (ctx.iteration % 2) == 0 ? 2 : -1);
}

int DeleteGroup(CallContext& ctx) { return vesk_delete_group(GroupId(ctx).c_str()); }

int AddUser(CallContext& ctx) { return vesk_add_user(GroupId(ctx).c_str(), UserId(ctx).c_str()); }

int RemoveUser(CallContext& ctx) {
  return vesk_remove_user(GroupId(ctx).c_str(), UserId(ctx).c_str());
}

int GroupList(CallContext&) {
  // The odd starting count shows whether a failed call resets it to 0.
  VeskGroupList list{77, nullptr};
  const int code = vesk_get_grouplist(&list);
  bool sound = true;
  if (code != VESK_OK) {
    sound = list.count == 0 && list.items == nullptr;  // no partial list
  } else {
    for (unsigned i = 0; i < list.count; ++i) sound = sound && list.items[i] != nullptr;
  }
  // Runs after a failed call too, so freeing an empty list is exercised as well.
  const int freed = vesk_free_group_list(&list);
  if (!sound || list.items != nullptr) return kBrokenContract;
  // The request's code takes precedence; the free's code counts only when the request succeeded.
  return code != VESK_OK ? code : freed;
}

int UserList(CallContext& ctx) {
  VeskUserList list{77, nullptr};
  const int code = vesk_get_userlist(GroupId(ctx).c_str(), &list);
  bool sound = true;
  if (code != VESK_OK) {
    sound = list.count == 0 && list.items == nullptr;
  } else {
    for (unsigned i = 0; i < list.count; ++i) sound = sound && list.items[i] != nullptr;
  }
  const int freed = vesk_free_user_list(&list);
  // Stricter than GroupList: the count must be back at 0 after the free as well.
  if (!sound || list.items != nullptr || list.count != 0) return kBrokenContract;
  return code != VESK_OK ? code : freed;
}

int DeleteUser(CallContext& ctx) { return vesk_delete_user(UserId(ctx).c_str()); }

int DeleteModel(CallContext& ctx) {
  // The arguments run through 1 to 4 and 0 to 2. As 4 and 3 share no factor, twelve successive
  // iterations cover all twelve pairs; iteration 7 gives 4 and 1.
  return vesk_delete_model(UserId(ctx).c_str(), static_cast<int>(ctx.iteration % 4) + 1,
                           static_cast<int>(ctx.iteration % 3));
}

// Its table holds no service codes, so a connection failure reported here would count as
// unexpected.
int SetCurrentUser(CallContext& ctx) { return vesk_set_current_userid(UserId(ctx).c_str()); }

int InvalidIds(CallContext&) {
  const std::string long_id(65, 'x');
  // Refused before any request, initialised or not.
  if (vesk_delete_user(long_id.c_str()) != VESK_ERR_PARAM_INVALID) return kBrokenContract;
  if (vesk_add_user("g", nullptr) != VESK_ERR_PARAM_INVALID) return kBrokenContract;
  // Returned as it is, so the table judges this last refusal.
  return vesk_set_current_userid("");
}

}  // namespace

const std::vector<CallKind>& LocalCallKinds() {
  // Built once, on the first call, and thread-safe; the reference stays valid afterwards.
  static const std::vector<CallKind> kinds = {
      {"VESK_LOG", {VESK_OK}, LogPrintf},
      {"vesk_log", {VESK_OK}, LogModule},
      {"vesk_get_error_info", {VESK_OK}, ErrorText},
      {"VESK_GetCommonHeaderInfo+Free", {VESK_OK}, HeaderInfo},
      {"identity (udid, app key, auth path, developer key, location)", {VESK_OK}, Identity},
      // This thread's own id: always added, found and removed.
      {"local user list (add, list, remove)", {VESK_OK}, LocalUsers},
      {"invalid ids", {VESK_ERR_PARAM_INVALID}, InvalidIds},
  };
  return kinds;
}

const std::vector<CallKind>& CloudCallKinds() {
  // The code lists are copied in on the first call, so that call must come after this file's
  // static initialisation.
  static const std::vector<CallKind> kinds = {
      {"VESK_ApplyServiceUrlSynch", kDiscoveryCodes, Discovery},
      {"vesk_create_group", kRequestCodes, CreateGroup},
      {"vesk_create_group (bad type)", {VESK_ERR_PARAM_INVALID}, CreateGroupBadType},
      {"vesk_delete_group", kRequestCodes, DeleteGroup},
      {"vesk_add_user", kRequestCodes, AddUser},
      {"vesk_remove_user", kRequestCodes, RemoveUser},
      {"vesk_get_grouplist+free", kRequestCodes, GroupList},
      {"vesk_get_userlist+free", kRequestCodes, UserList},
      {"vesk_delete_user", kRequestCodes, DeleteUser},
      {"vesk_delete_model", kRequestCodes, DeleteModel},
      {"vesk_set_current_userid", {VESK_OK, VESK_ERR_SYS_NOT_INIT}, SetCurrentUser},
  };
  return kinds;
}

}  // namespace vesk_soak
