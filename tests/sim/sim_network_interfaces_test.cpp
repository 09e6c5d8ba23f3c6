/*
 * Checks that the simulated interface list can change, fail and recover while in use, and that a
 * device serves it through its platform. The tests edit the list and read it back with Names(),
 * which throws while a failure is set.
 */
#include "sim/sim_network_interfaces.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/device.h"

namespace {

using Names = std::vector<std::string>;

}  // namespace

TEST(SimNetworkInterfacesTest, ATunnelAppearsAndDisappearsAtRunTime) {
  sim::SimNetworkInterfaces interfaces({"lo", "wlan0", "lo"});
  EXPECT_EQ(interfaces.Names(), (Names{"lo", "wlan0"})) << "a name given twice is listed once";

  interfaces.Add("tun0");
  interfaces.Add("tun0");
  EXPECT_EQ(interfaces.Names(), (Names{"lo", "wlan0", "tun0"}));
  // One removal is enough after two adds, because the repeated add left a single entry.
  interfaces.Remove("tun0");
  EXPECT_EQ(interfaces.Names(), (Names{"lo", "wlan0"}));
  interfaces.SetNames({"rmnet0", "tun0"});
  EXPECT_EQ(interfaces.Names(), (Names{"rmnet0", "tun0"}));
  // Counts the four Names() calls above; edits to the list do not count as reads.
  EXPECT_EQ(interfaces.readCount(), 4);
}

TEST(SimNetworkInterfacesTest, AFailureIsRaisedNotAnEmptyList) {
  sim::SimNetworkInterfaces interfaces({"lo", "tun0"});
  interfaces.FailWith("netlink unavailable");
  try {
    interfaces.Names();
    ADD_FAILURE() << "a failed read must raise";
  } catch (const platform::NetworkInterfacesError& e) {
    EXPECT_STREQ(e.what(), "netlink unavailable");
  }
  interfaces.ClearFailure();
  EXPECT_EQ(interfaces.Names(), (Names{"lo", "tun0"})) << "the list is kept across a failure";
}

TEST(SimNetworkInterfacesTest, TheDeviceServesTheScenarioNames) {
  sim::DeviceOptions options;
  EXPECT_EQ(sim::Device(options).world().platform().networkInterfaces().Names(), (Names{"lo", "wlan0"}));

  options.networkInterfaces = {"wlan0", "tun0"};
  sim::Device device(options);
  // Kept across the removal below, so the second read shows that the platform sees later edits.
  platform::NetworkInterfaces& seen = device.world().platform().networkInterfaces();
  EXPECT_EQ(seen.Names(), (Names{"wlan0", "tun0"}));
  device.networkInterfaces().Remove("tun0");
  EXPECT_EQ(seen.Names(), (Names{"wlan0"}));
}
