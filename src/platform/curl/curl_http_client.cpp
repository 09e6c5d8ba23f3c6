/*
 * Runs HTTP GET requests on libcurl, either on the calling thread or on one worker thread that
 * drives a multi handle. Both ways configure a Transfer with Setup, let the callbacks gather
 * headers and body in it, and turn the outcome into a result with Finish. An asynchronous request
 * goes from GetAsync into a mutex-guarded queue, then into the worker's own map, and ends when its
 * shared handle is completed. At shutdown the worker must be joined before the queue is drained
 * for the last time and the multi handle is cleaned up.
 */
#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_url.h"

namespace platform {
namespace {

constexpr const char* kShutDown = "HTTP client shut down";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Rounds up, so that a tiny positive time-out such as 0.0004 s becomes 1 ms. Rounding down would
// give 0, which libcurl reads as its default connect time-out or as no total time-out at all.
long Millis(double seconds) { return static_cast<long>(std::ceil(seconds * 1000.0)); }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// One transfer: the request, its easy handle and what the callbacks collect.
struct Transfer {
  HttpRequest request;
  std::shared_ptr<HttpRequestHandle> handle;  // empty for a blocking Get
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  size_t maxBody = 0;
  bool bodyTooLarge = false;
  std::string body;
  std::string reason;
  std::string contentEncoding;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  // Setup gives libcurl the address of this object and of its error buffer, so it must stay in
  // place while the easy handle lives. The queue and the map therefore hold it by unique_ptr.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    // The easy handle goes first because it still refers to the header list, which libcurl does
    // not copy. curl_slist_free_all accepts null, as in a request without headers.
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With maxBody 10 and 6 bytes
  // held, a chunk of 4 is kept and one of 5 ends the transfer; the flag lets Finish name the cause
  // instead of a general write error.
  if (t->body.size() + n > t->maxBody) {
    t->bodyTooLarge = true;
    return 0;  // anything but n ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line = Trim(std::string_view(data, n));
  if (StartsWithIgnoreCase(line, "HTTP/")) {
    // The status line of a new response (after a redirect or a challenge): "HTTP/1.1 404 Not Found".
    t->reason.clear();
    t->contentEncoding.clear();
    // For "HTTP/1.1 404 Not Found" codeStart is 8 and reasonStart 12, which leaves "Not Found". A
    // line such as "HTTP/2 200" has no second space, so reason stays empty and Finish uses the
    // number if the code has no standard name.
    const size_t codeStart = line.find(' ');
    const size_t reasonStart = codeStart == std::string_view::npos ? codeStart : line.find(' ', codeStart + 1);
    if (reasonStart != std::string_view::npos) t->reason = std::string(Trim(line.substr(reasonStart + 1)));
  } else if (StartsWithIgnoreCase(line, "Content-Encoding:")) {
    t->contentEncoding = std::string(Trim(line.substr(17)));
  }
  return n;
}

// Sets every option of the transfer; an error text when one that matters cannot be set.
std::string Setup(Transfer& t, const CurlHttpSettings& settings) {
  t.easy = curl_easy_init();
  if (!t.easy) return "Out of memory";
  CURL* e = t.easy;
  t.maxBody = settings.maxBodyBytes;
  const std::optional<HttpUrl> url = HttpUrl::Parse(t.request.url);
  const bool https = url && url->scheme == "https";
  // A user and password inside the address go the way of the request's credentials (below), not
  // with the first request as the library would send them.
  const std::string address = url && !url->userInfo.empty() ? RedactUrl(t.request.url) : t.request.url;

  // Options whose failure must stop the request: protocols and the verification of TLS.
  struct Required {
    CURLcode code;
    const char* what;
  };
  // The options are set while the array is built; the loop below then reports the first one that
  // failed. After an https address, redirects may go only to https, so the transfer cannot drop to
  // clear text on the way.
  const Required required[] = {
      {curl_easy_setopt(e, CURLOPT_URL, address.c_str()), "address"},
      {curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"), "protocols"},
      {curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https"), "redirect protocols"},
      {curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification"},
      {curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L), "host verification"},
      {curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)), "TLS version"},
      {curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Millis(settings.connectTimeoutSeconds)), "connect time-out"},
      {curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, Millis(settings.totalTimeoutSeconds)), "time-out"},
  };
  for (const Required& r : required) {
    if (r.code != CURLE_OK) return std::string("Cannot set the ") + r.what + ": " + curl_easy_strerror(r.code);
  }
  if (!settings.trustedRootsPem.empty()) {
    curl_blob blob{const_cast<char*>(settings.trustedRootsPem.data()), settings.trustedRootsPem.size(), CURL_BLOB_COPY};
    const CURLcode code = curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    if (code != CURLE_OK) return std::string("Cannot set the trusted roots: ") + curl_easy_strerror(code);
  }

  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Transfers run on several threads, where libcurl's use of signals for time-outs would not be
  // thread-safe.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(settings.maxRedirects));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  if (t.request.decompress) {
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  } else {
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  for (const HttpHeader& header : t.request.headers) {
    // "Name;" is how an empty value is sent ("Name:" would remove the header).
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    // On failure curl_slist_append returns null and leaves the old list intact, so t.headers is
    // replaced only on success and the destructor can still free it.
    curl_slist* next = curl_slist_append(t.headers, line.c_str());
    if (!next) return "Out of memory";
    t.headers = next;
  }
  if (t.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  if (const std::optional<HttpCredentials> credentials = ChallengeCredentials(t.request)) {
    // Basic only, and only once the server asks for it: the first request goes without. The
    // library copies the texts.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_ONLY));
    curl_easy_setopt(e, CURLOPT_USERNAME, credentials->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, credentials->password.c_str());
  }
  return {};
}

// Must run before the Transfer is destroyed, because the response code and content type are read
// from its easy handle. A 404 or 500 is a result with a status, not an error.
HttpResult Finish(Transfer& t, CURLcode code) {
  HttpResult result;
  if (code != CURLE_OK) {
    std::string text;
    if (t.bodyTooLarge) {
      text = "Response body larger than " + std::to_string(t.maxBody) + " bytes";
    } else {
      text = curl_easy_strerror(code);
      const std::string detail(Trim(t.errorBuffer));
      if (!detail.empty() && detail != text) text += ": " + detail;
    }
    result.error = RedactSecrets(std::move(text), t.request);
    return result;
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) {
    result.error = "No HTTP response";
    return result;
  }
  char* contentType = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &contentType);
  result.statusCode = static_cast<int>(status);
  result.statusName = StandardStatusName(result.statusCode);
  if (result.statusName.empty()) result.statusName = t.reason.empty() ? std::to_string(status) : t.reason;
  result.body = std::move(t.body);
  result.contentType = contentType ? contentType : "";
  result.contentEncoding = t.contentEncoding;
  return result;
}

}  // namespace

