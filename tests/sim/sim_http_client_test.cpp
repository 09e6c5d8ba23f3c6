/*
 * Exercises the simulated HTTP client in simulated time. A test programs an answer into the server
 * table, asks for an address, steps the world frame by frame until the handle is done, and then
 * reads the result and the servers' record of requests. Answers arrive while the world steps, so
 * the client has to be attached to it before a request can finish in time. Failures, a missing
 * network, Basic credentials, cancelling and shutdown take the same path, and the last test goes
 * through a whole simulated device.
 */
#include "sim/sim_http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/device.h"

namespace {

using platform::HttpRequest;
using platform::HttpRequestHandle;
using sim::MakersServers;
using sim::RouteAnswer;

struct Fixture {
  // The world is declared last but already exists when the constructor body runs, so it can be
  // attached here and not in the initializer list.
  explicit Fixture(sim::SimHttpOptions options = {}) : client(servers, options) { client.Attach(world); }

  // Steps frames until `handle` is done (at most `limit` seconds); the real time when it was seen
  // done, or nothing.
  std::optional<double> RunUntilDone(const HttpRequestHandle& handle, double limit = 60) {
    // The limit is compared with the world's clock, not with the time since the call, so a caller
    // whose world has already run passes its start time plus the wait. A handle that is done on
    // entry is still noticed only after one more step.
    while (world.realtimeSinceStartup() < limit) {
      world.Step();
      if (handle.IsDone()) return world.realtimeSinceStartup();
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order: the world, then the client, then the servers that the
  // client was built on.
  MakersServers servers;
  sim::SimHttpClient client;
  engine::World world;
};

// Upper tolerance for completion times: an answer due at t is seen in the first frame at or after
// t, so less than one frame late.
constexpr double kFrame = engine::World::kDefaultFrame;

TEST(SimHttpClient, AnswersFromTheRouteTableAfterItsSimulatedLatency) {
  Fixture f;
  const std::string document = MakersServers::DefaultConsentDocument(f.servers.settings());
  f.servers.SetAnswer(MakersServers::kConsentData,
                      RouteAnswer::Ok(document).Encoded(sim::ContentCoding::Gzip).WithLatency(0.25));
  // Moves the clock away from zero, so a latency counted from the world's start would give 0.25
  // and not the expected 0.75 or so.
  f.world.StepSeconds(0.5);
  const double asked = f.world.realtimeSinceStartup();
  auto handle = f.client.GetAsync({f.servers.UrlOf(MakersServers::kConsentData)});
  EXPECT_FALSE(handle->IsDone()) << "never inside the call";
  const std::optional<double> done = f.RunUntilDone(*handle);
  ASSERT_TRUE(done);
  // The 1e-9 absorbs rounding in the sum of frame times.
  EXPECT_GE(*done, asked + 0.25 - 1e-9);
  EXPECT_LT(*done, asked + 0.25 + kFrame);
  const platform::HttpResult& r = handle->result();
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.statusName, "OK");
  EXPECT_EQ(r.body, document) << "decoded as the real client decodes";
  EXPECT_EQ(r.contentEncoding, "gzip");
  EXPECT_EQ(r.contentType, "application/json; charset=utf-8");

  const auto recorded = f.servers.RequestsTo(MakersServers::kConsentData);
  ASSERT_EQ(recorded.size(), 1u);
  // Exact equality holds because no frame was stepped between reading the clock and asking.
  EXPECT_EQ(recorded[0].time, asked) << "recorded when it was made";
  EXPECT_EQ(recorded[0].via, "sim");
  EXPECT_EQ(f.client.pendingCount(), 0u);
}

// Makes a request in its fixed step, which runs before the pump's Update in the same frame, and
// looks at it at the end of that frame.
class FixedStepRequester : public engine::Component {
 public:
  sim::SimHttpClient* client = nullptr;
  std::string url;
  std::shared_ptr<HttpRequestHandle> handle;
  int64_t requestFrame = -1;
  bool doneInRequestFrame = false;

