#include "sim/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "platform/curl/curl_http_client.h"

namespace {

using sim::MakersServers;
using sim::RouteAnswer;

platform::HttpResult Fetch(platform::HttpClient& client, platform::HttpRequest request) {
  auto handle = client.GetAsync(std::move(request));
  handle->Wait();
  return handle->result();
}

TEST(LoopbackServer, ServesTheTableByPathAndRecordsWhatArrived) {
  MakersServers servers;
  servers.AddRoute("vpn", "https://stats.example.com/c/s");
  servers.SetResponder("vpn", [](const sim::RecordedRequest& r) {
    return RouteAnswer::Ok(r.Header("vd") == "true" ? R"({"isValidUser":true})" : R"({"isValidUser":false})");
  });
  sim::LoopbackServer loopback(servers);
  loopback.Start();
  ASSERT_GT(loopback.port(), 0);
  EXPECT_EQ(loopback.baseUrl(), "http://127.0.0.1:" + std::to_string(loopback.port()));
  platform::CurlHttpClient client;

  const platform::HttpResult r =
      Fetch(client, {loopback.baseUrl() + "/c/s?package=com.example.bubbles&gaid=ab%2D01", {{"vd", "true"}}});
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, R"({"isValidUser":true})");

  const auto seen = servers.RequestsTo("vpn");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].via, "loopback");
  EXPECT_EQ(seen[0].host, "127.0.0.1");
  EXPECT_EQ(seen[0].path, "/c/s");
  EXPECT_EQ(seen[0].Query("package"), "com.example.bubbles");
  EXPECT_EQ(seen[0].Query("gaid"), "ab-01");
  EXPECT_EQ(seen[0].Header("vd"), "true");
  EXPECT_FALSE(seen[0].Header("REMOTE_ADDR")) << "the server library's own entries are not request headers";

  loopback.Stop();
  EXPECT_FALSE(loopback.running());
  const platform::HttpResult afterStop = client.Get({loopback.baseUrl() + "/c/s"});
  EXPECT_FALSE(afterStop.hasResponse());
}

TEST(LoopbackServer, StopReleasesARequestThatIsHeld) {
  MakersServers servers;
  std::promise<void> arrived;
  servers.SetResponder(MakersServers::kConsentData, [&](const sim::RecordedRequest&) {
    arrived.set_value();
    return RouteAnswer::NeverAnswers();
  });
  sim::LoopbackServer loopback(servers);
  loopback.Start();
  platform::CurlHttpClient client;  // its 30 s time-out is not what ends the request
  auto handle = client.GetAsync({loopback.UrlOf(MakersServers::kConsentData)});
  arrived.get_future().wait();
  EXPECT_FALSE(handle->IsDone());
  loopback.Stop();
  handle->Wait();
  EXPECT_EQ(handle->result().statusCode, 503);
}

TEST(LoopbackServer, ListensOnTheLoopbackAddressOnly) {
  MakersServers servers;
  sim::LoopbackServer loopback(servers);
  loopback.Start();
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(static_cast<uint16_t>(loopback.port()));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    EXPECT_NE(rc, 0) << i->ifa_name;
    EXPECT_EQ(error, ECONNREFUSED) << i->ifa_name;
    ++tried;
  }
  freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "this machine has no address but loopback";
}

}  // namespace