struct CurlHttpClient::Impl {
  explicit Impl(CurlHttpSettings s) : settings(std::move(s)) {}

  void Log(const HttpRequest& request, std::string line) const {
    if (settings.log) settings.log(RedactSecrets(std::move(line), request));
  }
  void LogEnd(const HttpRequest& request, const HttpResult& result) const {
    const std::string url = RedactUrl(request.url);
    if (!result.error.empty()) {
      Log(request, "HTTP GET " + url + " failed: " + result.error);
    } else {
      Log(request, "HTTP GET " + url + ": " + std::to_string(result.statusCode) + " " + result.statusName + ", " +
                       std::to_string(result.body.size()) + " bytes" +
                       (result.contentEncoding.empty() ? "" : ", " + result.contentEncoding));
    }
  }
  // Logs before the result is moved into the handle. It needs a handle, so Get calls LogEnd
  // itself. If the caller has cancelled in the meantime, the handle keeps its cancelled result and
  // this one is dropped.
  void Complete(Transfer& t, HttpResult result) const {
    LogEnd(t.request, result);
    t.handle->Complete(std::move(result));
  }

  void Run();

  const CurlHttpSettings settings;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  bool stopping = false;                            // guarded by mutex
  std::thread worker;
};

// One round takes new requests, lets libcurl make progress, completes what has ended, drops what
// was cancelled and then waits. The map belongs to this thread alone and needs no lock; the mutex
// is held only for the exchange with incoming, so Setup and log run without it.
void CurlHttpClient::Impl::Run() {
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> fresh;
    {
      std::lock_guard lock(mutex);
      // Tested before the swap, so whatever is still queued at shutdown stays in incoming for the
      // destructor to complete.
      if (stopping) break;
      fresh.swap(incoming);
    }
    for (auto& t : fresh) {
      if (t->handle->IsDone()) continue;  // cancelled before it started
      std::string error = Setup(*t, settings);
      if (error.empty()) {
        const CURLMcode added = curl_multi_add_handle(multi, t->easy);
        if (added != CURLM_OK) error = curl_multi_strerror(added);
      }
      if (!error.empty()) {
        HttpResult failed;
        failed.error = RedactSecrets(error, t->request);
        Complete(*t, std::move(failed));
        continue;
      }
      CURL* easy = t->easy;
      active.emplace(easy, std::move(t));
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;  // the message is gone after the removal
      // The easy handle must leave the multi handle before active.erase destroys the Transfer and
      // cleans it up.
      curl_multi_remove_handle(multi, easy);
      auto it = active.find(easy);
      if (it == active.end()) continue;
      Complete(*it->second, Finish(*it->second, code));
      active.erase(it);
    }
    // Transfers whose handle was cancelled are dropped.
    for (auto it = active.begin(); it != active.end();) {
      // Cancel completes the handle without touching libcurl, so a running transfer is noticed
      // here, once the poll of at most 100 ms has returned.
      if (it->second->handle->IsDone()) {
        Log(it->second->request, "HTTP GET " + RedactUrl(it->second->request.url) + " cancelled");
        curl_multi_remove_handle(multi, it->first);
        it = active.erase(it);
      } else {
        ++it;
      }
    }
    // New requests, cancellation checks and shutdown wake the poll (curl_multi_wakeup), or the
    // short time-out while transfers run.
    curl_multi_poll(multi, nullptr, 0, active.empty() ? 10000 : 100, nullptr);
  }

  for (auto& [easy, t] : active) {
    curl_multi_remove_handle(multi, easy);
    HttpResult shutDown;
    shutDown.error = kShutDown;
    Complete(*t, std::move(shutDown));
  }
}

