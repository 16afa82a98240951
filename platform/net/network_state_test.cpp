/*
 * Checks the interface decision against hand-made records, and the listing against the machine the
 * test runs on.
 */
#include "platform/net/network_state.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

using net::TInterfaceState;

TEST(NetworkState, NonLoopbackInterfaceUpWithARealAddress) {
  const TInterfaceState loopback{"lo", true, true, AF_INET, false};
  const TInterfaceState ethernet{"eth0", true, false, AF_INET, false};
  const TInterfaceState ethernetDown{"eth0", false, false, AF_INET, false};
  // Up, but with a link-local address only, so it must not count.
  const TInterfaceState linkLocalOnly{"eth1", true, false, AF_INET6, true};
  // Family 0 means no address at all; being up is not enough.
  const TInterfaceState noAddress{"wlan0", true, false, 0, false};
  const TInterfaceState global6{"wlan0", true, false, AF_INET6, false};
  const struct {
    std::vector<TInterfaceState> Interfaces;
    bool Expected;
  } cases[] = {
      {{}, false},
      {{loopback}, false},  // a machine whose only address is the loopback one
      {{loopback, ethernetDown}, false},
      {{loopback, linkLocalOnly, noAddress}, false},
      {{loopback, ethernet}, true},
      {{linkLocalOnly, global6}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(net::HasNetworkInterfaceUp(c.Interfaces), c.Expected);
}

// Needs a machine whose loopback interface has an IPv4 address; flag and family must come from the
// same entry.
TEST(NetworkState, ListsTheLoopbackInterface) {
  bool sawLoopback = false;
  for (const TInterfaceState& i : net::ListNetworkInterfaces()) sawLoopback |= i.Loopback && i.Family == AF_INET;
  EXPECT_TRUE(sawLoopback);
}
