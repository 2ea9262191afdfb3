/* Drives the exported interface exactly as a C application would. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

/* Total of failed checks. The macros count a mismatch and carry on, so one run reports every
   failure before main turns the total into its exit status. */
static int failures = 0;

/* The expression is evaluated once into got_, which matters because calls such as vesk_init and
   vesk_release change state. The do/while wrapper keeps the macro a single statement. */
#define EXPECT_INT(expr, want)                                                                    \
  do {                                                                                            \
    int got_ = (expr);                                                                            \
    if (got_ != (want)) {                                                                         \
      fprintf(stderr, "%s:%d: %s = %d, want %d\n", __FILE__, __LINE__, #expr, got_, (int)(want)); \
      ++failures;                                                                                 \
    }                                                                                             \
  } while (0)

/* A NULL result counts as a failure and is printed as "(null)"; it is tested before strcmp, which
   must not be given NULL. */
#define EXPECT_STR(expr, want)                                                        \
  do {                                                                                \
    const char* got_ = (expr);                                                        \
    if (got_ == NULL || strcmp(got_, (want)) != 0) {                                  \
      fprintf(stderr, "%s:%d: %s = \"%s\", want \"%s\"\n", __FILE__, __LINE__, #expr, \
              got_ ? got_ : "(null)", (want));                                        \
      ++failures;                                                                     \
    }                                                                                 \
  } while (0)

/* A C log hook: counts the test's own lines (the library's workers log on
 * their threads too), keeps the last one's level. */
static int hooked_lines = 0;
static int hooked_level = 0;
static void count_line(int level, const char* line, void* user) {
  if (strstr(line, "[capi-hook]") == NULL) return;
  ++*(int*)user;
  hooked_level = level;
}

int main(void) {
  char config[512];
  char dir[] = "/tmp/vesk_c_api_XXXXXX";
  if (mkdtemp(dir) == NULL) return 2;
  snprintf(config, sizeof config,
           "authpath=%s,appkey=c-app,developerkey=c-dev,cloudurl=http://127.0.0.1:9", dir);

  EXPECT_STR(vesk_get_sdk_version(), "5.2.0.26586");
  EXPECT_STR(vesk_get_error_info(0), "Success");
  EXPECT_STR(vesk_get_error_info(-1), "Unknown Error");
  EXPECT_INT(vesk_release(), VESK_ERR_SYS_NOT_INIT);
  EXPECT_INT(VESK_ERR_SYS_NOT_INIT, 100);
  EXPECT_INT(vesk_init(NULL), 102);
  EXPECT_INT(VESK_IsInited(), 0);

  EXPECT_INT(vesk_init(config), 0);
  EXPECT_INT(VESK_IsInited(), 1);
  EXPECT_INT(vesk_init(config), 101);
  VESK_LOG(VESK_LOG_ERROR, "[%s][%s] written by the C test", "capi", "main");
  vesk_log(VESK_LOG_ERROR, "capi", NULL, "through vesk_log");

  /* The hook alone, without a log file. */
  EXPECT_INT(vesk_release(), VESK_OK);
  vesk_set_log_callback(count_line, &hooked_lines);
  snprintf(config + strlen(config), sizeof config - strlen(config), ",logfile=0,loglevel=2");
  EXPECT_INT(vesk_init(config), 0);
  hooked_lines = 0;
  VESK_LOG(VESK_LOG_WARNING, "[capi-hook] to the hook");
  VESK_LOG(VESK_LOG_INFO, "[capi-hook] above the level");
  EXPECT_INT(hooked_lines, 1);
  EXPECT_INT(hooked_level, VESK_LOG_WARNING);
  vesk_set_log_callback(NULL, NULL);
  VESK_LOG(VESK_LOG_WARNING, "[capi-hook] after removal");
  EXPECT_INT(hooked_lines, 1);

  VESK_SDKLogIn(7);
  EXPECT_INT(vesk_release(), VESK_ERR_SYS_IS_USING);
  VESK_SDKLogOut(7);
  EXPECT_INT(vesk_release(), VESK_OK);
  EXPECT_INT(VESK_IsInited(), 0);

  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("c_api_test: all checks passed\n");
  return 0;
}
