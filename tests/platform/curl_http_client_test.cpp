// The real client against real HTTP servers on 127.0.0.1: the maker's-servers route table on the
// loopback server, and a TLS server with a certificate made here.
#include "platform/curl/curl_http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/loopback_server.h"
#include "sim/makers_servers.h"

namespace {

using platform::CurlHttpClient;
using platform::CurlHttpSettings;
using platform::HttpRequest;
using platform::HttpResult;
using sim::ContentCoding;
using sim::MakersServers;
using sim::RouteAnswer;

const platform::HttpCredentials kCredentials{"tester", "s3cr3tPa55w0rd"};

HttpResult Fetch(platform::HttpClient& client, HttpRequest request) {
  auto handle = client.GetAsync(std::move(request));
  handle->Wait();
  return handle->result();
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loopback.Start();
    client = std::make_unique<CurlHttpClient>(Settings());
  }

  // Settings whose log lines the test keeps.
  CurlHttpSettings Settings() {
    CurlHttpSettings settings;
    settings.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logLines.push_back(line);
    };
    return settings;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(logMutex);
    return logLines;
  }

  MakersServers servers;
  sim::LoopbackServer loopback{servers};
  std::mutex logMutex;
  std::vector<std::string> logLines;
  std::unique_ptr<CurlHttpClient> client;  // destroyed before the server
};

TEST_F(CurlHttpClientTest, FetchesTheConsentDocumentPlainAndEncoded) {
  const std::string document = MakersServers::DefaultConsentDocument(servers.settings());
  struct Case {
    const char* endpoint;
    ContentCoding coding;
    const char* encoding;
  };
  const Case cases[] = {
      {MakersServers::kConsentData, ContentCoding::Identity, ""},
      {MakersServers::kConsentData, ContentCoding::Gzip, "gzip"},
      {MakersServers::kConsentData, ContentCoding::Deflate, "deflate"},
      {MakersServers::kConsentFallback, ContentCoding::Gzip, "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint) + " " + c.encoding);
    servers.ClearRequests();
    servers.SetAnswer(c.endpoint, RouteAnswer::Ok(document).Encoded(c.coding));
    for (bool blocking : {false, true}) {
      HttpRequest request{loopback.UrlOf(c.endpoint)};
      const HttpResult r = blocking ? client->Get(request) : Fetch(*client, request);
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.statusCode, 200);
      EXPECT_EQ(r.statusName, "OK");
      EXPECT_EQ(r.body, document);
      EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
      EXPECT_EQ(r.contentEncoding, c.encoding) << "the server's encoding, not one the server library chose";
      EXPECT_EQ(nlohmann::json::parse(r.body).at("data").size(), 4u);
    }
    const auto recorded = servers.RequestsTo(c.endpoint);
    ASSERT_EQ(recorded.size(), 2u);
    const std::string accepted = recorded[0].Header("Accept-Encoding").value_or("");
    EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("deflate"), std::string::npos) << accepted;
  }

  // Without decompression the client hands over the bytes as they came.
  servers.SetAnswer(MakersServers::kConsentData, RouteAnswer::Ok(document).Encoded(ContentCoding::Gzip));
  HttpRequest raw{loopback.UrlOf(MakersServers::kConsentData)};
  raw.decompress = false;
  const HttpResult r = Fetch(*client, raw);
  EXPECT_EQ(r.contentEncoding, "gzip");
  EXPECT_EQ(r.body, sim::EncodeBody(ContentCoding::Gzip, document));
}

TEST_F(CurlHttpClientTest, StatusAnswersAreResponsesWithTheirNames) {
  servers.SetAnswers(MakersServers::kConsentData,
                     {RouteAnswer::Status(404), RouteAnswer::Status(418), RouteAnswer::Status(503, "down")});
  const std::string url = loopback.UrlOf(MakersServers::kConsentData);
  struct Expected {
    int code;
    const char* name;
    const char* body;
  };
  // 418 has no standard phrase here: the server's own reason is given.
  const Expected expected[] = {{404, "Not Found", ""}, {418, "I'm a teapot", ""}, {503, "Service Unavailable", "down"}};
  for (const Expected& e : expected) {
    const HttpResult r = Fetch(*client, {url});
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.hasResponse());
    EXPECT_EQ(r.statusCode, e.code);
    EXPECT_EQ(r.statusName, e.name);
    EXPECT_EQ(r.body, e.body);
    EXPECT_EQ(r.contentEncoding, "") << "a text body is sent as the table gives it, not compressed on the way";
  }
  const HttpResult unknown = Fetch(*client, {loopback.baseUrl() + "/no/such/file.json"});
  EXPECT_EQ(unknown.statusCode, 404);
  EXPECT_EQ(servers.requests().back().endpoint, "");
}

