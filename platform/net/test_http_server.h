#pragma once
// A small HTTP server for the tests, on 127.0.0.1 and a port the system
// picks. Each connection gets one request and one reply, then is closed; a
// handler decides the reply's bytes and whether the connection is cut early
// or left hanging. The server keeps every request it saw.
//
// It stops when destroyed, and by itself once it has stood idle for
// kLifetime (no connection open, none new) or after kMaxConnections, so a
// failing test never leaves it running; a long transfer keeps it alive,
// however slow the client. The idle time is as long as a test may run
// (the suite's limit): a test that starts a program first may wait long
// on a busy machine before that program asks anything, and a server gone
// by then would leave the program waiting for an answer that never comes.
// Connections are served each in a thread of their own, so a hanging
// reply does not hold up the next.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace net_test {

struct TRequest {
  std::string Method, Target, Version;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string Head;  // the request line and headers as received

  // The first value of a header (case-insensitive name), or "(none)".
  std::string Header(std::string_view Name) const {
    for (const auto& [name, value] : Headers) {
      if (Same(name, Name)) return value;
    }
    return "(none)";
  }
  int Count(std::string_view Name) const {
    int n = 0;
    for (const auto& h : Headers) n += Same(h.first, Name) ? 1 : 0;
    return n;
  }
  static bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

struct TReply {
  std::string Raw;                       // the bytes to send
  size_t CloseAfter = std::string::npos;  // send only this many of them, then close
  bool Hang = false;                     // after sending, keep the connection open and silent
  size_t PauseAfter = std::string::npos;  // after this many bytes, wait PauseMs before the rest
  int PauseMs = 0;
};

// A complete reply with Content-Length (unless omitted) and Connection: close.
inline TReply MakeReply(int Code, const std::string& Reason, const std::string& Body,
                        const std::vector<std::string>& Headers = {}, bool WithLength = true) {
  std::string raw = "HTTP/1.1 " + std::to_string(Code) + " " + Reason + "\r\n";
  for (const std::string& h : Headers) raw += h + "\r\n";
  if (WithLength) raw += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n";
  TReply reply;
  reply.Raw = raw + Body;
  return reply;
}

class TTestHttpServer {
 public:
  using THandler = std::function<TReply(const TRequest&)>;
  static constexpr auto kLifetime = std::chrono::seconds(600);
  static constexpr int kMaxConnections = 200;

  explicit TTestHttpServer(THandler Handler) : FHandler(std::move(Handler)) {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 16) != 0)
      abort();
    socklen_t length = sizeof address;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
  }

  ~TTestHttpServer() {
    FStop = true;
    FAcceptThread.join();
    for (std::thread& t : FConnections) t.join();
    close(FListener);
  }

  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  // Requests for this target are left with their bodies unread, unanswered.
  std::string HangOnBodyOf = "(none)";

  int Port() const { return FPort; }
  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }
  std::vector<TRequest> Requests() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
  }
  // Bytes of replies that went out (a reader that stops reading holds them up).
  size_t BytesSent() const { return FBytesSent; }

 private:
  void AcceptLoop() {
    auto idleSince = std::chrono::steady_clock::now();
    int served = 0;
    while (!FStop && served < kMaxConnections) {
      const auto now = std::chrono::steady_clock::now();
      if (FOpen > 0) idleSince = now;
      if (now - idleSince > kLifetime) break;
      pollfd p{FListener, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++served;
      ++FOpen;
      FConnections.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
        --FOpen;
      });
    }
  }

  // Waits for the socket to be readable; false once stopping or after 10 s.
  bool WaitReadable(int fd) {
    for (int i = 0; i < 500 && !FStop; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve(int fd) {
    std::string data;
    char chunk[4096];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(fd)) return;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      data.append(chunk, static_cast<size_t>(n));
    }
    TRequest request;
    request.Head = data.substr(0, headEnd + 2);
    size_t lineEnd = data.find("\r\n");
    std::string line = data.substr(0, lineEnd);
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    request.Method = line.substr(0, s1);
    request.Target = line.substr(s1 + 1, s2 - s1 - 1);
    request.Version = line.substr(s2 + 1);
    for (size_t at = lineEnd + 2; at < headEnd + 2;) {
      size_t end = data.find("\r\n", at);
      std::string h = data.substr(at, end - at);
      size_t colon = h.find(':');
      std::string value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.Headers.emplace_back(h.substr(0, colon), value);
      at = end + 2;
    }
    if (request.Target == HangOnBodyOf) {
      // Never reads the body: the client's sending stalls.
      while (!FStop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    std::string lengthText = request.Header("Content-Length");
    size_t length = lengthText == "(none)" ? 0 : std::stoul(lengthText);
    request.Body = data.substr(headEnd + 4);
    while (request.Body.size() < length) {
      if (!WaitReadable(fd)) return;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      request.Body.append(chunk, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> guard(FLock);
      FRequests.push_back(request);
    }
    TReply reply = FHandler(request);
    size_t toSend = std::min(reply.CloseAfter, reply.Raw.size());
    for (size_t sent = 0; sent < toSend && !FStop;) {
      if (sent == reply.PauseAfter) {
        for (int waited = 0; waited < reply.PauseMs && !FStop; waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply.PauseAfter = std::string::npos;
      }
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const size_t upTo = sent < reply.PauseAfter ? std::min(toSend, reply.PauseAfter) : toSend;
      ssize_t n = send(fd, reply.Raw.data() + sent, upTo - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
      FBytesSent += static_cast<size_t>(n);
    }
    if (reply.Hang) {
      // Silent until the client goes away.
      while (WaitReadable(fd)) {
        if (recv(fd, chunk, sizeof chunk, 0) <= 0) return;
      }
    }
  }

  THandler FHandler;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FBytesSent{0};
  std::atomic<int> FOpen{0};  // connections being served
  std::thread FAcceptThread;
  std::vector<std::thread> FConnections;  // touched only by the accept thread until it is joined
  mutable std::mutex FLock;
  std::vector<TRequest> FRequests;
};

// A port on 127.0.0.1 with nothing listening: bound, then released.
inline int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace net_test
