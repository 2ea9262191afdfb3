/*
 * Turns numeric error codes into text for C callers. A request enters through vesk_get_error_info,
 * which calls Get; Get looks in the shared cache and, on a first request for a code, takes the
 * text from the constant table through Lookup and stores a copy. The cache and its mutex are the
 * only mutable state here, and the mutex is held for the whole of Get. Lookup reads constant data
 * alone and needs no lock.
 */
#include "core/error_texts.h"

#include <map>
#include <string>

#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"
#include "vesk.h"

namespace {

// Holds only an integer and a pointer to a string literal, which lets the whole table be
// constexpr. The literals have static storage, so a row's text needs no owner.
struct ErrorRow {
  int code;
  const char* text;
};

// Codes in blocks of one hundred per capability family. Never renumber.
constexpr ErrorRow kErrorTable[] = {
    // General
    {0, "Success"},
    {1, "Param Invalid"},
    {2, "Out Of Memory"},
    {3, "Config Invalid"},
    {4, "Config CapKey Missing"},
    {5, "CapKey Not Match"},
    {6, "Config DataPath Missing"},
    {7, "Config Unsupport"},
    {8, "Service Connect Failed"},
    {9, "Service Process Timeout"},
    {10, "Service Data Format Error"},
    {11, "Service Response Failed"},
    {12, "CapKey Not Found"},
    {13, "Not Local CapKey"},
    {14, "Local Res Missing"},
    {15, "Url Missing"},
    {16, "Session Invalid"},
    {17, "Too Many Session"},
    {18, "Active Session Exist"},
    {19, "Start Log Failed"},
    {20, "DataSize Too Large"},
    {21, "Load Codec DLL Failed"},
    {22, "Unsupport Now"},
    {23, "Load Function From Dll Failed"},
    {24, "TxAccount Not Found"},
    // System
    {100, "Sys Not Init"},
    {101, "Sys Already Init"},
    {102, "SYS Config AuthPath Missing"},
    {103, "SYS Config CloudUrl Missing"},
    {104, "SYS Config UserId Missing(pre 3.0)"},
    {105, "SYS Config Password Missing(pre 3.0)"},
    {106, "SYS Config PlatformId Missing(pre 3.0)"},
    {107, "SYS Config DeveloperId Missing(pre 3.0)"},
    {108, "SYS Config DeveloperKey Missing"},
    {109, "SYS Config AppNo Missing(pre 3.0)"},
    {110, "SYS UserInfo Invalid"},
    {114, "SYS Is Using"},
    {115, "SYS Config AppKey Missing"},
    // Speech recognition
    {200, "ASR Not Init"},
    {201, "ASR Already Init"},
    {202, "ASR Confirm No Task"},
    {203, "ASR CheckFlag Invalid"},
    {204, "ASR Grammar Data Too Large"},
    {205, "ASR Local Engine Not Init"},
    {206, "ASR Local Engine Init Failed"},
    {207, "ASR Open Grammar File Failed"},
    {208, "ASR Load Grammar Failed"},
    {209, "ASR Local Engine Failed"},
    {210, "ASR Grammar Id Invalid"},
    {211, "ASR RealTime Waiting"},
    {212, "ASR Grammar OverLoad"},
    {213, "ASR Grammar Is Using"},
    {214, "ASR RealTime End"},
    {215, "ASR Upload No Data"},
    {216, "ASR No Voice Input"},
    {217, "Voice Data Too Large"},
    // Handwriting recognition
    {300, "HWR Not Init"},
    {301, "HWR Already Init"},
    {302, "HWR Confirm No Task"},
    {303, "HWR Local Engine Init Failed"},
    {304, "HWR Local Engine Recog Failed"},
    {305, "HWR Upload No Data"},
    {306, "HWR Local Engine Session Start Failed"},
    {307, "HWR Local Engine Not Init"},
    {308, "HWR Config SubLang Missing"},
    {309, "HWR Too Many Domain"},
    // Optical character recognition
    {400, "OCR Not Init"},
    {401, "OCR Already Init"},
    {402, "OCR Local Engine Init Failed"},
    {403, "OCR Local Engine Process Failed"},
    {404, "OCR Local Engine Not Init"},
    {405, "OCR Load Image Failed"},
    {406, "OCR Save Image Failed"},
    {407, "OCR Image Not Set"},
    {408, "OCR Load Template Failed"},
    {409, "OCR Template OverLoad"},
    {410, "OCR Template Id Invalid"},
    {411, "OCR Template Is Using"},
    {412, "OCR Detect Corner Failed"},
    {413, "OCR Normalize Failed"},
    {414, "OCR Reconizeble Failed"},
    {415, "OCR Image Not Clear"},
    {416, "OCR Config TemplateId Missing"},
    {417, "OCR Config Template Index Missing"},
    {418, "OCR Config Template Page Index Missing"},
    {419, "OCR Config Property Missing"},
    {420, "OCR EDGE IS NOT EXIST"},
    // Speech synthesis
    {500, "TTS Local Engine Not Init"},
    {501, "TTS Local Engine Already Init"},
    {502, "TTS Session Is Busy"},
    {503, "TTS Local Engine Session Start Failed"},
    {504, "TTS Local Engine Synth Failed"},
    {505, "TTS Local Engine Init Failed"},
    {506, "TTS Local Engine Not Init"},
    {507, "TTS Config Property Missing"},
    // Machine translation
    {600, "MT Not Init"},
    {601, "MT Already Init"},
    // Language understanding
    {700, "NLU Not Init"},
    {701, "NLU Already Init"},
    {702, "NLU Local Engine Session Start Failed"},
    {703, "NLU Local Engine Failed"},
    // Knowledge base
    {800, "KB Not Init"},
    {801, "KB Already Init"},
    {802, "KB Local Engine Session Start Failed"},
    {803, "KB Local Engine Failed"},
    {804, "KB Syllable Invalid"},
    {805, "KB Udb Word Exist"},
    {806, "KB Confirm No Task"},
    // Voiceprint recognition
    {900, "VPR Not Init"},
    {901, "VPR Already Init"},
    {902, "VPR Engine Init Failed"},
    {903, "VPR Engine Failed"},
    {904, "VPR UserId Not Exist"},
    {905, "VPR Engine Session Start Failed"},
    {906, "VPR Config User Id MIssing"},
    {907, "VPR Config Group Id Missing"},
    {908, "VPR Realtime Waiting"},
    {909, "VPR Voice Short"},
    {910, "VPR Volumn High"},
    {911, "VPR Volumn Low"},
    {912, "VPR Noise High"},
    {913, "VPR Vad Detect Voice Result Is Empty"},
    // Fingerprint recognition
    {1000, "FPR Not Init"},
    {1001, "FPR Already Init"},
    {1002, "FPR Engine Init Failed"},
    {1003, "FPR Engine Failed"},
    {1004, "FPR UserId Not Exist"},
    {1005, "FPR Engine Session Start Failed"},
    {1006, "FPR Config User Id MIssing"},
    {1007, "FPR Config DPI Missing"},
    {1008, "FPR Config BGColor Missing"},
    {1009, "FPR Config Width Missing"},
    {1010, "FPR Config Height Missing"},
    {1011, "FPR Config Group Id Missing"},
    // Face recognition
    {1100, "AFR Not Init"},
    {1101, "AFR Already Init"},
    {1102, "AFR Engine Init Failed"},
    {1103, "AFR Engine Failed"},
    {1104, "AFR UserId Not Exist"},
    {1105, "AFR Engine Session Start Failed"},
    {1106, "AFR Config User Id MIssing"},
    {1107, "AFR Config Face Id MIssing"},
    {1108, "AFR Config Group Id MIssing"},
    {1109, "AFR Image not set"},
    {1110, "AFR Load Image Failed"},
    {1111, "AFR Load Invalid Image"},
    {1112, "AFR Fail to Load Face Model"},
    {1113, "AFR Engine Config Error"},
    {1114, "AFR Engine Param Key Error"},
    {1115, "AFR Engine Fail to Save Face Model."},
    {1116, "AFR Engine Error"},
    {1117, "AFR Face Id Does Not Exist"},
    {1118, "AFR Model Does Not Exist"},
};

// Serves both as the text cached for codes without a row and as the answer when building a cache
// entry throws.
constexpr char kUnknownError[] = "Unknown Error";

// The cache and its mutex are created together on first use and live until
// the library is unloaded (never destroyed, so late callers stay safe).
struct ErrorCache {
  // Guards every access to texts, lookups included, because a std::map may not be searched while
  // another thread inserts into it.
  OxThreadMutex mutex;
  // Gains one entry for each distinct code requested, codes without a row included: asking for 111
  // and 112 stores two separate copies of "Unknown Error".
  std::map<int, std::string> texts;
};

ErrorCache& Cache() {
  // The language runs this initialisation once even when several threads arrive together. If the
  // allocation throws, the static stays uninitialised and the next call tries again.
  static ErrorCache* cache = new ErrorCache();
  return *cache;
}

}  // namespace

