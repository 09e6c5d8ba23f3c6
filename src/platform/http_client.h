#pragma once
// HTTP GET: asynchronous requests whose completion the main thread polls, and a blocking request
// for download helpers.
//
// Threads. GetAsync may be called from any thread and returns at once with a handle; the request
// runs on a worker thread of the client, which completes the handle exactly once. The main thread
// polls IsDone() (an atomic flag) once per frame and reads result() only after IsDone() returned
// true; the result is never written again after that. Get blocks the calling thread until the
// request ends: never call it (nor HttpRequestHandle::Wait) on a thread that drives a World.
//
// Behaviour common to every client:
// - only http and https addresses; redirects are followed, and never from https to http;
// - with `decompress`, the client asks for gzip and deflate bodies and decodes them; the result
//   still names the encoding the server used (`contentEncoding` "gzip");
// - `credentials`, or else a user and password inside the address, answer a server's
//   authentication challenge (Basic): they are sent only after a 401 answer asks for them, never
//   to another host after a redirect (ChallengeCredentials);
// - secrets (the credentials, an "Authorization" header, a user and password inside the address)
//   are sent only over https or to a loopback host; a request that would send one in clear text
//   elsewhere fails at once with an error and sends nothing;
// - no client writes a secret into a log line or an error text (RedactSecrets).

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpCredentials {
  std::string user;
  std::string password;
};

// Written as `{url}`, `{url, headers}` or `{url, headers, credentials}`.
struct HttpRequest {
  std::string url = {};
  // Sent in this order. Names and values must not hold line breaks (the request fails).
  std::vector<HttpHeader> headers = {};
  std::optional<HttpCredentials> credentials = {};
  bool decompress = true;
};

struct HttpResult {
  // Not empty when no complete response arrived (bad address, refused connection, time-out, TLS
  // failure, body that does not decode, cancellation...): the reason, free of secrets. The other
  // fields are then empty.
  std::string error;
  int statusCode = 0;
  // The standard reason phrase of the code ("Not Found"); for a code without one, what the
  // server sent, else the code as text.
  std::string statusName;
  std::string body;  // decoded when the request asked for decompression
  std::string contentType;
  std::string contentEncoding;  // as the server sent it; empty for none

  bool hasResponse() const { return error.empty() && statusCode != 0; }
};

// One asynchronous request. Shared by the caller and the client; either may drop it first.
class HttpRequestHandle {
 public:
  static constexpr const char* kCancelled = "Request cancelled";

  // True once the result is final. Any thread; acquire, so that result() is visible after it.
  bool IsDone() const noexcept { return state_.load(std::memory_order_acquire) == kDone; }
  // The final result; raises std::logic_error before IsDone().
  const HttpResult& result() const;
  // Gives up the request: unless it is already done, it completes at once with the error
  // kCancelled, and the client drops the transfer soon after. Any thread.
  void Cancel();
  bool IsCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  // Blocks until IsDone(). Worker threads and tests only.
  void Wait() const;

  // For clients: completes the handle. The first completion wins; later ones return false and
  // change nothing. Any thread.
  bool Complete(HttpResult result);

 private:
  static constexpr int kPending = 0;
  static constexpr int kWriting = 1;
  static constexpr int kDone = 2;

  std::atomic<int> state_{kPending};
  std::atomic<bool> cancelled_{false};
  HttpResult result_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Starts a GET and returns its handle at once (a request that cannot start, e.g. a bad
  // address, gives a handle that is already done with an error). Any thread.
  virtual std::shared_ptr<HttpRequestHandle> GetAsync(HttpRequest request) = 0;
  // The same GET, blocking the calling thread until it ends.
  virtual HttpResult Get(HttpRequest request) = 0;
};

// --- Helpers shared by the clients and the simulated servers ------------------------------------

// "Not Found" for 404; empty for a code without a standard phrase.
std::string StandardStatusName(int code);
// "Basic " + Base64 of "user:password".
std::string BasicAuthorizationValue(const HttpCredentials& credentials);
// The credentials of a "Basic ..." header value; nothing for any other or a malformed value.
std::optional<HttpCredentials> ParseBasicAuthorization(std::string_view value);
// The credentials that answer a Basic challenge: the request's own, else a user and password
// inside the address (%-decoded; "user@" alone gives an empty password). Like the request's own,
// those of the address are sent only after a 401 answer asks for them.
std::optional<HttpCredentials> ChallengeCredentials(const HttpRequest& request);
// `text` with every secret of `request` replaced by "***": the password and the Basic token of the
// credentials, the values of "Authorization" headers, a user and password inside the address.
std::string RedactSecrets(std::string text, const HttpRequest& request);
// `url` without a user and password, its spaces and control bytes written as %XX: fit for a log
// line whatever the address holds.
std::string RedactUrl(const std::string& url);
// Why `request` may not be sent (bad address, unsupported scheme, line break in a header, a secret
// in clear text to a host that is not loopback); empty when it may.
std::string CheckRequest(const HttpRequest& request);

}  // namespace platform