TEST_F(CurlHttpClientTest, NetworkFailuresAreErrorsWithoutAResponse) {
  servers.SetAnswer(MakersServers::kConsentData,
                    RouteAnswer::Ok("not gzip at all").WithHeader("Content-Encoding", "gzip"));
  struct Case {
    const char* what;
    std::string url;
    const char* fragment;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(sim::UnusedLoopbackPort()) + "/x", "Couldn't connect"},
      {"body that does not decode", loopback.UrlOf(MakersServers::kConsentData), "Content"},
      {"plain HTTP server asked for TLS", "https://127.0.0.1:" + std::to_string(loopback.port()) + "/x", "SSL"},
      {"bad address", "https://", "bad/illegal format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult r = Fetch(*client, {c.url});
    EXPECT_FALSE(r.hasResponse());
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
  }
}

TEST_F(CurlHttpClientTest, AServerThatNeverAnswersIsBoundedByTheTimeOut) {
  servers.SetAnswer(MakersServers::kConsentData, RouteAnswer::NeverAnswers());
  CurlHttpSettings settings = Settings();
  settings.totalTimeoutSeconds = 0.1;
  CurlHttpClient shortClient(settings);
  for (bool blocking : {false, true}) {
    HttpRequest request{loopback.UrlOf(MakersServers::kConsentData)};
    const HttpResult r = blocking ? shortClient.Get(request) : Fetch(shortClient, request);
    EXPECT_FALSE(r.hasResponse());
    EXPECT_NE(r.error.find("Timeout was reached"), std::string::npos) << r.error;
  }
  loopback.Stop();  // joins the handlers, which may still be reading the requests
  const auto recorded = servers.RequestsTo(MakersServers::kConsentData);
  ASSERT_EQ(recorded.size(), 2u) << "the requests reached the server";
  EXPECT_EQ(recorded[0].outcome, sim::ServedAnswer::Outcome::NoAnswer);
}

TEST_F(CurlHttpClientTest, BodiesLargerThanTheLimitFailAfterDecoding) {
  CurlHttpSettings settings = Settings();
  settings.maxBodyBytes = 1000;
  CurlHttpClient small(settings);
  // A few dozen bytes on the wire, 100 kB decoded.
  servers.SetAnswer(MakersServers::kConsentData,
                    RouteAnswer::Ok(std::string(100000, 'x')).Encoded(ContentCoding::Gzip));
  const HttpResult r = Fetch(small, {loopback.UrlOf(MakersServers::kConsentData)});
  EXPECT_FALSE(r.hasResponse());
  EXPECT_NE(r.error.find("larger than 1000 bytes"), std::string::npos) << r.error;
}

// "http://host/x" with "user:password@" after the scheme.
std::string AddressWithCredentials(const std::string& url, const std::string& userInfo) {
  const size_t hostStart = url.find("://") + 3;
  return url.substr(0, hostStart) + userInfo + "@" + url.substr(hostStart);
}

