#include "platform/posix/getifaddrs_network_interfaces.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;

bool Has(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::generic_category().message(errno); }

// What a thread saw in a network namespace of its own, with a tunnel made there.
struct TunnelProbe {
  std::string skipReason;  // the namespace or the tunnel could not be made; nothing was changed
  std::string failure;
  Names fresh;       // the new namespace before the tunnel
  Names withTunnel;  // while the tunnel is open
  Names afterClose;  // once the tunnel's descriptor is closed
};

ino_t ThreadNetNamespace() {
  struct stat info {};
  return stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

// Runs on a thread of its own, which leaves the process's network namespace for a new, empty
// one: the rest of the process, and the host, keep theirs. The tunnel is not persistent, so it
// goes with its descriptor, and the namespace goes with the thread. No packet is sent.
void ProbeTunnel(TunnelProbe& probe) {
  platform::GetifaddrsNetworkInterfaces reader;
  const ino_t hostNamespace = ThreadNetNamespace();
  if (hostNamespace == 0) {
    probe.skipReason = SystemError("cannot read this thread's network namespace");
    return;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    probe.skipReason = SystemError("cannot create a network namespace (unshare)");
    return;
  }
  const ino_t privateNamespace = ThreadNetNamespace();
  if (privateNamespace == 0 || privateNamespace == hostNamespace) {
    probe.failure = "the thread did not move to a new network namespace; no tunnel was made";
    return;
  }
  probe.fresh = reader.Names();
  if (probe.fresh != Names{"lo"}) {
    probe.failure = "a new network namespace should hold only lo; no tunnel was made";
    return;
  }
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    probe.skipReason = SystemError("cannot open /dev/net/tun");
    return;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "tun0", IFNAMSIZ - 1);
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    probe.skipReason = SystemError("cannot create tun0 (TUNSETIFF)");
    close(fd);
    return;
  }
  try {
    probe.withTunnel = reader.Names();
  } catch (const std::exception& e) {
    probe.failure = e.what();
  }
  close(fd);
  probe.afterClose = reader.Names();
}

}  // namespace

TEST(GetifaddrsNetworkInterfacesTest, ListsLoopbackAndEachNameOnce) {
  const Names names = platform::GetifaddrsNetworkInterfaces().Names();
  EXPECT_TRUE(Has(names, "lo"));
  // The system lists one entry per address; loopback has a link and an IPv4 address at least.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(GetifaddrsNetworkInterfacesTest, SeesARealTunnelInAPrivateNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace and a tun device";
  TunnelProbe probe;
  std::thread([&probe] {
    try {
      ProbeTunnel(probe);
    } catch (const std::exception& e) {
      probe.failure = e.what();
    }
  }).join();
  if (!probe.skipReason.empty()) GTEST_SKIP() << probe.skipReason;
  ASSERT_EQ(probe.failure, "");

  EXPECT_EQ(probe.withTunnel, (Names{"lo", "tun0"}));
  EXPECT_EQ(probe.afterClose, Names{"lo"}) << "the reader reads the list afresh each time";
}
