// What an upload scheduler under test is built from: a loopback usage
// service, a directory for the records and the settings, an injected
// clock, the upload settings, and a configuration pointing at all of them.
#ifndef VESK_TESTS_USAGE_SCHEDULER_PARTS_H_
#define VESK_TESTS_USAGE_SCHEDULER_PARTS_H_

#include <memory>

#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_interface.h"
#include "usage/usage_config.h"
#include "usage_test_util.h"

namespace vesk_usage_test {

struct SchedulerParts {
  SchedulerParts() : clock(std::make_shared<FakeClock>()), settings(&upload, clock.get()) {
    config.upload_dir = dir.path();
    config.state_dir = dir.path();
    config.default_app_key = "ak";
    config.sync_urls = {{"upload", cloud.UploadUrl()}};
    config.clock = clock;
    config.upload_timeout_seconds = 2;
  }

  // Loads settings as the service would hand them out; false when either
  // part refuses them.
  bool Load(const vesk_test::SettingsSpec& spec) {
    return settings.LoadFromString(vesk_test::FakeUsageService::SettingsJson(spec)) &&
           upload.LoadFromString(settings.GetUploadText());
  }

  // A scheduler over the parts as configured now.
  std::unique_ptr<UploadDataInterFace> Make() {
    return std::make_unique<UploadDataInterFace>(config, &settings, &upload);
  }

  vesk_test::FakeUsageService cloud;
  vesk_test::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  TxUploadSetting upload;
  TxSetting settings;
  UsageConfig config;
};

}  // namespace vesk_usage_test

#endif  // VESK_TESTS_USAGE_SCHEDULER_PARTS_H_
