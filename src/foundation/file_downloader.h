#pragma once
// Downloads one file in the background and reports progress and completion.
//
// DownloadFile starts a GET on the caller's HTTP client and returns at once. When the whole body
// has arrived with a success status it is written into the file at `location` (created, or cut to
// the body's length), with a progress report after each piece written; then `onDone` receives the
// completion and DownloadCompleted() turns true. Failures (no response, an HTTP status of 400 or
// more, a file that cannot be written, a cancellation) reach the caller only through the
// completion data; a failure before writing leaves the file as it was, one while writing removes
// it.
//
// Threads. Both callbacks run on the downloader's own worker thread, never on the caller's: code
// that touches a World from them hands the work to its main thread (engine/main_thread.h). An
// exception escaping `onProgress` ends the download as a failure; one escaping `onDone` is
// dropped. DownloadFile, WaitCompleted and the destructor are for the thread that owns the
// downloader; DownloadCompleted and CancelAsync may be called from any thread. The destructor
// cancels a running download and waits for its worker, after `onDone` has run; never destroy
// the downloader from its own callbacks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class HttpClient;
class HttpRequestHandle;
}  // namespace platform

namespace QzKit {

struct DownloadProgress {
  int64_t bytesReceived = 0;  // written to the file so far
  int64_t totalBytesToReceive = 0;
  int progressPercentage = 0;  // 0 to 100
};

struct DownloadCompletion {
  // Why the download failed; empty for a success.
  std::string error;
  bool cancelled = false;
  // The HTTP status of the answer; 0 when none came.
  int statusCode = 0;

  bool ok() const { return error.empty() && !cancelled; }
};

class FileDownloader {
 public:
  using ProgressCallback = std::function<void(const DownloadProgress&)>;
  using DoneCallback = std::function<void(const DownloadCompletion&)>;

  // `client` must outlive the downloader.
  explicit FileDownloader(platform::HttpClient& client);
  ~FileDownloader();
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  // Stores the callbacks (either may be empty), clears DownloadCompleted() and starts the
  // download. Raises std::logic_error while an earlier download of this object is running.
  void DownloadFile(const std::string& address, const std::string& location, ProgressCallback onProgress,
                    DoneCallback onDone);
  // True once the download has ended and `onDone` has returned, whether it succeeded or not.
  // Acquire: what the worker wrote before is visible after it.
  bool DownloadCompleted() const { return _completed.load(std::memory_order_acquire); }
  // Ends a running download: it completes as cancelled, and the file is left as it was unless
  // writing had begun. Does nothing once it has completed.
  void CancelAsync();
  // Blocks until DownloadCompleted() (at once when no download was started). Never on a thread
  // that drives a World.
  void WaitCompleted() const;

 private:
  void Run(std::shared_ptr<platform::HttpRequestHandle> handle, std::string location);

  platform::HttpClient& client_;
  std::atomic<bool> _completed{false};
  std::atomic<bool> cancelRequested_{false};
  ProgressCallback _onProgress;  // written only while no worker runs
  DoneCallback _onDone;
  std::mutex mutex_;
  std::shared_ptr<platform::HttpRequestHandle> handle_;  // guarded by mutex_
  std::thread worker_;
};

}  // namespace QzKit