  void FixedUpdate() override {
    // Fixed steps go on running in later frames, so this guard keeps it to a single request.
    if (handle) return;
    handle = client->GetAsync({url});
    requestFrame = world().frameCount();
  }
  void LateUpdate() override {
    // Written only in the frame of the request, so the completion in a later frame cannot turn the
    // flag true.
    if (handle && world().frameCount() == requestFrame) doneInRequestFrame = handle->IsDone();
  }
};

TEST(SimHttpClient, AZeroLatencyAnswerIsSeenInALaterFrameOnly) {
  Fixture f;
  f.world.set_fixedDeltaTime(0.005);  // a fixed step in every frame
  f.servers.SetAnswer(MakersServers::kConsentData, RouteAnswer::Ok("{}").WithLatency(0));
  auto* requester = f.world.CreateGameObject("requester")->AddComponent<FixedStepRequester>();
  requester->client = &f.client;
  requester->url = f.servers.UrlOf(MakersServers::kConsentData);
  f.world.RunFrames(2);
  ASSERT_TRUE(requester->handle);
  EXPECT_FALSE(requester->doneInRequestFrame);
  f.world.RunFrames(1);
  EXPECT_TRUE(requester->handle->IsDone());
}

TEST(SimHttpClient, FailuresLookAsTheRealClientsAndComeInSimulatedTime) {
  struct Case {
    const char* what;
    RouteAnswer answer;
    std::string url;  // empty: the consent-data address
    // Seconds since the world's start, which is also the time since the request: each case builds
    // a new world and asks before its first step.
    double doneAt;
    const char* errorFragment;  // "" for a response
    int status;
  };
  // Cases done at 2.0 are ended by the total time-out set in the loop, so a latency of 5 loses to
  // it. Cases done at 0.15 give no latency of their own and get the default one.
  const Case cases[] = {
      {"refused", RouteAnswer::Refused().WithLatency(0.1), "", 0.1, "Couldn't connect to server", 0},
      {"never answers: the total time-out", RouteAnswer::NeverAnswers(), "", 2.0, "Timeout was reached", 0},
      {"slower than the time-out", RouteAnswer::Ok("{}").WithLatency(5), "", 2.0, "Timeout was reached", 0},
      {"unknown host, default latency", RouteAnswer::Ok("{}"), "https://nowhere.example.org/x", 0.15,
       "Couldn't resolve host name", 0},
      {"404", RouteAnswer::Status(404).WithLatency(0.3), "", 0.3, "", 404},
      {"a body that does not decode", RouteAnswer::Ok("plain").WithHeader("Content-Encoding", "gzip"), "", 0.15,
       "Unrecognized or bad HTTP Content", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimHttpOptions options;
    options.totalTimeoutSeconds = 2;
    Fixture f(options);
    f.servers.SetAnswer(MakersServers::kConsentData, c.answer);
    auto handle = f.client.GetAsync({c.url.empty() ? f.servers.UrlOf(MakersServers::kConsentData) : c.url});
    const std::optional<double> done = f.RunUntilDone(*handle);
    ASSERT_TRUE(done);
    EXPECT_GE(*done, c.doneAt - 1e-9);
    EXPECT_LT(*done, c.doneAt + kFrame);
    const platform::HttpResult& r = handle->result();
    EXPECT_EQ(r.statusCode, c.status);
    if (*c.errorFragment == '\0') {
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.statusName, "Not Found");
    } else {
      EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
      // This also holds for the body that does not decode: the server answered, yet the caller
      // gets an error with status 0 and no response.
      EXPECT_FALSE(r.hasResponse());
    }
  }
}

TEST(SimHttpClient, WithoutNetworkNothingReachesTheServers) {
  Fixture f;
  // The failure looks like an unresolved host, and the empty request record below shows that the
  // attempt ended before the server table.
  f.world.application().internetReachability = engine::NetworkReachability::NotReachable;
  auto handle = f.client.GetAsync({f.servers.UrlOf(MakersServers::kConsentData)});
  ASSERT_TRUE(f.RunUntilDone(*handle));
  EXPECT_NE(handle->result().error.find("Couldn't resolve host name"), std::string::npos);
  EXPECT_TRUE(f.servers.requests().empty());
}

TEST(SimHttpClient, CredentialsAnswerTheBasicChallengeAsASecondRequest) {
  Fixture f;
  f.servers.AddRoute("early", "https://early.example.com/get/shouldShowEarlyInterstitial",
                     RouteAnswer::Ok(R"({"show":true})").WithLatency(0.2));
  const platform::HttpCredentials credentials{"tester", "s3cr3tPa55"};
  f.servers.RequireBasic("early", credentials);
  const std::string url = f.servers.UrlOf("early") + "?googleAdId=abc";
  // Makes sure that the prefix is the eight characters which substr(8) cuts off below.
  ASSERT_EQ(url.rfind("https://", 0), 0u);
  // The address's password with a %-escape ("%50" is "P"), which is decoded before it is sent.
  const std::string urlWithCredentials = "https://tester:s3cr3t%50a55@" + url.substr(8);

  // The same credentials are given in two ways, first in the request's own field and then inside
  // the address.
  for (const HttpRequest& request : {HttpRequest{url, {}, credentials}, HttpRequest{urlWithCredentials}}) {
    SCOPED_TRACE(request.url);
    f.servers.ClearRequests();
    auto handle = f.client.GetAsync(request);
    const double start = f.world.realtimeSinceStartup();
    const std::optional<double> done = f.RunUntilDone(*handle, start + 60);
    ASSERT_TRUE(done);
    EXPECT_EQ(handle->result().statusCode, 200);
    // 0.15 s of default latency for the challenge plus 0.2 s for the route's answer gives at least
    // 0.35 s.
    EXPECT_GE(*done - start, 0.15 + 0.2 - 1e-9) << "the challenge, then the answer";
    const auto seen = f.servers.RequestsTo("early");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].Header("Authorization")) << "nothing before the challenge";
    EXPECT_EQ(seen[1].authorizationUser, "tester");
    EXPECT_EQ(seen[1].Query("googleAdId"), "abc");
  }

