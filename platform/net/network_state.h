#pragma once
// Whether the machine has a network to talk on, for the upgrader's online
// check: the Windows check reads a dial-up registry value that does not
// exist here. Stateless; safe from any thread.

#include <string>
#include <vector>

namespace net {

struct TInterfaceState {
  std::string Name;
  bool Up = false;        // IFF_UP and IFF_RUNNING
  bool Loopback = false;  // IFF_LOOPBACK
  int Family = 0;         // AF_INET, AF_INET6, or 0 without an address
  bool LinkLocal = false; // 169.254.0.0/16 or fe80::/10, which every up link has
};

// True when an interface other than loopback is up and has an address
// beyond link-local.
bool HasNetworkInterfaceUp(const std::vector<TInterfaceState>& Interfaces);
// The machine's interfaces (getifaddrs), one entry per address.
std::vector<TInterfaceState> ListNetworkInterfaces();
bool IsNetworkInterfaceUp();

}  // namespace net
