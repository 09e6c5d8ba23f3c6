/*
 * Holds the parts of an HTTP request that do not depend on the library that sends it: the
 * completion of its handle, and the text work on credentials and addresses. A handle is completed
 * by whichever of the transfer and Cancel claims it first, and later attempts leave the result
 * alone. CheckRequest refuses malformed requests and secrets bound for clear text,
 * ChallengeCredentials chooses the user and password, and the Redact functions take secrets out of
 * texts.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/base64.h"
#include "platform/http_url.h"

namespace platform {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void ReplaceAll(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), "***");
    // Goes on after the inserted "***"; otherwise a secret "*" would be found in it again and the
    // loop would not end.
    at += 3;
  }
}

// `text` with spaces and control bytes written as %XX, so that a text from outside cannot move
// the cursor or colour a terminal when it is logged. Leaves a valid address unchanged.
std::string EncodeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A line feed, 0x0A, becomes "%0A". Bytes from 0x80 on pass unchanged, which keeps UTF-8 text
    // readable.
    if (byte <= 0x20 || byte == 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Where the user and password of an address are: [begin, end) including the "@".
std::optional<std::pair<size_t, size_t>> UserInfoSpan(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const size_t begin = schemeEnd + 3;
  const size_t authorityEnd = url.find_first_of("/?#", begin);
  const size_t at = url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
  if (at == std::string::npos || at < begin) return std::nullopt;
  return std::make_pair(begin, at + 1);
}

}  // namespace

// --- HttpRequestHandle ---------------------------------------------------------------------------

const HttpResult& HttpRequestHandle::result() const {
  if (!IsDone()) throw std::logic_error("HttpRequestHandle: result() before the request is done");
  return result_;
}

// Cancelling a finished request sets the flag but leaves its result, since Complete then refuses.
void HttpRequestHandle::Cancel() {
  cancelled_.store(true, std::memory_order_release);
  HttpResult cancelled;
  cancelled.error = kCancelled;
  Complete(std::move(cancelled));
}

void HttpRequestHandle::Wait() const {
  int state = state_.load(std::memory_order_acquire);
  while (state != kDone) {
    // May return on the change to kWriting, when the result is not yet in place, so the loop waits
    // on until kDone.
    state_.wait(state, std::memory_order_acquire);
    state = state_.load(std::memory_order_acquire);
  }
}

bool HttpRequestHandle::Complete(HttpResult result) {
  int expected = kPending;
  // Only one caller can move the state from kPending to kWriting, and that one alone writes
  // result_. The release store of kDone publishes the result to a thread that reads kDone with
  // acquire, as Wait does; storing kDone earlier would let a reader see a half-written result.
  if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) return false;
  result_ = std::move(result);
  state_.store(kDone, std::memory_order_release);
  state_.notify_all();
  return true;
}

// --- Helpers -------------------------------------------------------------------------------------

std::string StandardStatusName(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

std::string BasicAuthorizationValue(const HttpCredentials& credentials) {
  return "Basic " + Base64Encode(credentials.user + ":" + credentials.password);
}

std::optional<HttpCredentials> ParseBasicAuthorization(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.size() < 6 || !EqualsIgnoreCase(value.substr(0, 6), "Basic ")) return std::nullopt;
  value.remove_prefix(6);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  const std::optional<std::string> decoded = Base64Decode(value);
  if (!decoded) return std::nullopt;
  // The first colon separates, so a password may hold more of them: "a:b:c" is user "a" with
  // password "b:c".
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return HttpCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::optional<HttpCredentials> ChallengeCredentials(const HttpRequest& request) {
  if (request.credentials) return request.credentials;
  const std::optional<HttpUrl> url = HttpUrl::Parse(request.url);
  if (!url || url->userInfo.empty()) return std::nullopt;
  // Split before decoding, so that a "%3A" stays part of the user: "a%3Ab:c" is user "a:b" with
  // password "c".
  const size_t colon = url->userInfo.find(':');
  const std::string_view userInfo = url->userInfo;
  if (colon == std::string::npos) return HttpCredentials{PercentDecode(userInfo, false), ""};
  return HttpCredentials{PercentDecode(userInfo.substr(0, colon), false),
                         PercentDecode(userInfo.substr(colon + 1), false)};
}

std::string RedactSecrets(std::string text, const HttpRequest& request) {
  std::vector<std::string> secrets;
  if (request.credentials) {
    // substr(6) drops "Basic ", so the encoded pair is hidden even where it appears alone.
    secrets.push_back(BasicAuthorizationValue(*request.credentials).substr(6));
    secrets.push_back(request.credentials->password);
  }
  for (const HttpHeader& header : request.headers) {
    if (!EqualsIgnoreCase(header.name, "Authorization")) continue;
    secrets.push_back(header.value);
    const size_t space = header.value.find(' ');
    if (space != std::string::npos) secrets.push_back(header.value.substr(space + 1));
    if (auto basic = ParseBasicAuthorization(header.value)) secrets.push_back(basic->password);
  }
  if (auto span = UserInfoSpan(request.url)) {
    const std::string userInfo = request.url.substr(span->first, span->second - span->first - 1);
    secrets.push_back(userInfo);
    const size_t colon = userInfo.find(':');
    if (colon != std::string::npos) {
      // Both spellings are hidden, since a message may quote the address as written or the decoded
      // password.
      secrets.push_back(userInfo.substr(colon + 1));
      secrets.push_back(PercentDecode(userInfo.substr(colon + 1), false));
    }
  }
  // Longest first, so that a secret inside another is not left half visible.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) ReplaceAll(text, secret);
  return text;
}

std::string RedactUrl(const std::string& url) {
  auto span = UserInfoSpan(url);
  if (!span) return EncodeControlBytes(url);
  return EncodeControlBytes(url.substr(0, span->first) + url.substr(span->second));
}

// Returns an empty text for a request that may be sent, otherwise the reason for refusing it.
std::string CheckRequest(const HttpRequest& request) {
  const std::optional<HttpUrl> url = HttpUrl::Parse(request.url);
  if (!url) {
    const size_t schemeEnd = request.url.find("://");
    if (schemeEnd != std::string::npos && schemeEnd > 0) {
      // Reached only when the address does not parse, and just picks the message: the scheme "FTP"
      // gives "Unsupported protocol", a text without "://" the general one.
      std::string scheme = request.url.substr(0, schemeEnd);
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (scheme != "http" && scheme != "https") return "Unsupported protocol";
    }
    return "URL using bad/illegal format or missing URL";
  }
  bool hasSecret = request.credentials.has_value() || !url->userInfo.empty();
  for (const HttpHeader& header : request.headers) {
    // A line break or null byte could end the header early or start another one, and a colon in
    // the name would move the border between name and value.
    const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (header.name.empty() || header.name.find(':') != std::string::npos ||
        std::any_of(header.name.begin(), header.name.end(), bad) ||
        std::any_of(header.value.begin(), header.value.end(), bad)) {
      return "Bad request header \"" + EncodeControlBytes(RedactSecrets(header.name, request)) + "\"";
    }
    if (EqualsIgnoreCase(header.name, "Authorization")) hasSecret = true;
  }
  // Tested after the loop, because an Authorization header counts as a secret just like
  // credentials or a user in the address. Clear text is accepted only towards a loopback host.
  if (hasSecret && url->scheme != "https" && !IsLoopbackHost(url->host)) {
    return "Refused to send credentials in clear text to " + url->host;
  }
  return {};
}

}  // namespace platform
