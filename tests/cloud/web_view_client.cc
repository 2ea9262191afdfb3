// The library run of the web-view test: with the configuration line of a
// running vesk-cloud (argument 1) and a state directory (argument 2), makes
// the group "browser-group" with the user "browser-user" and uploads the
// crash record "browser crash record"; then removes "browser-stranger" from
// the group, which the emulator refuses (the user is not in it), for the
// page's request table to show a refusal. Exit status 0 when all of it
// went as described.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "library_settings.h"
#include "vesk.h"

using vcloud_test::SettingsLoaded;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_view_client CONFIGURATION-LINE STATE-DIR\n");
    return 2;
  }
  const std::string config = std::string("authpath=") + argv[2] + "," + argv[1];
  if (vesk_init(config.c_str()) != 0) return 1;
  int failures = 0;
  failures += vesk_create_group("browser-group", 0) != 0;
  failures += vesk_add_user("browser-group", "browser-user") != 0;
  // Records are kept once the library holds the cloud's upload settings.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!SettingsLoaded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const char crash[] = "browser crash record";
  VeskCrashItem item = {sizeof crash - 1, crash};
  failures += vesk_append_crash_item(&item) != 0;
  failures += vesk_upload_user_history() != 0;
  failures += vesk_remove_user("browser-group", "browser-stranger") == 0;
  failures += vesk_release() != 0;
  return failures == 0 ? 0 : 1;
}
