#pragma once
// Test support for the upgrader: serving the main thread's queue, and an
// update server on 127.0.0.1 that answers each path with the reply set for
// it (404 for the others) and keeps the requests it saw.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/test_http_server.h"
#include "upgrader/event_thread.h"

namespace upgrader_test {

// The queue's bounds are real time, never a count of rounds: a round waits
// 10 ms on the queue alone, but once the windows are in use the pump is
// theirs, and a round of it returns at once on the headless display, whose
// clock does not wait.

// Serves the queue until Done() holds or Limit has passed; says Done().
template <class F>
bool PumpUntil(F Done, std::chrono::milliseconds Limit = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  while (!Done() && std::chrono::steady_clock::now() < until) upgrader::PumpMessages();
  return Done();
}

// Serves the queue for Span, for work that should (not) arrive meanwhile.
inline void PumpFor(std::chrono::milliseconds Span) {
  PumpUntil([] { return false; }, Span);
}

class TFileServer {
 public:
  void Serve(const std::string& Path, net_test::TReply Reply) {
    std::lock_guard<std::mutex> guard(FLock);
    FFiles[Path] = std::move(Reply);
  }
  void Serve(const std::string& Path, const std::string& Body, const std::vector<std::string>& Headers = {}) {
    Serve(Path, net_test::MakeReply(200, "OK", Body, Headers));
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FFiles.clear();
  }
  std::string Url(const std::string& Path) const { return Http.Url(Path); }
  // Text with each "$" replaced by the server's address.
  std::string Info(const std::string& Text) const {
    std::string text = Text;
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, Url(""));
    return text;
  }
  std::vector<net_test::TRequest> Requests() const { return Http.Requests(); }
  std::vector<std::string> Targets() const {
    std::vector<std::string> t;
    for (const net_test::TRequest& r : Http.Requests()) t.push_back(r.Target);
    return t;
  }

 private:
  std::mutex FLock;
  std::map<std::string, net_test::TReply> FFiles;

 public:
  net_test::TTestHttpServer Http{[this](const net_test::TRequest& r) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FFiles.find(r.Target);
    return it == FFiles.end() ? net_test::MakeReply(404, "Not Found", "none") : it->second;
  }};
};

}  // namespace upgrader_test
