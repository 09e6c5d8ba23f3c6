/*
 * Puts a MakersServers table behind a cpp-httplib server bound to the loopback address. Start
 * binds a port, notes it with the start time and runs the accept loop on a listener thread. Each
 * GET then reaches Impl::Handle, which turns it into an IncomingRequest, asks the table and
 * translates the outcome into an HTTP response. Stop has to release held requests before it joins
 * the listener, or the join would wait for them.
 */
#include "sim/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sim {
namespace {
constexpr const char* kLoopbackHost = "127.0.0.1";
}  // namespace

struct LoopbackServer::Impl {
  Impl(MakersServers& s, LoopbackServerOptions o) : servers(s), options(o) {}

  void Handle(const httplib::Request& req, httplib::Response& res);

  MakersServers& servers;
  const LoopbackServerOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
  std::chrono::steady_clock::time_point started;

  std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;  // guarded by mutex
};

void LoopbackServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  IncomingRequest incoming;
  incoming.url = "http://" + std::string(kLoopbackHost) + ":" + std::to_string(port) + req.target;
  for (const auto& [name, value] : req.headers) {
    // Headers the server library adds about the connection itself.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    incoming.headers.push_back({name, value});
  }
  incoming.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  incoming.via = "loopback";
  incoming.matchPathOnly = true;
  ServedAnswer served = servers.Serve(incoming);

  switch (served.outcome) {
    case ServedAnswer::Outcome::NoAnswer: {
      std::unique_lock lock(mutex);
      // The predicate covers spurious wake-ups and a Stop that set the flag before this wait
      // began. Waiting gives up the mutex, so several requests can be held at once. Timeout and
      // release both end in the 503 below.
      released.wait_for(lock, std::chrono::duration<double>(options.holdSeconds), [this] { return stopping; });
      res.status = 503;
      res.set_header("X-Sim-Failure", "held");
      return;
    }
    case ServedAnswer::Outcome::Refuse:
    // Path-only matching counts the host as known from the start, so Serve does not return
    // UnknownHost here; the label keeps the switch complete.
    case ServedAnswer::Outcome::UnknownHost:
      res.status = 502;
      res.set_header("X-Sim-Failure", "refused");
      return;
    case ServedAnswer::Outcome::Respond: break;
  }
  res.status = served.status;
  std::string contentType;
  for (const platform::HttpHeader& h : served.headers) {
    // set_content_provider adds the Content-Type itself, so the value is held back to keep it from
    // being sent twice.
    if (h.name == "Content-Type") {
      contentType = h.value;
    } else {
      res.set_header(h.name.c_str(), h.value);
    }
  }
  if (served.body.empty()) {
    if (!contentType.empty()) res.set_header("Content-Type", contentType);
    return;
  }
  // A provider of known length: the server library sends it as it is, where it would compress a
  // plain body itself for a client that accepts gzip.
  auto body = std::make_shared<std::string>(std::move(served.body));
  // The library calls the provider after Handle has returned, so the lambda shares ownership of
  // the bytes.
  res.set_content_provider(body->size(), contentType.empty() ? "application/octet-stream" : contentType,
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

LoopbackServer::LoopbackServer(MakersServers& servers, LoopbackServerOptions options)
    : impl_(std::make_unique<Impl>(servers, options)) {}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
  if (impl_->server) throw std::logic_error("LoopbackServer: already running");
  auto server = std::make_unique<httplib::Server>();
  // One request per connection: Stop would otherwise wait for idle connections a client keeps.
  server->set_keep_alive_max_count(1);
  // Unknown paths go to the table as well and are recorded with its 404. The raw Impl pointer
  // stays valid because the destructor stops the server before Impl goes.
  server->Get(".*",
              [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); });
  // Nothing in impl_ has changed yet, so a failed bind leaves the object not running.
  const int port = server->bind_to_any_port(kLoopbackHost);
  if (port <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = false;
  }
  // Handle reads port and started without the mutex, so both are set before the listener thread
  // exists.
  impl_->port = port;
  impl_->started = std::chrono::steady_clock::now();
  impl_->server = std::move(server);
  httplib::Server* raw = impl_->server.get();
  // Lets the wait below finish if listen_after_bind returns without is_running() having been seen
  // true.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  impl_->listener = std::thread([raw, ended] {
    raw->listen_after_bind();
    ended->store(true);
  });
  // The socket listens already (connections wait in its backlog); Stop needs the accept loop to
  // have begun, which it does at once.
  while (!raw->is_running() && !ended->load()) std::this_thread::yield();
}

void LoopbackServer::Stop() {
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  impl_->server->stop();
  impl_->listener.join();
  // The listener uses this server through a raw pointer, so it is destroyed only after the join.
  impl_->server.reset();
  impl_->port = 0;
}

bool LoopbackServer::running() const { return impl_->server != nullptr; }

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::baseUrl() const {
  return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(impl_->port);
}

std::string LoopbackServer::UrlOf(const std::string& endpoint) const {
  return baseUrl() + impl_->servers.PathOf(endpoint);
}

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("UnusedLoopbackPort: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 asks the system to choose; getsockname then reads back the choice.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  // Checked after the close, so the descriptor is released on failure too.
  if (port == 0) throw std::runtime_error("UnusedLoopbackPort: bind failed");
  return port;
}

}  // namespace sim
