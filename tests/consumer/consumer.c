/* The smallest program a consumer of an installed vesk writes: it checks the
 * header's version against the library's and initialises the library on a
 * fresh state directory, or on the existing directory named by its argument,
 * whose files it then leaves for inspection. Exit 0 when everything agrees. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

int main(int argc, char** argv) {
  char temp[] = "/tmp/vesk_consumer_XXXXXX";
  const char* dir = argc > 1 ? argv[1] : temp;
  char config[256];
  char prefix[32];
  int code;
  if (argc <= 1 && mkdtemp(temp) == NULL) return 2;
  snprintf(prefix, sizeof prefix, "%d.%d.%d.", VESK_VERSION_MAJOR, VESK_VERSION_MINOR,
           VESK_VERSION_PATCH);
  if (strncmp(vesk_get_sdk_version(), prefix, strlen(prefix)) != 0) {
    fprintf(stderr, "header %s, library %s\n", prefix, vesk_get_sdk_version());
    return 1;
  }
  snprintf(config, sizeof config,
           "authpath=%s,appkey=consumer,developerkey=secret,cloudurl=http://127.0.0.1:9", dir);
  code = vesk_init(config);
  if (code != 0) {
    fprintf(stderr, "vesk_init: %d %s\n", code, vesk_get_error_info(code));
    return 1;
  }
  printf("vesk %s, device id %s\n", vesk_get_sdk_version(), vesk_get_user_udid());
  code = vesk_release();
  if (argc <= 1) {
    char path[300];
    snprintf(path, sizeof path, "%s/VESK_USER_INFO", dir);
    remove(path);
    remove(dir);
  }
  return code == 0 ? 0 : 1;
}
