#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/http_url.h"

namespace {

using platform::HttpRequest;
using platform::HttpUrl;

TEST(HttpUrl, ParsesTheAddressesTheClientsAndServersMeet) {
  struct Case {
    const char* url;
    bool valid;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* userInfo;
  };
  const Case cases[] = {
      {"https://Consent.Example.com/a/b.json", true, "https", "consent.example.com", 443, "/a/b.json", "", ""},
      {"HTTP://127.0.0.1:8080/c/s?package=p&gaid=g#frag", true, "http", "127.0.0.1", 8080, "/c/s", "package=p&gaid=g",
       ""},
      {"http://u:p%40ss@host?x=1", true, "http", "host", 80, "/", "x=1", "u:p%40ss"},
      {"https://[::1]:9/x", true, "https", "::1", 9, "/x", "", ""},
      {"https://host/path?q=a@b", true, "https", "host", 443, "/path", "q=a@b", ""},
      {"ftp://host/x", false, "", "", 0, "", "", ""},
      {"https://", false, "", "", 0, "", "", ""},
      {"https://host:0/", false, "", "", 0, "", "", ""},
      {"https://host:65536/", false, "", "", 0, "", "", ""},
      {"https://host:12a/", false, "", "", 0, "", "", ""},
      {"no scheme", false, "", "", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = HttpUrl::Parse(c.url);
    ASSERT_EQ(url.has_value(), c.valid);
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->userInfo, c.userInfo);
  }
}

// A host is a name, an IPv4 address or a bracketed IPv6 address; anything else, and any address
// with a space or a control byte, is refused, so that what the parser gives prints back as it was
// written.
TEST(HttpUrl, OnlyValidHostsAreAccepted) {
  struct Case {
    std::string url;
    const char* host;  // nullptr when refused
  };
  const std::string longest = std::string(63, 'a') + ".example";
  const Case cases[] = {
      {"http://" + longest + "/", longest.c_str()},
      {"http://a-b_c.example.com./x", "a-b_c.example.com."},
      {"http://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"http://10.0.0.255:81/", "10.0.0.255"},
      {"http://[2001:DB8::7]/", "2001:db8::7"},
      {"http://[::ffff:192.0.2.1]:8080/", "::ffff:192.0.2.1"},
      {"http://\x1b::1]:8080/", nullptr},
      {"http://\x1b[31mhost/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[::1]x/", nullptr},
      {"http://[host]/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[fe80::1%25eth0]/", nullptr},
      {"http://::1/", nullptr},
      {"http://a]b/", nullptr},
      {"http://a[b/", nullptr},
      {"http://host\\evil/", nullptr},
      {"http://-host/", nullptr},
      {"http://host-.example/", nullptr},
      {"http://a..b/", nullptr},
      {"http://.host/", nullptr},
      {"http://h%41st/", nullptr},
      {"http://caf\xc3\xa9.example/", nullptr},
      {"http://" + std::string(64, 'a') + ".example/", nullptr},
      {"http://" + std::string(200, 'a') + "." + std::string(60, 'b') + "/", nullptr},
      {"http://256.1.1.1/", nullptr},
      {"http://1.2.3/", nullptr},
      {"http://01.2.3.4/", nullptr},
      {"http://1.2.3.4./", nullptr},
      {std::string("http://1.2.3.4\0x/", 17), nullptr},
      {"http://host/a b", nullptr},
      {"http://host/a\tb", nullptr},
      {"http://host/?q=\x1b[2J", nullptr},
      {"http://us\ter:pw@host/", nullptr},
      {"http://host/\x7f", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::RedactUrl(c.url));
    const auto url = HttpUrl::Parse(c.url);
    ASSERT_EQ(url.has_value(), c.host != nullptr);
    if (!url) continue;
    EXPECT_EQ(url->host, c.host);
    // The authority reads back to the same host and port.
    const auto again = HttpUrl::Parse(url->scheme + "://" + url->Authority() + "/");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->host, url->host);
    EXPECT_EQ(again->port, url->port);
  }
}

// No error text and no logged address carries a control byte, whatever the request held.
TEST(HttpUrl, ControlBytesNeverReachAnErrorTextOrALoggedAddress) {
  const auto printable = [](const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  };
  const HttpRequest requests[] = {
      {"http://\x1b::1]:8080/", {}, platform::HttpCredentials{"u", "p"}},
      {"http://\x1b[31mevil/\x1b[0m"},
      {"https://host/x", {{"X-\x1b[2J\n", "v"}}},
      {"https://host/x", {{"X-\r\nInjected", "v"}}},
  };
  for (const HttpRequest& request : requests) {
    const std::string error = platform::CheckRequest(request);
    EXPECT_NE(error, "");
    EXPECT_TRUE(printable(error)) << platform::RedactUrl(error);
    EXPECT_TRUE(printable(platform::RedactUrl(request.url))) << platform::RedactUrl(request.url);
  }
  EXPECT_EQ(platform::RedactUrl("http://u:p@host/a\x1b[0m b"), "http://host/a%1B[0m%20b");
}

TEST(HttpUrl, QueryPiecesAreDecodedInOrderAndBadEscapesKept) {
  const auto query = platform::ParseQuery("package=com.example&gaid=ab%2D01&&flag&t=a+b&bad=%zz%4");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"package", "com.example"}, {"gaid", "ab-01"}, {"flag", ""}, {"t", "a b"}, {"bad", "%zz%4"}};
  EXPECT_EQ(query, expected);
}

