// The calls the soak's worker threads make, as a table: each kind names the
// exported function(s) it drives, the codes its table allows, and how to
// make one call. A kind's run function returns the code it got, or
// kBrokenContract when the call returned a text or record that breaks what
// the header promises (a null text, a list left half filled, ...).
#ifndef VESK_TESTS_SOAK_SOAK_CALLS_H_
#define VESK_TESTS_SOAK_SOAK_CALLS_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vesk_soak {

inline constexpr int kBrokenContract = -9999;

// The capability key of the biometric service.
inline constexpr char kBiometricCapKey[] = "xezgmzun.rysde.uqgw";

struct CallContext {
  int thread = 0;
  uint64_t iteration = 0;
  std::mt19937* rng = nullptr;
  // Application keys the discovery calls ask about.
  const std::vector<std::string>* app_keys = nullptr;
};

struct CallKind {
  const char* name;
  std::vector<int> codes;  // every code the call may return
  int (*run)(CallContext& ctx);
};

// Calls that never touch the network: logging, error texts, header
// records, identity and the local user list.
const std::vector<CallKind>& LocalCallKinds();
// Calls that talk to the cloud: discovery and the biometric requests.
const std::vector<CallKind>& CloudCallKinds();

}  // namespace vesk_soak

#endif  // VESK_TESTS_SOAK_SOAK_CALLS_H_
