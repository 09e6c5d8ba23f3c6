#pragma once
// Blocking HTTP GET helpers for tools and features that need a whole resource at once.
//
// Threads. Every operation blocks the calling thread for the whole request (HttpClient::Get):
// never call one on a thread that drives a World. The client is the caller's (a World's
// `platform().http()`, or one a tool owns); it must outlive the call.
//
// Failures raise WebException: an unreachable host, a time-out, an interrupted body, an HTTP
// status of 400 or more, and for SaveLinkToFile a file that cannot be written. Nothing is written
// to the file unless the whole body has arrived with a success status.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
class HttpClient;
struct HttpResult;
}  // namespace platform

namespace QzKit {

class WebException : public std::runtime_error {
 public:
  // `status` is the HTTP status of an error answer; 0 when no answer came (or for a file error).
  WebException(const std::string& what, int status) : std::runtime_error(what), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

class NetworkManager {
 public:
  // The User-Agent of GetWWW and SaveLinkToFile. Download sends the client's own (none by
  // default).
  static constexpr const char* USER_AGENT =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/60.0.3112.113 Safari/537.36";

  NetworkManager() = delete;

  // The body as UTF-8 text (a UTF-8 byte-order mark dropped, invalid sequences as U+FFFD).
  static std::string GetWWW(platform::HttpClient& client, const std::string& uri);
  // Writes the body into the file at `path` from its start, creating it when missing and cutting
  // off what a longer existing file held past the body.
  static void SaveLinkToFile(platform::HttpClient& client, const std::string& uri, const std::string& path);
  // The body as text by its byte-order mark (UTF-16 or UTF-32, either order), else UTF-8;
  // returned as UTF-8.
  static std::string DownloadString(platform::HttpClient& client, const std::string& uri);
  // The body's bytes as they came (after any content coding was undone).
  static std::string DownloadBytes(platform::HttpClient& client, const std::string& uri);

 private:
  // The body of a GET with `userAgent` (empty: the client's own) and a success status.
  static std::string Download(platform::HttpClient& client, const std::string& uri, const char* userAgent = "");
};

namespace detail {
// Why `result` is a failure (no response, or a status of 400 or more); empty for a success.
std::string FailureOf(const platform::HttpResult& result);
// Writes `bytes` into the file at `path`, truncated first, in pieces; after each piece
// `onWritten(bytes written so far)` may return false to stop. Returns the reason it failed or
// stopped (after removing what it had written), empty on success. Nothing is opened when the file
// cannot be.
std::string WriteFile(const std::string& path, std::string_view bytes,
                      const std::function<bool(size_t written)>& onWritten = {});
}  // namespace detail

}  // namespace QzKit
