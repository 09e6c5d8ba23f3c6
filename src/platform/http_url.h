#pragma once
// The parts of an http or https address, as the HTTP clients and the simulated servers read them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpUrl {
  std::string scheme;    // lower case: "http" or "https"
  std::string userInfo;  // "user:password" before the host, usually empty
  std::string host;      // lower case; an IPv6 literal without its brackets
  int port = 0;          // the given port, else 80 or 443
  std::string path;      // as written, "/" when empty
  std::string query;     // after "?", as written, without the fragment

  // Nothing for an address that is not absolute http(s) with a valid host (a host name, an IPv4
  // address, or an IPv6 address in brackets) and a valid port, or that holds a space or a
  // control byte anywhere.
  static std::optional<HttpUrl> Parse(std::string_view url);
  // "host" or "host:port" when the port is not the scheme's default.
  std::string Authority() const;
};

// "%41+b" gives "A b" when `plusIsSpace`; a bad escape is kept as written.
std::string PercentDecode(std::string_view text, bool plusIsSpace);
// "a=1&b=x%20y&c" gives (a,1), (b,"x y"), (c,""), in order; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);
// "localhost", "127.x.x.x" and "::1".
bool IsLoopbackHost(std::string_view host);

}  // namespace platform
