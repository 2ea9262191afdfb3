/* quickstart: initialises vesk with a state directory under /tmp, prints the
 * version, a few error texts and the installation's identity, writes to the
 * log, hands in one usage record of each kind and releases.
 *
 *   quickstart [extra configuration pairs]
 *
 * The state directory /tmp/vesk-quickstart must exist (the README's run
 * command makes it). Extra pairs are appended to the configuration; when they
 * name a cloud URL ("cloudurl=http://127.0.0.1:8080") the example also shows
 * the group and user calls of the biometric service against it and uploads
 * the usage records (with the syncurl_ pairs of the cloud's usage service). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

#include "biomodel_demo.inc"
#include "usage_demo.inc"

static void identity_demo(void) {
  VeskCommonHeaderInfo info;
  memset(&info, 0, sizeof info);
  printf("device id: %s\n", vesk_get_user_udid());
  printf("application key: %s\n", VESK_GetDefaultAppKey());
  printf("state directory: %s\n", VESK_GetAuthPath());
  if (VESK_GetCommonHeaderInfo(&info) == VESK_OK) {
    printf("header identity: udid type %d, sdk %s, user \"%s\"\n", info.udidType,
           info.sdkVersion ? info.sdkVersion : "", info.userId ? info.userId : "");
    VeskFreeCommonHeaderInfo(&info);
  }
}

int main(int argc, char** argv) {
  const char* state_dir = "/tmp/vesk-quickstart";
  const char* extra = argc > 1 ? argv[1] : "";
  int has_cloud = strstr(extra, "cloudurl=") != NULL;
  char config[2048];
  int code;

  /* cloudurl is required; without one given, a local placeholder stands in
   * and nothing is sent anywhere. */
  snprintf(config, sizeof config,
           "authpath=%s,appkey=quickstart-app,developerkey=quickstart-key,"
           "cloudurl=http://127.0.0.1:1,logfilepath=%s,loglevel=5%s%s",
           state_dir, state_dir, extra[0] ? "," : "", extra);

  printf("vesk version %s\n", vesk_get_sdk_version());
  /* Not failures of this run: the texts vesk_get_error_info gives a few
   * codes, a code without a text among them. */
  printf("error texts, for example: 0 \"%s\", 100 \"%s\", 1118 \"%s\", 4242 \"%s\"\n",
         vesk_get_error_info(0), vesk_get_error_info(100), vesk_get_error_info(1118),
         vesk_get_error_info(4242));

  code = vesk_init(config);
  printf("vesk_init: %d (%s)\n", code, vesk_get_error_info(code));
  if (code != VESK_OK) return 1;
  /* Keys the library does not know are accepted but listed here. */
  if (*vesk_get_config_warnings() != '\0') {
    printf("configuration warnings:\n%s", vesk_get_config_warnings());
  }

  VESK_LOG(VESK_LOG_INFO, "[%s][%s] hello from the quickstart", "quickstart", "main");
  vesk_log(VESK_LOG_INFO, "quickstart", "main", "a line through vesk_log");
  identity_demo();
  if (has_cloud) biomodel_demo();
  usage_demo(has_cloud);

  code = vesk_release();
  printf("vesk_release: %d (%s)\n", code, vesk_get_error_info(code));
  printf("log written to %s/vesk.log\n", state_dir);
  return code == VESK_OK ? 0 : 1;
}