namespace ErrorTexts {

// Scans from the top and stops at the first match; a code in a gap, such as 111 between 110 and
// 114, costs a walk through the whole table. The result bypasses the cache and points straight at
// the literal.
const char* Lookup(int code) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}

const char* Get(int code) {
  ErrorCache& cache = Cache();
  // Taken before the search and kept through the insertion, so when two threads ask for the same
  // new code, the second finds the entry the first one made.
  ScopedLock lock(&cache.mutex);
  auto it = cache.texts.find(code);
  if (it == cache.texts.end()) {
    const char* text = Lookup(code);
    // The null from Lookup must be replaced before this point, since a std::string cannot be built
    // from a null pointer. For 111 the stored text is kUnknownError. The first member of emplace's
    // result is the iterator to the new entry, which the return below uses just like a found one.
    it = cache.texts.emplace(code, text != nullptr ? text : kUnknownError).first;
  }
  // std::map nodes never move, so the pointer stays valid while other codes
  // are added.
  return it->second.c_str();
}

}  // namespace ErrorTexts

// Catches everything because an exception must not escape into a C caller; allocating the cache or
// a new entry can throw. The returned pointer is borrowed, so the caller must not free it.
extern "C" VESK_API const char* vesk_get_error_info(int code) {
  try {
    return ErrorTexts::Get(code);
  } catch (...) {
    // Needs no allocation, so it works even when memory has run out. A known code such as 0 can
    // also end here if its copy fails; nothing is cached for it then, and a later call can still
    // get "Success".
    return kUnknownError;
  }
}