TEST_F(CurlHttpClientTest, BasicCredentialsAnswerTheChallengeAndNeverReachALogLine) {
  const std::string endpoint = "early_interstitial";
  servers.AddRoute(endpoint, "https://early.example.com/get/shouldShowEarlyInterstitial",
                   RouteAnswer::Ok(R"({"show":true})"));
  servers.RequireBasic(endpoint, kCredentials);
  const std::string url = loopback.UrlOf(endpoint) + "?googleAdId=abc";
  const std::string header = platform::BasicAuthorizationValue(kCredentials);

  struct Case {
    const char* what;
    HttpRequest request;
    int status;
    size_t requestsSeen;   // by the server
    const char* lastUser;  // in the last request's Basic header
  };
  const Case cases[] = {
      {"credentials only: a request without, the challenge, a request with", {url, {}, kCredentials}, 200, 2, "tester"},
      {"a header of its own as well: one request", {url, {{"Authorization", header}}, kCredentials}, 200, 1, "tester"},
      {"credentials in the address (the password %-escaped): as the request's own",
       {AddressWithCredentials(url, "tester:s3cr3t%50a55w0rd")},
       200,
       2,
       "tester"},
      {"no credentials", {url}, 401, 1, ""},
      {"a wrong password",
       {url, {}, platform::HttpCredentials{"tester", "wrong-" + kCredentials.password}},
       401,
       2,
       "tester"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers.ClearRequests();
    const HttpResult r = Fetch(*client, c.request);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.statusCode, c.status);
    const auto seen = servers.RequestsTo(endpoint);
    ASSERT_EQ(seen.size(), c.requestsSeen);
    EXPECT_EQ(seen.back().authorizationUser, c.lastUser);
    if (c.requestsSeen == 2) {
      EXPECT_FALSE(seen.front().Header("Authorization")) << "nothing before the challenge";
    }
  }

  // Secrets in clear text to a host that is not loopback are refused before anything is sent.
  servers.ClearRequests();
  const HttpResult clear = Fetch(*client, {"http://early.example.com/get", {}, kCredentials});
  EXPECT_NE(clear.error.find("in clear text"), std::string::npos) << clear.error;
  // A failing request with the password in the address as well.
  const std::string refusedUrl =
      "http://tester:" + kCredentials.password + "@127.0.0.1:" + std::to_string(sim::UnusedLoopbackPort()) + "/get";
  const HttpResult refused = Fetch(*client, {refusedUrl, {{"Authorization", header}}, kCredentials});
  EXPECT_FALSE(refused.hasResponse());

  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2 * (std::size(cases) + 2)) << "the client logs each request, so the check below can fail";
  const std::string token = header.substr(6);
  for (const std::string& text : lines) {
    EXPECT_EQ(text.find(kCredentials.password), std::string::npos) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << text;
  }
  for (const HttpResult& r : {clear, refused}) {
    EXPECT_EQ(r.error.find(kCredentials.password), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find(token), std::string::npos) << r.error;
  }
  for (const sim::RecordedRequest& r : servers.requests()) {
    for (const platform::HttpHeader& h : r.headers) EXPECT_EQ(h.value.find(token), std::string::npos);
  }
}

TEST_F(CurlHttpClientTest, CancelAndShutdownCompleteTransfersThatNeverEnd) {
  servers.SetAnswer(MakersServers::kConsentData, RouteAnswer::NeverAnswers());
  const std::string url = loopback.UrlOf(MakersServers::kConsentData);
  auto cancelled = client->GetAsync({url});
  cancelled->Cancel();
  ASSERT_TRUE(cancelled->IsDone());
  EXPECT_EQ(cancelled->result().error, platform::HttpRequestHandle::kCancelled);

  auto running = client->GetAsync({url});
  client.reset();  // joins its worker: must not wait for the server
  ASSERT_TRUE(running->IsDone());
  EXPECT_EQ(running->result().error, "HTTP client shut down");
}

TEST(CurlHttpSettings, TimeOutsMustBePositive) {
  for (double bad : {0.0, -1.0, std::nan("")}) {
    CurlHttpSettings connect;
    connect.connectTimeoutSeconds = bad;
    EXPECT_THROW(CurlHttpClient{connect}, std::invalid_argument);
    CurlHttpSettings total;
    total.totalTimeoutSeconds = bad;
    EXPECT_THROW(CurlHttpClient{total}, std::invalid_argument);
  }
}

// --- TLS ---------------------------------------------------------------------------------------

// A TLS server on 127.0.0.1 whose certificate, made here, is self-signed and names only the
// address 127.0.0.1. It answers "tls ok" to every GET.
class TlsLoopbackServer {
 public:
  TlsLoopbackServer() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert_, key_, EVP_sha256());

    server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
    server_->Get(".*",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("tls ok", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~TlsLoopbackServer() {
    server_->stop();
    thread_.join();
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  int port() const { return port_; }
  std::string certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(CurlHttpClientTls, CertificatesAndHostNamesAreAlwaysVerified) {
  TlsLoopbackServer server;
  ASSERT_GT(server.port(), 0);
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  const std::string byName = "https://localhost:" + std::to_string(server.port()) + "/x";

  CurlHttpClient systemRoots;
  const HttpResult untrusted = Fetch(systemRoots, {byAddress});
  EXPECT_FALSE(untrusted.hasResponse());
  EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;

  CurlHttpSettings pinned;
  pinned.trustedRootsPem = server.certificatePem();
  CurlHttpClient trusting(pinned);
  const HttpResult trusted = Fetch(trusting, {byAddress});
  EXPECT_EQ(trusted.error, "") << "the same server passes once its certificate is trusted";
  EXPECT_EQ(trusted.body, "tls ok");

  const HttpResult wrongName = trusting.Get({byName});
  EXPECT_FALSE(wrongName.hasResponse()) << "a trusted certificate for another name is refused";
  EXPECT_NE(wrongName.error.find("localhost"), std::string::npos) << wrongName.error;
}

}  // namespace
