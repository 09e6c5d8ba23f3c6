// The address parser and the redaction of secrets over any address:
// - an accepted address has a printable host, and its parts written out again read back the same;
// - the address without its user and password is printable and reads back without them;
// - the error for a request is printable, and a text redacted for the request holds none of its
//   secrets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/http_url.h"

namespace {

bool Printable(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool Has(std::string_view text, std::string_view secret) {
  return !secret.empty() && text.find(secret) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the address, then optionally a NUL and a password of the request's credentials.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string address = input.substr(0, nul);
  const std::string password = nul == std::string::npos ? "" : input.substr(nul + 1);

  const std::optional<platform::HttpUrl> url = platform::HttpUrl::Parse(address);
  if (url) {
    if (url->host.empty() || !Printable(url->host) || url->host.find_first_of(" /\\?#@") != std::string::npos) {
      std::abort();
    }
    const std::string rebuilt =
        url->scheme + "://" + url->Authority() + url->path + (url->query.empty() ? "" : "?" + url->query);
    const std::optional<platform::HttpUrl> again = platform::HttpUrl::Parse(rebuilt);
    if (!again || again->host != url->host || again->port != url->port || again->path != url->path ||
        again->query != url->query || !again->userInfo.empty()) {
      std::abort();
    }
  }

  const std::string redacted = platform::RedactUrl(address);
  if (!Printable(redacted)) std::abort();
  if (url) {
    const std::optional<platform::HttpUrl> bare = platform::HttpUrl::Parse(redacted);
    if (!bare || !bare->userInfo.empty() || bare->host != url->host || bare->port != url->port) std::abort();
  }

  platform::HttpRequest request{address};
  if (!password.empty()) request.credentials = platform::HttpCredentials{"user", password};
  const std::string error = platform::CheckRequest(request);
  if (!Printable(error)) std::abort();
  // A secret that "***" itself spells could reappear across a replacement; real ones do not.
  std::string secrets[3] = {password, {}, {}};
  if (url) {
    const size_t colon = url->userInfo.find(':');
    if (colon != std::string::npos) {
      secrets[1] = url->userInfo.substr(colon + 1);
      secrets[2] = platform::PercentDecode(secrets[1], false);
    }
  }
  const std::string text = "error " + error + " for " + address + " with " + password;
  const std::string safe = platform::RedactSecrets(text, request);
  for (const std::string& secret : secrets) {
    if (secret.find('*') != std::string::npos) continue;
    if (Has(safe, secret)) std::abort();
  }
  return 0;
}