CurlHttpClient::CurlHttpClient(CurlHttpSettings settings) {
  const auto positive = [](double s) { return std::isfinite(s) && s > 0; };
  if (!positive(settings.connectTimeoutSeconds) || !positive(settings.totalTimeoutSeconds)) {
    throw std::invalid_argument("CurlHttpClient: the time-outs must be positive");
  }
  GlobalInit();
  impl_ = std::make_unique<Impl>(std::move(settings));
  impl_->multi = curl_multi_init();
  if (!impl_->multi) throw std::runtime_error("CurlHttpClient: curl_multi_init failed");
  // Started last, because Run uses multi at once. The raw pointer stays valid since the destructor
  // joins the thread before impl_ is released.
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

// The order matters: set the flag under the mutex, wake the poll, join, complete the requests that
// never started, and clean up multi once no thread uses it. A wake-up sent before the worker
// reaches its poll is not lost, as the next poll then returns at once.
CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->worker.join();
  std::vector<std::unique_ptr<Transfer>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->incoming);
  }
  for (auto& t : left) {
    HttpResult shutDown;
    shutDown.error = kShutDown;
    impl_->Complete(*t, std::move(shutDown));
  }
  curl_multi_cleanup(impl_->multi);
}

const CurlHttpSettings& CurlHttpClient::settings() const { return impl_->settings; }

std::shared_ptr<HttpRequestHandle> CurlHttpClient::GetAsync(HttpRequest request) {
  auto handle = std::make_shared<HttpRequestHandle>();
  impl_->Log(request, "HTTP GET " + RedactUrl(request.url));
  // A refused request never reaches the worker: its handle is already done when GetAsync returns.
  if (std::string error = CheckRequest(request); !error.empty()) {
    HttpResult refused;
    refused.error = RedactSecrets(std::move(error), request);
    impl_->LogEnd(request, refused);
    handle->Complete(std::move(refused));
    return handle;
  }
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->handle = handle;
  {
    std::lock_guard lock(impl_->mutex);
    // Tested under the same lock as the push, so a request is either queued before the
    // destructor's last swap or completed here, and none is left pending.
    if (impl_->stopping) {
      HttpResult shutDown;
      shutDown.error = kShutDown;
      handle->Complete(std::move(shutDown));
      return handle;
    }
    impl_->incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi);
  return handle;
}

HttpResult CurlHttpClient::Get(HttpRequest request) {
  impl_->Log(request, "HTTP GET " + RedactUrl(request.url));
  HttpResult result;
  if (std::string error = CheckRequest(request); !error.empty()) {
    result.error = RedactSecrets(std::move(error), request);
  } else {
    // Lives on this stack and has no handle; neither the worker nor multi takes part. The request
    // is moved in and then back out, since LogEnd below still needs its address and secrets.
    Transfer t;
    t.request = std::move(request);
    if (std::string setupError = Setup(t, impl_->settings); !setupError.empty()) {
      result.error = RedactSecrets(std::move(setupError), t.request);
    } else {
      result = Finish(t, curl_easy_perform(t.easy));
    }
    request = std::move(t.request);
  }
  impl_->LogEnd(request, result);
  return result;
}

}  // namespace platform