TEST(HttpBasicAuthorization, RoundTripsAndRejectsMalformedValues) {
  const platform::HttpCredentials credentials{"tester", "s3cr3t:Pa55"};
  const std::string value = platform::BasicAuthorizationValue(credentials);
  EXPECT_EQ(value, "Basic dGVzdGVyOnMzY3IzdDpQYTU1");
  const auto parsed = platform::ParseBasicAuthorization(value);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->user, "tester");
  EXPECT_EQ(parsed->password, "s3cr3t:Pa55") << "only the first colon separates";
  EXPECT_TRUE(platform::ParseBasicAuthorization("basic dTpw"));
  for (const char* bad : {"", "Bearer dTpw", "Basic", "Basic d", "Basic dT=w", "Basic ####", "Basic dXNlcg=="}) {
    EXPECT_FALSE(platform::ParseBasicAuthorization(bad)) << bad;
  }
}

TEST(HttpSecrets, EverySecretOfTheRequestIsRedacted) {
  HttpRequest request;
  request.url = "https://carol:url%2Dpass@host.example.com/x";
  request.credentials = platform::HttpCredentials{"tester", "s3cr3tPa55"};
  request.headers = {{"Authorization", "Basic dXNlcjpoZWFkZXJQYXNz"}, {"vd", "true"}};
  const std::string token = platform::BasicAuthorizationValue(*request.credentials).substr(6);
  const std::string text = "pw s3cr3tPa55, token " + token +
                           ", header Basic dXNlcjpoZWFkZXJQYXNz, decoded headerPass, " + "url " + request.url +
                           ", url pass url-pass, vd true";
  const std::string redacted = platform::RedactSecrets(text, request);
  for (const std::string& secret : {std::string("s3cr3tPa55"), token, std::string("dXNlcjpoZWFkZXJQYXNz"),
                                    std::string("headerPass"), std::string("url%2Dpass"), std::string("url-pass")}) {
    EXPECT_EQ(redacted.find(secret), std::string::npos) << secret << " in " << redacted;
  }
  EXPECT_NE(redacted.find("vd true"), std::string::npos) << "what is not secret stays";
  EXPECT_EQ(platform::RedactUrl(request.url), "https://host.example.com/x");
  EXPECT_EQ(platform::RedactUrl("https://host/a@b"), "https://host/a@b");
}

TEST(HttpSecrets, CheckRequestRefusesWhatMustNotBeSent) {
  struct Case {
    HttpRequest request;
    const char* errorFragment;  // "" when the request may go
  };
  const platform::HttpCredentials credentials{"tester", "s3cr3tPa55"};
  const Case cases[] = {
      {{"https://consent.example.com/x", {}, credentials, true}, ""},
      {{"http://127.0.0.1:9/x", {}, credentials, true}, ""},
      {{"http://localhost/x", {{"Authorization", "Basic dTpw"}}, {}, true}, ""},
      {{"http://consent.example.com/x", {}, credentials, true}, "Refused to send credentials in clear text"},
      {{"http://consent.example.com/x", {{"authorization", "Basic dTpw"}}, {}, true}, "in clear text"},
      {{"http://u:p@consent.example.com/x", {}, {}, true}, "in clear text"},
      {{"https://host/x", {{"X-Evil", "a\r\nInjected: 1"}}, {}, true}, "Bad request header"},
      {{"https://host/x", {{"Bad:Name", "v"}}, {}, true}, "Bad request header"},
      {{"ftp://host/x", {}, {}, true}, "Unsupported protocol"},
      {{"not an address", {}, {}, true}, "bad/illegal format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.url);
    const std::string error = platform::CheckRequest(c.request);
    if (*c.errorFragment == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.errorFragment), std::string::npos) << error;
    }
  }
}

TEST(HttpRequestHandle, TheFirstCompletionWinsAndCancelCompletesAtOnce) {
  platform::HttpRequestHandle handle;
  EXPECT_FALSE(handle.IsDone());
  EXPECT_THROW(static_cast<void>(handle.result()), std::logic_error);
  handle.Cancel();
  ASSERT_TRUE(handle.IsDone());
  EXPECT_TRUE(handle.IsCancelled());
  EXPECT_EQ(handle.result().error, platform::HttpRequestHandle::kCancelled);
  platform::HttpResult late;
  late.statusCode = 200;
  EXPECT_FALSE(handle.Complete(late)) << "a transfer that ends after the cancel changes nothing";
  EXPECT_EQ(handle.result().statusCode, 0);
}

TEST(HttpRequestHandle, WaitReturnsOnceAnotherThreadCompletes) {
  platform::HttpRequestHandle handle;
  std::thread worker([&] {
    platform::HttpResult result;
    result.statusCode = 204;
    result.body = "seen by the waiter";
    handle.Complete(std::move(result));
  });
  handle.Wait();
  EXPECT_EQ(handle.result().statusCode, 204);
  EXPECT_EQ(handle.result().body, "seen by the waiter");
  worker.join();
}

}  // namespace
