/* quickstart: initialises vesk with a state directory under /tmp, prints the
 * version and a few error texts, writes to the log and releases.
 *
 *   quickstart [extra configuration pairs]
 *
 * The state directory /tmp/vesk-quickstart must exist (the README's run
 * command makes it). Extra pairs are appended to the configuration, for example
 * "cloudurl=http://127.0.0.1:8080" to talk to a cloud service. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

int main(int argc, char** argv) {
  const char* state_dir = "/tmp/vesk-quickstart";
  char config[2048];
  int code;

  snprintf(config, sizeof config,
           "authpath=%s,appkey=quickstart-app,developerkey=quickstart-key,"
           "cloudurl=http://127.0.0.1:1,logfilepath=%s,loglevel=5%s%s",
           state_dir, state_dir, argc > 1 ? "," : "", argc > 1 ? argv[1] : "");

  printf("vesk version %s\n", vesk_get_sdk_version());
  printf("error 0: %s\n", vesk_get_error_info(0));
  printf("error 100: %s\n", vesk_get_error_info(100));
  printf("error 1118: %s\n", vesk_get_error_info(1118));
  printf("error 4242: %s\n", vesk_get_error_info(4242));

  code = vesk_init(config);
  printf("vesk_init: %d (%s)\n", code, vesk_get_error_info(code));
  if (code != 0) return 1;

  VESK_LOG(VESK_LOG_INFO, "[%s][%s] hello from the quickstart", "quickstart", "main");
  vesk_log(VESK_LOG_INFO, "quickstart", "main", "a line through vesk_log");

  code = vesk_release();
  printf("vesk_release: %d (%s)\n", code, vesk_get_error_info(code));
  printf("log written to %s/vesk.log\n", state_dir);
  return code == 0 ? 0 : 1;
}
