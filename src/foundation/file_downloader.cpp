/*
 * Runs one HTTP GET at a time and writes its body to a file from a worker thread. DownloadFile
 * resets the flags, publishes the request handle under the mutex and starts Run, which waits for
 * the answer, hands it to detail::WriteFile and reports the outcome. Cancellation travels two
 * ways: the handle ends the request, and an atomic flag stops the writing.
 */
#include "foundation/file_downloader.h"

#include <stdexcept>

#include "foundation/network_manager.h"
#include "platform/http_client.h"

namespace QzKit {

FileDownloader::FileDownloader(platform::HttpClient& client) : client_(client) {}

FileDownloader::~FileDownloader() {
  CancelAsync();
  if (worker_.joinable()) worker_.join();
}

void FileDownloader::DownloadFile(const std::string& address, const std::string& location, ProgressCallback onProgress,
                                  DoneCallback onDone) {
  if (worker_.joinable()) {
    // A finished worker stays joinable until joined, so the completion flag tells running from
    // finished. It is still false inside onDone, so starting another download from that callback
    // raises.
    if (!DownloadCompleted()) throw std::logic_error("FileDownloader: a download is already running");
    worker_.join();  // it has run onDone and is returning
  }
  _onProgress = std::move(onProgress);
  _onDone = std::move(onDone);
  cancelRequested_.store(false, std::memory_order_relaxed);
  _completed.store(false, std::memory_order_release);
  std::shared_ptr<platform::HttpRequestHandle> handle = client_.GetAsync(platform::HttpRequest{address});
  {
    std::lock_guard lock(mutex_);
    handle_ = handle;
  }
  worker_ = std::thread([this, handle = std::move(handle), location] { Run(handle, location); });
}

void FileDownloader::CancelAsync() {
  std::shared_ptr<platform::HttpRequestHandle> handle;
  {
    std::lock_guard lock(mutex_);
    handle = handle_;
  }
  if (!handle || DownloadCompleted()) return;
  // Set before the request is cancelled, so that a worker woken by the cancellation already sees
  // the flag.
  cancelRequested_.store(true, std::memory_order_release);
  handle->Cancel();
}

void FileDownloader::WaitCompleted() const {
  if (!worker_.joinable()) return;
  _completed.wait(false, std::memory_order_acquire);
}

void FileDownloader::Run(std::shared_ptr<platform::HttpRequestHandle> handle, std::string location) {
  handle->Wait();
  const platform::HttpResult& result = handle->result();
  DownloadCompletion done;
  done.statusCode = result.error.empty() ? result.statusCode : 0;
  done.error = detail::FailureOf(result);
  if (done.error.empty()) {
    const auto total = static_cast<int64_t>(result.body.size());
    std::string stopped;
    const std::string writeError = detail::WriteFile(location, result.body, [&](size_t written) {
      if (cancelRequested_.load(std::memory_order_acquire)) {
        stopped = platform::HttpRequestHandle::kCancelled;
        return false;
      }
      if (!_onProgress) return true;
      DownloadProgress progress;
      progress.bytesReceived = static_cast<int64_t>(written);
      progress.totalBytesToReceive = total;
      // Pieces are 64 KiB, so a 160 KiB body reports 40, 80 and 100; an empty body reports 100
      // once, without a division by zero.
      progress.progressPercentage = total == 0 ? 100 : static_cast<int>(progress.bytesReceived * 100 / total);
      try {
        _onProgress(progress);
      } catch (const std::exception& e) {
        stopped = std::string("The progress callback raised: ") + e.what();
        return false;
      } catch (...) {
        stopped = "The progress callback raised";
        return false;
      }
      return true;
    });
    // WriteFile only knows that it was told to stop, so the reason recorded by the callback wins.
    done.error = stopped.empty() ? writeError : stopped;
  }
  // Both conditions are needed: a download that fails for another reason, or succeeds before the
  // flag is noticed, does not count as cancelled.
  done.cancelled =
      cancelRequested_.load(std::memory_order_acquire) && done.error == platform::HttpRequestHandle::kCancelled;
  if (_onDone) {
    try {
      _onDone(done);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nobody is left to tell on this thread
    }
  }
  _completed.store(true, std::memory_order_release);
  _completed.notify_all();
}

}  // namespace QzKit