  auto refused = f.client.GetAsync({"http://early.example.com/get", {}, credentials});
  EXPECT_TRUE(refused->IsDone()) << "a request that may not start is done at once";
  EXPECT_NE(refused->result().error.find("in clear text"), std::string::npos);
  // Still the two requests of the last loop pass, since each pass clears the record first; the
  // refused one never reached the servers.
  EXPECT_EQ(f.servers.requests().size(), 2u);
}

TEST(SimHttpClient, CancelAndShutdownCompleteRequestsThatNeverEnd) {
  sim::SimHttpOptions options;
  options.totalTimeoutSeconds = 0;  // waits for ever
  // Declared outside the block so that the handle outlives the client and its final state can be
  // read after the client is gone.
  std::shared_ptr<HttpRequestHandle> left;
  {
    Fixture f(options);
    f.servers.SetAnswer(MakersServers::kConsentData, RouteAnswer::NeverAnswers());
    auto cancelled = f.client.GetAsync({f.servers.UrlOf(MakersServers::kConsentData)});
    left = f.client.GetAsync({f.servers.UrlOf(MakersServers::kConsentData)});
    f.world.StepSeconds(100);
    EXPECT_FALSE(cancelled->IsDone());
    // Cancelling completes the handle inside the call, but the client still counts the request
    // until its pump runs in the next frame.
    cancelled->Cancel();
    EXPECT_EQ(cancelled->result().error, HttpRequestHandle::kCancelled);
    f.world.Step();
    EXPECT_EQ(f.client.pendingCount(), 1u) << "the pump drops the cancelled one";
    EXPECT_FALSE(left->IsDone());
  }
  ASSERT_TRUE(left->IsDone());
  EXPECT_EQ(left->result().error, "HTTP client shut down");
}

TEST(SimHttpClient, TheDeviceWiresItIntoThePlatform) {
  sim::Device device;
  ASSERT_TRUE(device.world().platform().hasHttp());
  platform::HttpClient& http = device.world().platform().http();
  const std::string url = device.makersServers().UrlOf(MakersServers::kConsentFallback);
  auto handle = http.GetAsync({url});
  // Slightly more than the default latency of 0.15 s.
  device.world().StepSeconds(0.2);
  ASSERT_TRUE(handle->IsDone());
  EXPECT_EQ(handle->result().body, MakersServers::DefaultConsentDocument(device.makersServers().settings()));

  // No frame is stepped for this one, yet it is recorded like the first, which makes two requests.
  const platform::HttpResult blocking = http.Get({url});
  EXPECT_EQ(blocking.statusCode, 200) << "a blocking request answers at once";
  ASSERT_EQ(device.makersServers().RequestsTo(MakersServers::kConsentFallback).size(), 2u);
}

}  // namespace
