#pragma once
// The HTTP client of a real device, on libcurl.
//
// TLS: the server's certificate chain and its host name are always verified (TLS 1.2 or later);
// there is no setting that turns this off. `trustedRootsPem` may replace the system's root
// certificates (pinning a private authority), which keeps verification on.
//
// Threads. The client owns one worker thread, made by the constructor, that runs every
// asynchronous transfer and completes the handles; the destructor completes what is still
// running with an error and joins it. GetAsync is callable from any thread. Get runs its transfer
// on the calling thread. `log` is called on the worker thread (or Get's caller), one line at a
// time; its lines never hold the credentials, an "Authorization" value or a password in the
// address.

#include <functional>
#include <memory>
#include <string>

#include "platform/http_client.h"

namespace platform {

struct CurlHttpSettings {
  // Both must be positive: every request ends within the total time-out.
  double connectTimeoutSeconds = 10;
  double totalTimeoutSeconds = 30;
  // A longer body (after decoding) fails the request.
  size_t maxBodyBytes = 16u << 20;
  int maxRedirects = 5;
  // PEM root certificates that replace the system's when not empty.
  std::string trustedRootsPem;
  // Receives one line per request started and per request ended; may be empty.
  std::function<void(const std::string&)> log;
};

class CurlHttpClient final : public HttpClient {
 public:
  // Raises std::invalid_argument for a time-out that is not positive.
  explicit CurlHttpClient(CurlHttpSettings settings = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::shared_ptr<HttpRequestHandle> GetAsync(HttpRequest request) override;
  HttpResult Get(HttpRequest request) override;

  const CurlHttpSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
