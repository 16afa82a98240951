#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Winsock, StartupAndCleanupCount) {
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 0), &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, HostNameAndLoopbackLookup) {
  // The online check's calls: the host name, then its addresses as text.
  // "localhost" resolves from the hosts file, so nothing leaves the machine.
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  char name[64] = {};
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(std::string(name).size(), 0u);
  hostent* entry = gethostbyname("localhost");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  in_addr address;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  EXPECT_STREQ(inet_ntoa(address), "127.0.0.1");
  EXPECT_EQ(WSACleanup(), 0);
}
