/*
 * Runs curl_global_init through call_once, so concurrent first callers wait for it.
 */
#include "transport/transport_init.h"

#include <curl/curl.h>

#include <mutex>

namespace TransportInit {

void Once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace TransportInit
