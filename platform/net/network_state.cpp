/*
 * Reads the system's interface addresses into plain records and decides from them whether one
 * reaches beyond this machine and its link. The decision is kept apart from the listing, so it can
 * also run on hand-made records.
 */
#include "platform/net/network_state.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace net {

bool HasNetworkInterfaceUp(const std::vector<TInterfaceState>& Interfaces) {
  for (const TInterfaceState& i : Interfaces) {
    if (i.Up && !i.Loopback && (i.Family == AF_INET || i.Family == AF_INET6) && !i.LinkLocal) return true;
  }
  return false;
}

std::vector<TInterfaceState> ListNetworkInterfaces() {
  std::vector<TInterfaceState> result;
  ifaddrs* list = nullptr;
  // A failed listing gives an empty vector, which the check then counts as no network.
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    TInterfaceState state;
    state.Name = a->ifa_name != nullptr ? a->ifa_name : "";
    state.Up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    state.Loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
      state.Family = AF_INET;
      sockaddr_in in;
      std::memcpy(&in, a->ifa_addr, sizeof in);
      uint32_t address = ntohl(in.sin_addr.s_addr);
      state.LinkLocal = (address >> 16) == 0xA9FE;
    } else if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET6) {
      state.Family = AF_INET6;
      sockaddr_in6 in6;
      std::memcpy(&in6, a->ifa_addr, sizeof in6);
      // Ten bits are compared: fe80 and febf match, fec0 does not.
      state.LinkLocal = in6.sin6_addr.s6_addr[0] == 0xFE && (in6.sin6_addr.s6_addr[1] & 0xC0) == 0x80;
    }
    result.push_back(std::move(state));
  }
  freeifaddrs(list);
  return result;
}

bool IsNetworkInterfaceUp() { return HasNetworkInterfaceUp(ListNetworkInterfaces()); }

}  // namespace net
