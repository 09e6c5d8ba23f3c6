/*
 * Fetches whole bodies over HTTP and returns them as text or bytes, or writes them to a file. The
 * public operations go through Download, which turns a failed result into a WebException, and
 * differ in the User-Agent they send and in how they decode. FailureOf and WriteFile report errors
 * as text instead of throwing, so code on a worker thread can use them too.
 */
#include "foundation/network_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "foundation/text_encoding.h"
#include "platform/http_client.h"

namespace QzKit {
namespace {

constexpr size_t kWritePiece = 64 * 1024;

std::string ErrnoText() { return std::error_code(errno, std::generic_category()).message(); }

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string NetworkManager::Download(platform::HttpClient& client, const std::string& uri, const char* userAgent) {
  platform::HttpRequest request{uri};
  if (*userAgent) request.headers.push_back({"User-Agent", userAgent});
  platform::HttpResult result = client.Get(std::move(request));
  if (std::string failure = detail::FailureOf(result); !failure.empty()) {
    throw WebException(failure, result.error.empty() ? result.statusCode : 0);
  }
  return std::move(result.body);
}

std::string NetworkManager::GetWWW(platform::HttpClient& client, const std::string& uri) {
  std::string body = Download(client, uri, USER_AGENT);
  // Only a mark at the very start is dropped: rfind with position 0 tests the prefix alone, so EF
  // BB BF 41 becomes "A".
  const std::string_view bom = "\xEF\xBB\xBF";
  return DecodeUtf8(std::string_view(body).substr(body.rfind(bom, 0) == 0 ? bom.size() : 0));
}

void NetworkManager::SaveLinkToFile(platform::HttpClient& client, const std::string& uri, const std::string& path) {
  const std::string body = Download(client, uri, USER_AGENT);
  if (std::string error = detail::WriteFile(path, body); !error.empty()) throw WebException(error, 0);
}

std::string NetworkManager::DownloadString(platform::HttpClient& client, const std::string& uri) {
  return DecodeText(Download(client, uri));
}

std::string NetworkManager::DownloadBytes(platform::HttpClient& client, const std::string& uri) {
  return Download(client, uri);
}

std::string detail::FailureOf(const platform::HttpResult& result) {
  if (!result.error.empty()) return result.error;
  // A transport error takes precedence over the status. Statuses below 400 pass, redirects
  // included; 404 with the name Not Found gives "(404) Not Found." at the end of the message.
  if (result.statusCode < 400) return {};
  return "The remote server returned an error: (" + std::to_string(result.statusCode) + ") " + result.statusName + ".";
}

std::string detail::WriteFile(const std::string& path, std::string_view bytes,
                              const std::function<bool(size_t written)>& onWritten) {
  // "wb" truncates: no byte of a longer earlier file remains after the body.
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) return "Cannot open " + path + ": " + ErrnoText();
  std::string failure;
  size_t written = 0;
  do {  // once for an empty body too, so that its end is reported
    // 160 KiB is written as 64, 64 and 32 KiB. The callback runs after the last piece as well, so
    // stopping there still discards the file.
    const size_t piece = std::min(kWritePiece, bytes.size() - written);
    if (piece > 0 && std::fwrite(bytes.data() + written, 1, piece, file.get()) != piece) {
      failure = "Cannot write " + path + ": " + ErrnoText();
      break;
    }
    written += piece;
    if (onWritten && !onWritten(written)) failure = "Stopped writing " + path;
  } while (failure.empty() && written < bytes.size());
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write. The
  // close comes first in the condition because it must happen after an earlier failure too, whose
  // message is kept; release() prevents a second close.
  if (std::fclose(file.release()) != 0 && failure.empty()) failure = "Cannot write " + path + ": " + ErrnoText();
  if (!failure.empty()) std::remove(path.c_str());
  return failure;
}

}  // namespace QzKit
