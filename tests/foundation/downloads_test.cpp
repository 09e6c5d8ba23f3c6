// NetworkManager and FileDownloader on the real HTTP client against the maker's-servers route
// table on the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_downloader.h"
#include "foundation/network_manager.h"
#include "platform/curl/curl_http_client.h"
#include "sim/loopback_server.h"
#include "sim/makers_servers.h"
#include "temp_dir.h"

namespace {

using QzKit::DownloadCompletion;
using QzKit::DownloadProgress;
using QzKit::FileDownloader;
using QzKit::NetworkManager;
using QzKit::WebException;
using sim::RouteAnswer;
using testing_support::TempDir;

constexpr const char* kFile = "file";
constexpr const char* kOctets = "application/octet-stream";

// Every byte value, NULs among them, `n` bytes long.
std::string Bytes(size_t n) {
  // Multiplying by 7, which is odd, makes each run of 256 bytes pass through every value once, and
  // i / 256 shifts the next run by one. Byte 0 is 0, byte 256 is (1792 + 1) % 256 = 1 and byte 257
  // is (1799 + 1) % 256 = 8, so neighbouring runs differ and a misplaced run shows up in a
  // comparison.
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

// Answers that every operation must report as failures.
struct Failure {
  const char* name;
  RouteAnswer answer;
  bool reachable;  // else the address names a port nothing listens on
  int status;
  // Empty where no HTTP answer exists to quote. Searching for an empty string succeeds at position
  // 0, so the tests also check that the error text is not empty.
  const char* message;  // part of the error text
};
const Failure kFailures[] = {
    {"404", RouteAnswer::Status(404, "no such file"), true, 404, "(404) Not Found"},
    {"503", RouteAnswer::Status(503, "down"), true, 503, "(503) Service Unavailable"},
    {"unreachable", RouteAnswer::Ok("never sent"), false, 0, ""},
};

// Gives each test its own server, route, client and scratch directory. A test changes what the
// single route answers with SetAnswer and then asks for Url(), so the answer must be set before
// the request goes out.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty body is a placeholder that the tests replace. The route has to exist before they
    // can do so, because they address it by the same kFile name.
    servers.AddRoute(kFile, "https://files.example.com/data/file.bin", RouteAnswer::Ok("", kOctets));
    loopback.Start();
    client = std::make_unique<platform::CurlHttpClient>();
  }

  std::string Url() const { return loopback.UrlOf(kFile); }
  // Sets the failure's answer and returns the address to ask.
  std::string Fail(const Failure& f) {
    // The answer is set for the unreachable case too, although that request goes to another port.
    // If it did arrive here, "never sent" would come back as a success and the test would fail.
    servers.SetAnswer(kFile, f.answer);
    return f.reachable ? Url() : UnreachableUrl();
  }
  // Asks for a free port at every call instead of keeping one, so the address is chosen just
  // before it is used.
  std::string UnreachableUrl() const {
    return "http://127.0.0.1:" + std::to_string(sim::UnusedLoopbackPort()) + "/data/file.bin";
  }
  // Requests are counted from 0 in the order the route received them during this test. An index
  // past the last request throws from at(), while a request without the header gives nullopt.
  std::optional<std::string> UserAgentOfRequest(size_t i) const {
    return servers.RequestsTo(kFile).at(i).Header("User-Agent");
  }

  sim::MakersServers servers;
  // Holds on to `servers`, so it is declared after it. Members are destroyed in reverse order,
  // which ends the client first, then the server, then the route table.
  sim::LoopbackServer loopback{servers};
  std::unique_ptr<platform::CurlHttpClient> client;  // destroyed before the server
  TempDir dir{"bubble_downloads"};
};

// --- NetworkManager --------------------------------------------------------------------------------

