// vesk_release while another thread is inside a cloud request against a
// service that accepts the request and never answers: the release ends the
// request, and the call has left the library by the time the release
// returns.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::TempDir;

struct InFlightCase {
  const char* name;
  std::function<int()> call;
  int expected;
};

int Discover() {
  char url[257] = {0};
  return VESK_ApplyServiceUrlSynch("test-app", "cap.one", url, 256);
}

int GroupList() {
  VeskGroupList list{};
  const int code = vesk_get_grouplist(&list);
  vesk_free_group_list(&list);
  return code;
}

TEST(ReleaseInFlight, EndsTheRequestAndWaitsForTheCall) {
  const InFlightCase cases[] = {
      {"discovery", Discover, VESK_ERR_SERVICE_DATA_FORMAT_ERROR},
      // Its discovery is ended; it then finds the library being released.
      {"biometric list", GroupList, VESK_ERR_SYS_NOT_INIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer* self = nullptr;
    FakeServer server([&self](const FakeRequest&, FakeResponse&) {
      // Holds the request until the server stops (far longer than any
      // release may take).
      if (self != nullptr) self->SleepUnlessStopped(60000);
    });
    self = &server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    const std::string config = "authpath=" + dir.path() +
                               ",appkey=test-app,developerkey=test-dev,cloudurl=" + server.url();
    ASSERT_EQ(vesk_init(config.c_str()), VESK_OK);

    std::atomic<bool> returned{false};
    int code = -12345;
    std::thread caller([&] {
      code = c.call();
      returned = true;
    });
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_EQ(vesk_release(), VESK_OK);
    // The call was ended by the release and has left the library. Its
    // thread sets the flag a few instructions after the call's last step
    // inside the library, so a loaded machine may show the flag a moment
    // after the release returns; it never waits for the 60 s hold.
    EXPECT_TRUE(vesk_test::Eventually([&] { return returned.load(); }, 1000));
    caller.join();
    EXPECT_EQ(code, c.expected);
    // Exactly the one request reached the service: nothing was retried.
    EXPECT_EQ(server.RequestCount(), 1u);

    // After the release a network call is refused at once.
    EXPECT_EQ(c.call(), VESK_ERR_SYS_NOT_INIT);
  }
}

}  // namespace
