/* The smallest program a consumer of an installed vesk writes: it checks the
 * header's version against the library's and initialises the library on a
 * fresh state directory, or on the existing directory named by its first
 * argument, whose files it then leaves for inspection. A second argument
 * holds configuration pairs appended to its own; when they name a cloud URL
 * (vesk-cloud's line) the program also creates a group on the cloud's
 * biometric service and finds it in the cloud's group list.
 *
 *   consumer [state-dir [pairs]]
 *
 * Exit 0 when everything agrees. Where the C library has no mkdtemp (the
 * build defines VESK_CONSUMER_NO_MKDTEMP) the state directory is required. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

/* Creates the group "consumer-group" and finds it in the group list. */
static int cloud_round_trip(void) {
  const char* group_id = "consumer-group";
  VeskGroupList groups = {0, NULL};
  unsigned int i;
  int found = 0;
  int code = vesk_create_group(group_id, 0);
  if (code != VESK_OK) {
    fprintf(stderr, "vesk_create_group: %d %s\n", code, vesk_get_error_info(code));
    return 1;
  }
  code = vesk_get_grouplist(&groups);
  if (code != VESK_OK) {
    fprintf(stderr, "vesk_get_grouplist: %d %s\n", code, vesk_get_error_info(code));
    return 1;
  }
  for (i = 0; i < groups.count; ++i) found |= strcmp(groups.items[i], group_id) == 0;
  vesk_free_group_list(&groups);
  if (!found) {
    fprintf(stderr, "the cloud's group list lacks %s\n", group_id);
    return 1;
  }
  printf("cloud group %s created and listed\n", group_id);
  return 0;
}

int main(int argc, char** argv) {
  char temp[] = "/tmp/vesk_consumer_XXXXXX";
  const char* dir = argc > 1 ? argv[1] : temp;
  const char* extra = argc > 2 ? argv[2] : "";
  char config[2048];
  char prefix[32];
  int code;
  int failed = 0;
  if (argc <= 1) {
#ifdef VESK_CONSUMER_NO_MKDTEMP
    fprintf(stderr, "usage: consumer state-dir [pairs]\n");
    return 2;
#else
    if (mkdtemp(temp) == NULL) return 2;
#endif
  }
  snprintf(prefix, sizeof prefix, "%d.%d.%d.", VESK_VERSION_MAJOR, VESK_VERSION_MINOR,
           VESK_VERSION_PATCH);
  if (strncmp(vesk_get_sdk_version(), prefix, strlen(prefix)) != 0) {
    fprintf(stderr, "header %s, library %s\n", prefix, vesk_get_sdk_version());
    return 1;
  }
  snprintf(config, sizeof config,
           "authpath=%s,appkey=consumer,developerkey=secret,cloudurl=http://127.0.0.1:9%s%s", dir,
           extra[0] ? "," : "", extra);
  code = vesk_init(config);
  if (code != 0) {
    fprintf(stderr, "vesk_init: %d %s\n", code, vesk_get_error_info(code));
    return 1;
  }
  printf("vesk %s, device id %s\n", vesk_get_sdk_version(), vesk_get_user_udid());
  if (strstr(extra, "cloudurl=") != NULL) failed = cloud_round_trip();
  code = vesk_release();
  if (argc <= 1) {
    char path[300];
    snprintf(path, sizeof path, "%s/VESK_USER_INFO", dir);
    remove(path);
    remove(dir);
  }
  return code == 0 && !failed ? 0 : 1;
}