TEST_F(Downloads, DownloadStringReadsTheByteOrderMarkAndOtherwiseUtf8) {
  const std::string text = "Crème 🎈";
  struct Case {
    const char* name;
    std::string body;
  };
  // The text has seven code points, the balloon U+1F388 being the one outside the 16-bit range.
  // UTF-16 needs the pair D83C DF88 for it, so 8 units and a 2-byte mark give 18 bytes; UTF-32
  // takes 7 * 4 + 4 = 32. The lengths are passed explicitly because the bodies hold NULs, which
  // would end a plain literal. The UTF-32 LE mark begins with the UTF-16 LE mark, so the longer
  // one has to be recognised first.
  const Case cases[] = {
      {"no mark", text},
      {"UTF-8 mark", "\xEF\xBB\xBF" + text},
      {"UTF-16 LE", std::string("\xFF\xFE"
                                "C\0r\0\xE8\0m\0e\0 \0\x3C\xD8\x88\xDF",
                                18)},
      {"UTF-16 BE", std::string("\xFE\xFF"
                                "\0C\0r\0\xE8\0m\0e\0 \xD8\x3C\xDF\x88",
                                18)},
      {"UTF-32 LE", std::string("\xFF\xFE\0\0"
                                "C\0\0\0r\0\0\0\xE8\0\0\0m\0\0\0e\0\0\0 \0\0\0\x88\xF3\x01\0",
                                32)},
      {"UTF-32 BE", std::string("\0\0\xFE\xFF"
                                "\0\0\0C\0\0\0r\0\0\0\xE8\0\0\0m\0\0\0e\0\0\0 \0\x01\xF3\x88",
                                32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The content type names no charset, which leaves the leading bytes of the body as the sole
    // hint at its encoding.
    servers.SetAnswer(kFile, RouteAnswer::Ok(c.body, "text/plain"));
    EXPECT_EQ(NetworkManager::DownloadString(*client, Url()), text);
  }
  // Bytes that are not UTF-8 come out as replacement characters, never as they were.
  servers.SetAnswer(kFile, RouteAnswer::Ok("ok\xC3(\xFF", "text/plain"));
  // C3 opens a two-byte sequence that "(" cannot continue, so C3 alone is replaced and the bracket
  // survives. FF never occurs in UTF-8 and gets a replacement of its own.
  EXPECT_EQ(NetworkManager::DownloadString(*client, Url()), "ok\xEF\xBF\xBD(\xEF\xBF\xBD");
  // An odd trailing byte of UTF-16 and an unpaired surrogate are replaced too.
  servers.SetAnswer(kFile, RouteAnswer::Ok(std::string("\xFF\xFE"
                                                       "a\0\x3C\xD8"
                                                       "b\0c",
                                                       9),
                                           "text/plain"));
  // The 9 bytes are the mark, "a", the high surrogate D83C, "b" and a lone 0x63. The surrogate has
  // no partner and becomes one U+FFFD, "b" is still read, and the half unit at the end becomes
  // another. The literals are split before "b" because it would otherwise be taken as a further
  // hex digit of the escape.
  EXPECT_EQ(NetworkManager::DownloadString(*client, Url()),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// GetWWW and SaveLinkToFile send the USER_AGENT constant, while DownloadString and DownloadBytes
// send no such header at all. The four calls run in a fixed order because the checks below pick
// their requests by index.
TEST_F(Downloads, GetWwwReadsUtf8WithItsUserAgentAndDownloadSendsTheClientsOwn) {
  servers.SetAnswer(kFile, RouteAnswer::Ok("\xEF\xBB\xBF"
                                           "Crème",
                                           "text/plain"));
  EXPECT_EQ(NetworkManager::GetWWW(*client, Url()), "Crème");
  EXPECT_EQ(NetworkManager::DownloadString(*client, Url()), "Crème");
  // Called for the request it leaves on the server; the returned bytes do not matter here.
  NetworkManager::DownloadBytes(*client, Url());
  NetworkManager::SaveLinkToFile(*client, Url(), dir.File("saved.txt"));
  EXPECT_EQ(UserAgentOfRequest(0), NetworkManager::USER_AGENT);
  EXPECT_EQ(UserAgentOfRequest(1), std::nullopt);
  EXPECT_EQ(UserAgentOfRequest(2), std::nullopt);
  EXPECT_EQ(UserAgentOfRequest(3), NetworkManager::USER_AGENT);
  EXPECT_EQ(std::string(NetworkManager::USER_AGENT),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/60.0.3112.113 Safari/537.36");
}

TEST_F(Downloads, DownloadBytesKeepsEveryByteAndUndoesTheContentCoding) {
  const std::string bytes = Bytes(100'000);
  for (sim::ContentCoding coding : {sim::ContentCoding::Identity, sim::ContentCoding::Gzip}) {
    // For Gzip the body travels compressed, yet the expected value stays the plain bytes. A client
    // that passed the coded body through would fail on the second round.
    servers.SetAnswer(kFile, RouteAnswer::Ok(bytes, kOctets).Encoded(coding));
    EXPECT_EQ(NetworkManager::DownloadBytes(*client, Url()), bytes);
  }
}

TEST_F(Downloads, SaveLinkToFileCutsALongerFileToTheBody) {
  const std::string path = dir.File("level.json");
  // The body is 11 bytes long. Writing it over the start of the old file without cutting it would
  // leave 4989 of the x's behind.
  TempDir::Write(path, std::string(5000, 'x'));
  servers.SetAnswer(kFile, RouteAnswer::Ok("{\"level\":3}"));
  NetworkManager::SaveLinkToFile(*client, Url(), path);
  EXPECT_EQ(TempDir::Read(path), "{\"level\":3}");

  // A missing file is made; an empty body leaves an empty file.
  const std::string fresh = dir.File("fresh.bin");
  // 70,000 bytes is more than one 64 KiB piece, so the save has to append what follows the first
  // piece.
  servers.SetAnswer(kFile, RouteAnswer::Ok(Bytes(70'000), kOctets));
  NetworkManager::SaveLinkToFile(*client, Url(), fresh);
  EXPECT_EQ(TempDir::Read(fresh), Bytes(70'000));
  // The file still holds the 70,000 bytes of the previous save, so this also shows that an empty
  // body empties an existing file.
  servers.SetAnswer(kFile, RouteAnswer::Ok("", kOctets));
  NetworkManager::SaveLinkToFile(*client, Url(), fresh);
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
}

// Runs four operations against three failures, twelve combinations in all, sharing one file that
// must survive them.
TEST_F(Downloads, EveryOperationRaisesTheClientsErrorsAndLeavesTheFileAlone) {
  const std::string path = dir.File("keep.txt");
  TempDir::Write(path, "earlier");
  using Operation = void (*)(platform::HttpClient&, const std::string&, const std::string&);
  // Lambdas without captures convert to plain function pointers, which lets the four calls share
  // one table. The first three ignore the path.
  const Operation operations[] = {
      [](platform::HttpClient& c, const std::string& u, const std::string&) { NetworkManager::GetWWW(c, u); },
      [](platform::HttpClient& c, const std::string& u, const std::string&) { NetworkManager::DownloadString(c, u); },
      [](platform::HttpClient& c, const std::string& u, const std::string&) { NetworkManager::DownloadBytes(c, u); },
      [](platform::HttpClient& c, const std::string& u, const std::string& p) {
        NetworkManager::SaveLinkToFile(c, u, p);
      },
  };
  for (const Failure& c : kFailures) {
    for (size_t op = 0; op < std::size(operations); ++op) {
      SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(op));
      try {
        operations[op](*client, Fail(c), path);
        // Reached when the operation returns normally. It records a failure and lets the remaining
        // combinations run. An exception of another type is not caught below and ends the test as
        // failed.
        ADD_FAILURE() << "no error raised";
      } catch (const WebException& e) {
        // An answer with an error status carries that status; a connection that never came about
        // carries 0.
        EXPECT_EQ(e.status(), c.status);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
      }
    }
  }
  // One check after the loop is enough, since any failed save that had opened the file for writing
  // would have changed "earlier".
  EXPECT_EQ(TempDir::Read(path), "earlier");

  // A file that cannot be made raises too, after the body has arrived.
  servers.SetAnswer(kFile, RouteAnswer::Ok("body"));
  EXPECT_THROW(NetworkManager::SaveLinkToFile(*client, Url(), dir.File("no/such/dir/file")), WebException);
}

// --- FileDownloader --------------------------------------------------------------------------------

// What a download reported, written on the downloader's worker thread.
struct Reports {
  std::mutex mutex;
  std::vector<DownloadProgress> progress;
  std::vector<DownloadCompletion> done;
  std::vector<std::thread::id> threads;
  bool progressAfterDone = false;

  FileDownloader::ProgressCallback OnProgress() {
    return [this](const DownloadProgress& p) {
      std::lock_guard lock(mutex);
      // Checked before the new entry is added and combined with |=, so a single late progress
      // report stays on record whatever follows it.
      progressAfterDone |= !done.empty();
      progress.push_back(p);
      threads.push_back(std::this_thread::get_id());
    };
  }
  FileDownloader::DoneCallback OnDone() {
    return [this](const DownloadCompletion& d) {
      std::lock_guard lock(mutex);
      done.push_back(d);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Checks the order, the numbers and the thread of the callbacks as well as the written file.
// WaitCompleted has to come before the checks, because DownloadFile returns while the worker may
// still be running.
TEST_F(Downloads, FileDownloadReportsProgressThenCompletionOnAWorkerThread) {
  const std::string body = Bytes(200'000);  // four pieces of at most 64 KiB
  servers.SetAnswer(kFile, RouteAnswer::Ok(body, kOctets));
  const std::string path = dir.File("assets.bin");
  TempDir::Write(path, std::string(300'000, 'x'));  // longer than the body
  Reports reports;
  FileDownloader downloader(*client);
  downloader.DownloadFile(Url(), path, reports.OnProgress(), reports.OnDone());
  downloader.WaitCompleted();
  ASSERT_TRUE(downloader.DownloadCompleted());

  std::lock_guard lock(reports.mutex);
  // A fatal check, since the lines below index done[0].
  ASSERT_EQ(reports.done.size(), 1u);
  EXPECT_TRUE(reports.done[0].ok()) << reports.done[0].error;
  EXPECT_EQ(reports.done[0].statusCode, 200);
  EXPECT_FALSE(reports.progressAfterDone);
  ASSERT_EQ(reports.progress.size(), 4u);
  // Running totals after each piece: three full pieces of 65,536 make 196,608, and the last 3,392
  // bytes bring it to 200,000.
  const int64_t expected[] = {65536, 131072, 196608, 200000};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reports.progress[i].bytesReceived, expected[i]);
    EXPECT_EQ(reports.progress[i].totalBytesToReceive, 200'000);
    // Integer division cuts the fraction off, so the percentages are 32, 65, 98 and 100.
    EXPECT_EQ(reports.progress[i].progressPercentage, static_cast<int>(expected[i] * 100 / 200'000));
  }
  EXPECT_EQ(reports.progress.back().progressPercentage, 100);
  // Both callbacks record their thread, so this covers the completion as well as the progress
  // reports.
  for (std::thread::id id : reports.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(TempDir::Read(path), body) << "no byte of the longer file remains";
}

TEST_F(Downloads, FileDownloadFailuresComeThroughTheCompletion) {
  const std::string path = dir.File("kept.bin");
  TempDir::Write(path, "earlier");
  FileDownloader downloader(*client);  // one object for several downloads in turn
  for (const Failure& c : kFailures) {
    SCOPED_TRACE(c.name);
    Reports reports;
    // DownloadFile itself does not raise for these failures. The error, the status and the flags
    // arrive in the completion, after which the same downloader accepts the next download.
    downloader.DownloadFile(Fail(c), path, reports.OnProgress(), reports.OnDone());
    downloader.WaitCompleted();
    EXPECT_TRUE(downloader.DownloadCompleted());
    std::lock_guard lock(reports.mutex);
    ASSERT_EQ(reports.done.size(), 1u);
    EXPECT_FALSE(reports.done[0].ok());
    EXPECT_NE(reports.done[0].error.find(c.message), std::string::npos) << reports.done[0].error;
    EXPECT_FALSE(reports.done[0].error.empty());
    EXPECT_FALSE(reports.done[0].cancelled);
    EXPECT_EQ(reports.done[0].statusCode, c.status);
    // The 404 and 503 answers do have bodies, but these are not reported as progress and do not
    // reach the file.
    EXPECT_TRUE(reports.progress.empty());
  }
  EXPECT_EQ(TempDir::Read(path), "earlier");

  // A location that cannot be written.
  servers.SetAnswer(kFile, RouteAnswer::Ok("body"));
  Reports reports;
  // A null progress callback is allowed; the completion is still delivered.
  downloader.DownloadFile(Url(), dir.File("no/such/dir/file"), nullptr, reports.OnDone());
  downloader.WaitCompleted();
  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.done.size(), 1u);
  EXPECT_NE(reports.done[0].error.find("Cannot open"), std::string::npos) << reports.done[0].error;
}

TEST_F(Downloads, ACancelledOrAbandonedDownloadCompletesAsCancelled) {
  // With no answer ever coming, the download cannot finish by itself. That makes the "not
  // completed" check below independent of timing.
  servers.SetAnswer(kFile, RouteAnswer::NeverAnswers());
  const std::string path = dir.File("pending.bin");
  TempDir::Write(path, "earlier");
  Reports cancelled;
  {
    FileDownloader downloader(*client);
    downloader.DownloadFile(Url(), path, cancelled.OnProgress(), cancelled.OnDone());
    EXPECT_FALSE(downloader.DownloadCompleted());
    // One downloader runs one download at a time. The refused second start raises in the caller
    // and leaves the first running, which is why its single completion is still expected below.
    EXPECT_THROW(downloader.DownloadFile(Url(), path, nullptr, nullptr), std::logic_error);
    // Cancelling is a request; WaitCompleted then blocks until the worker has delivered the
    // completion.
    downloader.CancelAsync();
    downloader.WaitCompleted();
    EXPECT_TRUE(downloader.DownloadCompleted());
  }
  // Declared outside the block so that it outlives the downloader, whose destructor still calls
  // into it.
  Reports abandoned;
  {
    FileDownloader downloader(*client);
    downloader.DownloadFile(Url(), path, abandoned.OnProgress(), abandoned.OnDone());
  }  // the destructor cancels and waits for the completion
  for (Reports* r : {&cancelled, &abandoned}) {
    std::lock_guard lock(r->mutex);
    ASSERT_EQ(r->done.size(), 1u);
    EXPECT_TRUE(r->done[0].cancelled);
    EXPECT_FALSE(r->done[0].ok());
    // No body byte arrived before the cancel, so there is no progress and the earlier file content
    // stays.
    EXPECT_TRUE(r->progress.empty());
  }
  EXPECT_EQ(TempDir::Read(path), "earlier");
}

// The callback raises at its first call, on the worker thread. The exception has to be caught
// there and turned into the completion's error, because one that left the thread would end the
// process.
TEST_F(Downloads, ARaisingProgressCallbackFailsTheDownloadAndRemovesThePartialFile) {
  servers.SetAnswer(kFile, RouteAnswer::Ok(Bytes(200'000), kOctets));
  const std::string path = dir.File("partial.bin");
  Reports reports;
  FileDownloader downloader(*client);
  downloader.DownloadFile(
      Url(), path, [](const DownloadProgress&) { throw std::runtime_error("full"); }, reports.OnDone());
  downloader.WaitCompleted();
  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.done.size(), 1u);
  EXPECT_NE(reports.done[0].error.find("full"), std::string::npos) << reports.done[0].error;
  // By the first progress report the file has already been started, so here the download removes
  // it. Failures that come before any body leave an existing file as it was.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
