#pragma once
// The maker's-servers route table served over real HTTP on 127.0.0.1, on an ephemeral port, for
// integration tests of the real HTTP client. It binds the loopback address only, speaks plain
// HTTP, and finds routes by path alone (the client is pointed at UrlOf(endpoint) or baseUrl()).
//
// Answers are sent as the table gives them: status, headers and the body as encoded, never
// re-encoded by the server. A route that never answers holds its request until Stop or
// `holdSeconds`, whichever comes first (then 503). A listening server cannot refuse a connection
// by path: a route set to refuse is answered with 502 and the header "X-Sim-Failure: refused" (the
// table records it as refused); a refused connection is tested against UnusedLoopbackPort().
//
// Threads. Start and Stop are for the thread that owns the server. Requests are served on the
// server's own threads, which Stop joins; the route table is thread-safe.

#include <memory>
#include <string>

#include "sim/makers_servers.h"

namespace sim {

struct LoopbackServerOptions {
  double holdSeconds = 30;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(MakersServers& servers, LoopbackServerOptions options = {});
  // Stops the server.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on a port the system chooses and serves; returns once connections are
  // accepted. Raises std::runtime_error when binding fails, std::logic_error when running.
  void Start();
  // Releases held requests, stops serving and joins the server's threads. Does nothing when not
  // running.
  void Stop();
  bool running() const;

  int port() const;             // 0 when not running
  std::string baseUrl() const;  // "http://127.0.0.1:PORT"
  // baseUrl() followed by the endpoint's path.
  std::string UrlOf(const std::string& endpoint) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that nothing listens on: bound to the system's choice, then closed.
int UnusedLoopbackPort();

}  // namespace sim
