// A test process free of proxy variables from the environment: libcurl
// would otherwise send the tests' loopback traffic to such a proxy. Every
// test binary that includes this header clears them before main runs;
// ClearProxyEnvironment clears them again (a child process that inherited
// an environment of its own).
#ifndef VESK_TESTS_SUPPORT_PROXY_ENVIRONMENT_H_
#define VESK_TESTS_SUPPORT_PROXY_ENVIRONMENT_H_

#include "support/temp_dir.h"

namespace vesk_test {

inline bool ClearProxyEnvironment() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    UnsetEnvironment(name);
  }
  return true;
}

inline const bool kProxyEnvironmentCleared = ClearProxyEnvironment();

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_PROXY_ENVIRONMENT_H_
