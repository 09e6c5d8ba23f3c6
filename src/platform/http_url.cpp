/*
 * Splits an http or https address into its parts and decodes percent-escaped text. Parse walks the
 * address from scheme to query on views of the input, copies each part into the result and gives
 * nothing at the first part that breaks a rule. The helpers above it decide what counts as a host.
 * Path and query stay as written; PercentDecode and ParseQuery decode such text separately. No
 * state is kept between calls.
 */
#include "platform/http_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace platform {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
// non-ASCII byte can be.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Dot-separated labels of letters, digits, '-' and '_' (found in real names), each 1 to 63
// characters long and not starting or ending with '-'; at most 253 characters and one final dot.
// The name is not all digits and dots, which is an address (IsIpv4Literal).
bool IsHostName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  // Stays true only while no label holds a letter, '-' or '_', so "1.2.3" is refused as a name but
  // "1a.2" passes.
  bool numeric = true;
  while (true) {
    const size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-' && c != '_') return false;
      if (c < '0' || c > '9') numeric = false;
    }
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return !numeric;
}

// Four decimal numbers 0 to 255 without leading zeros, "192.0.2.1".
bool IsIpv4Literal(std::string_view host) {
  // inet_pton reads a C string and would stop at a NUL byte, accepting whatever came before it,
  // hence the search for '\0' first.
  in_addr address{};
  return host.size() < INET_ADDRSTRLEN && host.find('\0') == std::string_view::npos &&
         inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

// What goes between the brackets: "::1", "2001:db8::7", "::ffff:192.0.2.1" (no zone).
bool IsIpv6Literal(std::string_view host) {
  in6_addr address{};
  return host.size() < INET6_ADDRSTRLEN && host.find('\0') == std::string_view::npos &&
         inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

}  // namespace

std::optional<HttpUrl> HttpUrl::Parse(std::string_view url) {
  HttpUrl out;
  // Spaces and control bytes are never part of an address (a client sends them %-encoded).
  for (char c : url) {
    if (IsControlOrSpace(c)) return std::nullopt;
  }
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  out.scheme = Lower(url.substr(0, schemeEnd));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 3);

  // The fragment goes first, so that a '/', '?' or '@' inside it cannot be mistaken for a
  // delimiter of the address.
  const size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  // The last '@' of the authority separates the user info: "a@b@host" gives "a@b" and "host". An
  // '@' in the path or query is already out of reach.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.userInfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view portText;
  bool bracketed = false;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:8080"
  // gives host "::1" and port text "8080".
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = Lower(authority.substr(1, close - 1));
    if (!IsIpv6Literal(out.host)) return std::nullopt;
    bracketed = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets is cut at its last colon, and the colons left in the host
    // then fail both checks below.
    const size_t colon = authority.rfind(':');
    out.host = Lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (!bracketed && !IsHostName(out.host) && !IsIpv4Literal(out.host)) return std::nullopt;
  if (!portText.empty()) {
    // Five digits reach 99999 at most, so the sum below cannot overflow an int before the range
    // check.
    if (portText.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    out.port = port;
  } else {
    out.port = out.scheme == "https" ? 443 : 80;
  }

  const size_t question = tail.find('?');
  out.path = std::string(tail.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(tail.substr(question + 1));
  if (out.path.empty()) out.path = "/";
  return out;
}

std::string HttpUrl::Authority() const {
  // Only an IPv6 host holds a colon, so it gets back the brackets Parse removed: "::1" on https
  // port 8443 gives "[::1]:8443". The user info is left out.
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const int defaultPort = scheme == "https" ? 443 : 80;
  return port == defaultPort ? name : name + ":" + std::to_string(port);
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both hex digits must lie inside the text. Decoded bytes are not read again, so "%2541" gives
    // "%41", and "%2B" stays a plus even when `plusIsSpace` is set.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// Pieces are split before they are decoded, so an escaped "%26" or "%3D" ends up inside a name or
// value instead of dividing it. Repeated names are all kept.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    // The first '=' divides the piece: "a=b=c" gives (a,"b=c").
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(PercentDecode(piece, true), "");
    } else {
      out.emplace_back(PercentDecode(piece.substr(0, eq), true), PercentDecode(piece.substr(eq + 1), true));
    }
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string lower = Lower(host);
  if (lower == "localhost" || lower == "::1") return true;
  // The prefix alone is not enough: "127.example.com" is a name that may resolve to any machine,
  // so a single letter makes the answer false.
  if (lower.rfind("127.", 0) != 0) return false;
  // A dotted IPv4 literal: digits and dots only.
  for (char c : lower) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace platform
