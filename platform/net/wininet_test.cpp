/*
 * Exercises the WinINet-style calls end to end against an HTTP server running inside the test
 * process. A test hands the server a handler that turns a request into a raw reply, opens session,
 * connection and request handles (often through TClient), sends, then checks status, headers and
 * body, and in many cases the requests the server recorded. Failing calls are judged by
 * GetLastError, which has to be read before another call of the library can overwrite it. Status
 * callbacks write to one global list under a lock, and tests that look at the list drain it first
 * so that leftovers don't count.
 */
#include "platform/net/wininet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/test_http_server.h"

using net_test::ClosedPort;
using net_test::MakeReply;
using net_test::TReply;
using net_test::TRequest;
using net_test::TTestHttpServer;

namespace {

const char* const kAgent = "VeltoTest/1.0";

// Makes repeatable pseudo-random bytes with a 32-bit xorshift. The start value is fixed, so two
// calls with one size give equal strings and a shorter pattern is a prefix of a longer one. The
// state must not start at 0, because xorshift would then stay at 0. The bytes can include NUL, so
// bodies are compared as sized strings and not as C strings.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// The three handles of one request, closed in the order the upgrader closes them.
struct TClient {
  // A null handle means there is nothing to close. A test that closes one of these itself must set
  // the field to null, or the destructor closes it a second time.
  HINTERNET Session = nullptr, Connection = nullptr, Request = nullptr;

  // Context goes to the connection and the request but not to the session, so the session has none
  // to report with. The checks are EXPECT and not ASSERT because a fatal assertion returns from
  // its function with a void result, which googletest does not support in constructors.
  TClient(int Port, const char* Verb, const char* Object, DWORD Flags = 0, DWORD_PTR Context = 0,
          DWORD Access = INTERNET_OPEN_TYPE_DIRECT, const char* Proxy = nullptr, const char* Bypass = nullptr,
          const char* User = nullptr, const char* Password = nullptr) {
    Session = InternetOpenA(kAgent, Access, Proxy, Bypass, 0);
    EXPECT_NE(Session, nullptr);
    Connection = InternetConnectA(Session, "127.0.0.1", static_cast<INTERNET_PORT>(Port), User, Password,
                                  INTERNET_SERVICE_HTTP, 0, Context);
    EXPECT_NE(Connection, nullptr);
    // The list ends at the null entry. The one string holds both types, so it goes out as a single
    // Accept header with the comma inside.
    LPCSTR accept[] = {"text/html, */*", nullptr};
    Request = HttpOpenRequestA(Connection, Verb, Object, nullptr, nullptr, accept, Flags, Context);
    EXPECT_NE(Request, nullptr);
  }
  // Children go before their parents. Closing the session first would close the other two with it,
  // and the later calls would then fail with ERROR_INVALID_HANDLE.
  ~TClient() {
    if (Request) InternetCloseHandle(Request);
    if (Connection) InternetCloseHandle(Connection);
    if (Session) InternetCloseHandle(Session);
  }
  // A copy would hold the same three handles, and both destructors would close them.
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  // Sends with no extra headers and no body. It can be called again on the same handle, which the
  // authentication and cookie tests rely on; each send replaces the answer that Status and ReadAll
  // see.
  bool Send() { return HttpSendRequestA(Request, nullptr, 0, nullptr, 0) != 0; }

  // Only for options whose value is a DWORD; the text options need their own length and are set
  // directly. A failed ASSERT leaves just this method, so the calling test carries on.
  void SetOption(DWORD Option, DWORD Value) {
    ASSERT_TRUE(InternetSetOptionA(Request, Option, &Value, sizeof Value));
  }

  // Gives nullopt for a failure of whatever kind, and the caller tells them apart with
  // GetLastError straight afterwards. On success the length leaves out the closing NUL, so the
  // string holds the value alone. HTTP_QUERY_CUSTOM can't go through here: it takes the header's
  // name from the buffer, which is uninitialised at this point.
  std::optional<std::string> Query(DWORD Level, DWORD* Index = nullptr) {
    char buffer[4096];
    DWORD length = sizeof buffer;
    if (!HttpQueryInfoA(Request, Level, buffer, &length, Index)) return std::nullopt;
    return std::string(buffer, length);
  }

  // The number flag makes the call store a DWORD instead of digits, so the buffer is the variable
  // itself. A result of -1 means the query failed, for instance because no answer has arrived yet.
  int Status() {
    DWORD code = 0, length = sizeof code;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length, nullptr))
      return -1;
    return static_cast<int>(code);
  }

  // Reads until InternetReadFile fails or gives 0 bytes; *Error gets the
  // failure's number, or 0 when the body ended.
  std::string ReadAll(DWORD Chunk, std::vector<DWORD>* Sizes = nullptr, DWORD* Error = nullptr) {
    std::string body;
    std::vector<char> buffer(Chunk);
    if (Error) *Error = 0;
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(Request, buffer.data(), Chunk, &got)) {
        if (Error) *Error = GetLastError();
        break;
      }
      if (got == 0) break;
      // Holds the non-empty reads in order. The final read of 0 bytes has already left the loop,
      // so sizes.back() is the last piece of the body.
      if (Sizes) Sizes->push_back(got);
      body.append(buffer.data(), got);
    }
    return body;
  }
};

// Status notifications land here (the callback is a plain function).
struct TNotification {
  // Kept as a bare value for comparison; the handle may already be closed by the time a test looks
  // at it.
  HINTERNET Handle;
  DWORD_PTR Context;
  DWORD Status;
  // Filled for redirect and connected-to-server notices, empty for the rest.
  std::string Text;
};
// Guards gNotifications, which the callback appends to and TakeNotifications empties.
std::mutex gNotifyLock;
std::vector<TNotification> gNotifications;

// Copies the text, because the pointer belongs to the caller of the callback. Only the two
// statuses tested here are read as characters; others can carry data that isn't text. The given
// length is used as it is, so a NUL counted in it stays in Text.
void RecordStatus(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus, LPVOID lpvStatusInformation,
                  DWORD dwStatusInformationLength) {
  std::string text;
  if ((dwInternetStatus == INTERNET_STATUS_REDIRECT || dwInternetStatus == INTERNET_STATUS_CONNECTED_TO_SERVER) &&
      lpvStatusInformation != nullptr && dwStatusInformationLength > 0)
    text.assign(static_cast<const char*>(lpvStatusInformation), dwStatusInformationLength);
  std::lock_guard<std::mutex> guard(gNotifyLock);
  gNotifications.push_back({hInternet, dwContext, dwInternetStatus, text});
}

// Hands over the list and leaves it empty: a vector that has been move-constructed from is
// guaranteed to be empty. The result is built before the guard is released, so no notice can slip
// in between.
std::vector<TNotification> TakeNotifications() {
  std::lock_guard<std::mutex> guard(gNotifyLock);
  return std::move(gNotifications);
}

}  // namespace

// --- reading bodies -----------------------------------------------------------

TEST(WinInetRead, LargeBodyComesWholeThroughASmallTransferBuffer) {
  // Larger than the transfer's own buffer, so the transfer pauses and resumes many times.
  const std::string body = Pattern(300000);
  // The handler refers to body instead of copying it. The server is declared after body and so is
  // destroyed first, which keeps the reference valid for as long as requests can arrive; the other
  // tests depend on the same order.
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", body, {"Content-Type: application/octet-stream"}); });
  TClient client(server.Port(), "GET", "/files/velto.abs");
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 200);
  std::vector<DWORD> sizes;
  DWORD error = 0;
  // 255 does not divide 300000: 1176 full reads cover 299880 bytes and a last one brings 120.
  // Reads therefore straddle the borders of the transfer's own buffer.
  std::string got = client.ReadAll(255, &sizes, &error);
  EXPECT_EQ(error, 0u);
  ASSERT_EQ(got.size(), body.size());
  EXPECT_TRUE(got == body);
  // Every read fills the buffer but the last.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 255u) << i;
  // Here 300000 % 255 = 120. The check needs a size that is not a multiple of 255, since the
  // remainder would then be 0 while the last read would be 255.
  EXPECT_EQ(sizes.back(), body.size() % 255);

  std::vector<TRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "GET");
  EXPECT_EQ(seen[0].Target, "/files/velto.abs");
  EXPECT_EQ(seen[0].Version, "HTTP/1.1");
  // The port is part of Host because it isn't the HTTP default of 80.
  EXPECT_EQ(seen[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(seen[0].Header("User-Agent"), kAgent);
  EXPECT_EQ(seen[0].Header("Accept"), "text/html, */*");
  EXPECT_EQ(seen[0].Count("Accept"), 1);
  // Header gives the text "(none)" for a header the request did not have.
  EXPECT_EQ(seen[0].Header("Pragma"), "(none)");
  EXPECT_EQ(seen[0].Header("Expect"), "(none)");
}

TEST(WinInetRead, ReaderThatStopsReadingHoldsTheTransferBack) {
  // 8 MiB. The size has to stay well above what the socket buffers can take, or the whole body
  // could leave the server even though nobody reads it.
  const std::string body = Pattern(8 << 20);
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", body); });
  TClient client(server.Port(), "GET", "/big");
  ASSERT_TRUE(client.Send());
  char buffer[4096];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, sizeof buffer);
  // Nothing drives the transfer between calls, so the body is not drawn into
  // memory: what went out is bounded by the socket buffers and our own.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The pause before this gives the server time to push out as much as the sockets accept. Without
  // it the count could be low just because sending had barely begun.
  EXPECT_LT(server.BytesSent(), body.size());
}

TEST(WinInetRead, AnswerWithoutLengthIsReadToItsEnd) {
  const std::string body = Pattern(70000);
  TTestHttpServer server([&](const TRequest&) {
    // Chunked, in pieces of 1000 bytes.
    std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // 70000 bytes make 70 pieces, each led by its size in hex; 1000 is written as "3e8".
    for (size_t at = 0; at < body.size(); at += 1000) {
      std::string piece = body.substr(at, 1000);
      char size[16];
      snprintf(size, sizeof size, "%zx\r\n", piece.size());
      raw += size + piece + "\r\n";
    }
    // The chunk of size 0 marks the end of the body, which is how a reader finds the end without a
    // Content-Length.
    raw += "0\r\n\r\n";
    return TReply{raw};
  });
  TClient client(server.Port(), "GET", "/chunked");
  ASSERT_TRUE(client.Send());
  // The length isn't worked out from the chunks; a caller that shows progress has to cope with not
  // knowing it.
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LENGTH), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  EXPECT_TRUE(client.ReadAll(4096) == body);
}

TEST(WinInetRead, EmptyBodiesAndHead) {
  TTestHttpServer server([&](const TRequest& r) {
    if (r.Method == "HEAD") {
      TReply reply;
      // The length describes what a GET would return. No body follows it, and a reader that waited
      // for those 1234 bytes would never get them.
      reply.Raw = "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nConnection: close\r\n\r\n";
      return reply;
    }
    return MakeReply(204, "No Content", "", {}, false);
  });
  {
    TClient client(server.Port(), "GET", "/empty");
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 204);
    // The very first read succeeds with 0 bytes, so ReadAll ends at once with an empty string.
    EXPECT_EQ(client.ReadAll(100), "");
  }
  {
    TClient client(server.Port(), "HEAD", "/info");
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LENGTH), "1234");
    EXPECT_EQ(client.ReadAll(100), "");
  }
}

TEST(WinInetRead, ServerClosingMidBodyEndsTheLoopShort) {
  TTestHttpServer server([&](const TRequest&) {
    TReply reply = MakeReply(200, "OK", Pattern(10000));
    // The cut is counted over the whole raw reply, headers included. Subtracting 6000 from its
    // size leaves the headers plus 10000 - 6000 = 4000 bytes of body, however long the headers
    // are.
    reply.CloseAfter = reply.Raw.size() - 6000;  // 4000 body bytes go out
    return reply;
  });
  TClient client(server.Port(), "GET", "/update.exe");
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 200);
  // The announced length is the only sign of the loss: 10000 promised against 4000 received. A
  // caller that saves a download has to compare the two, since the read loop reports no error.
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LENGTH), "10000");
  // Starts at a value ReadAll never stores by itself, so the 0 checked below is known to have been
  // written by it.
  DWORD error = 99;
  std::string got = client.ReadAll(4096, nullptr, &error);
  EXPECT_EQ(error, 0u);  // the loop ends on 0 bytes, as at a normal end
  EXPECT_EQ(got.size(), 4000u);
  EXPECT_TRUE(got == Pattern(10000).substr(0, 4000));
}

// --- statuses and headers -------------------------------------------------------

TEST(WinInetQuery, StatusAndHeadersOfTheResponse) {
  // The order matters, as the raw header text is rebuilt from this list further down. The repeated
  // X-Mirror serves the lookups by index.
  const std::vector<std::string> headers = {
      "Content-Type: text/plain; charset=windows-1250", "Content-Language: cs",
      "Date: Sun, 06 Nov 1994 08:49:37 GMT", "Last-Modified: Sat, 19 Feb 2005 10:00:00 GMT",
      "X-Mirror: first", "X-Mirror: second"};
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "Fine Thanks", "#version=2.0", headers); });
  TClient client(server.Port(), "GET", "/velto.info");
  ASSERT_TRUE(client.Send());

  EXPECT_EQ(client.Query(HTTP_QUERY_STATUS_CODE), "200");
  EXPECT_EQ(client.Status(), 200);
  EXPECT_EQ(client.Query(HTTP_QUERY_STATUS_TEXT), "Fine Thanks");
  EXPECT_EQ(client.Query(HTTP_QUERY_VERSION), "HTTP/1.1");
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_TYPE), "text/plain; charset=windows-1250");
  // "#version=2.0" is 12 characters long.
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LENGTH), "12");
  DWORD length = 0, size = sizeof length;
  ASSERT_TRUE(HttpQueryInfoA(client.Request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr));
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LANGUAGE), "cs");
  EXPECT_EQ(client.Query(HTTP_QUERY_DATE), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(client.Query(HTTP_QUERY_LAST_MODIFIED), "Sat, 19 Feb 2005 10:00:00 GMT");

  // The expected text is the status line, the test's headers in their order, then the two that
  // MakeReply puts after them, closed by the empty line.
  std::string raw = "HTTP/1.1 200 Fine Thanks\r\n";
  for (const std::string& h : headers) raw += h + "\r\n";
  raw += "Content-Length: 12\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(client.Query(HTTP_QUERY_RAW_HEADERS_CRLF), raw);

  // Absent headers.
  for (DWORD level : {HTTP_QUERY_EXPIRES, HTTP_QUERY_LOCATION, HTTP_QUERY_CONTENT_ENCODING, HTTP_QUERY_WWW_AUTHENTICATE}) {
    // A missing header is a failure with its own error, not an empty value, and so gives nullopt
    // here.
    EXPECT_EQ(client.Query(level), std::nullopt) << level;
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  }

  // Repeated headers by index; a custom name travels in the buffer.
  DWORD index = 0;
  char buffer[64];
  std::strcpy(buffer, "x-mirror");
  // The size works both ways: it goes in as the room in the buffer and comes back as the length of
  // the value. It has to be set again before each call, or "first" would leave only 5 bytes for
  // the next one.
  size = sizeof buffer;
  ASSERT_TRUE(HttpQueryInfoA(client.Request, HTTP_QUERY_CUSTOM, buffer, &size, &index));
  EXPECT_EQ(std::string(buffer, size), "first");
  // The index comes back pointing at the next match: 0 finds "first" and becomes 1, and 1 finds
  // "second". The third call then finds nothing and fails, which is how a loop over repeated
  // headers ends.
  EXPECT_EQ(index, 1u);
  // The previous call replaced the name with the value, so the name must be written again. The
  // different case of the letters shows that names are matched without regard to it.
  std::strcpy(buffer, "X-Mirror");
  size = sizeof buffer;
  ASSERT_TRUE(HttpQueryInfoA(client.Request, HTTP_QUERY_CUSTOM, buffer, &size, &index));
  EXPECT_EQ(std::string(buffer, size), "second");
  std::strcpy(buffer, "X-Mirror");
  size = sizeof buffer;
  EXPECT_FALSE(HttpQueryInfoA(client.Request, HTTP_QUERY_CUSTOM, buffer, &size, &index));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  // A buffer too small tells the size needed, the NUL included.
  size = 5;
  EXPECT_FALSE(HttpQueryInfoA(client.Request, HTTP_QUERY_CONTENT_TYPE, buffer, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The value has 32 characters, so 33 is asked for. On success the size leaves the NUL out, on
  // this failure it counts it, so the result can be used directly for an allocation.
  EXPECT_EQ(size, std::strlen("text/plain; charset=windows-1250") + 1);

  // NUL-separated raw headers.
  std::vector<char> block(1024);
  size = static_cast<DWORD>(block.size());
  ASSERT_TRUE(HttpQueryInfoA(client.Request, HTTP_QUERY_RAW_HEADERS, block.data(), &size, nullptr));
  // Building a string from the pointer stops at the first NUL, so it gives just the status line.
  // The next entry starts one character after that NUL.
  EXPECT_EQ(std::string(block.data()), "HTTP/1.1 200 Fine Thanks");
  EXPECT_EQ(std::string(block.data() + std::strlen(block.data()) + 1), headers[0]);

  // The body is still whole after all those queries; asking for headers takes nothing from it.
  EXPECT_EQ(client.ReadAll(4096), "#version=2.0");
}

TEST(WinInetQuery, ErrorStatusesAreAnswersWithBodies) {
  TTestHttpServer server([&](const TRequest& r) {
    if (r.Target == "/gone") return MakeReply(404, "Not Found", "no such file", {"Content-Type: text/html"});
    return MakeReply(500, "Internal Server Error", "boom");
  });
  {
    TClient client(server.Port(), "GET", "/gone");
    // A true result says that an answer came, not that it was a good one. Callers have to look at
    // the status to tell a file from an error page.
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 404);
    EXPECT_EQ(client.Query(HTTP_QUERY_STATUS_TEXT), "Not Found");
    EXPECT_EQ(client.ReadAll(4096), "no such file");
  }
  {
    TClient client(server.Port(), "GET", "/fail");
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 500);
    EXPECT_EQ(client.ReadAll(4096), "boom");
  }
}

TEST(WinInetQuery, RangeRequestGetsTheRest) {
  const std::string file = Pattern(5000);
  TTestHttpServer server([&](const TRequest& r) {
    // The client writes the name as RANGE, so this lookup has to ignore case for the 206 to be
    // given.
    std::string range = r.Header("Range");
    if (range.rfind("bytes=", 0) != 0) return MakeReply(200, "OK", file);
    // stoul stops at the first character that isn't a digit, so "1200-" gives 1200. The rest of
    // the file is then 5000 - 1200 = 3800 bytes.
    size_t start = std::stoul(range.substr(6));
    return MakeReply(206, "Partial Content", file.substr(start),
                     {"Content-Range: bytes " + std::to_string(start) + "-4999/5000"});
  });
  TClient client(server.Port(), "GET", "/velto1.exe");
  // Two headers in one string, split at CRLF.
  const char* header = "X-Client: upgrader\r\nRANGE: bytes=1200-\r\n";
  ASSERT_TRUE(HttpAddRequestHeadersA(client.Request, header, static_cast<DWORD>(std::strlen(header)), HTTP_ADDREQ_FLAG_ADD));
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 206);
  EXPECT_EQ(client.Query(HTTP_QUERY_CONTENT_LENGTH), "3800");
  EXPECT_TRUE(client.ReadAll(1000) == file.substr(1200));
  std::vector<TRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The name goes out in the spelling it was given. Searching with the line breaks on both sides
  // makes sure that a whole header line matches and not part of another.
  EXPECT_NE(seen[0].Head.find("\r\nRANGE: bytes=1200-\r\n"), std::string::npos) << seen[0].Head;
  EXPECT_EQ(seen[0].Header("X-Client"), "upgrader");
}

TEST(WinInetQuery, RequestHeaderModifiers) {
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", "ok"); });
  HINTERNET session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                          nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  // No accept types, a referrer, and caching turned off as the info request does.
  HINTERNET request = HttpOpenRequestA(connection, nullptr, "/a b/info?x=1", nullptr, "http://velto.example/",
                                       nullptr, 0x84000100, 0);
  ASSERT_NE(request, nullptr);
  // A length of -1 means the text runs to its NUL. The last header needs no CRLF.
  EXPECT_TRUE(HttpAddRequestHeadersA(request, "X-One: 1\r\nX-Two: 2", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  // Replacing puts 11 in the place of 1; the count of one X-One below shows that it was not added
  // beside it.
  EXPECT_TRUE(HttpAddRequestHeadersA(request, "X-One: 11", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE));
  // Replacing with an empty value removes the header, so X-Two never reaches the server.
  EXPECT_TRUE(HttpAddRequestHeadersA(request, "x-two:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE));
  // Adding only if new refuses a name that is already there and leaves its value at 11.
  EXPECT_FALSE(HttpAddRequestHeadersA(request, "X-One: 3", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
  EXPECT_FALSE(HttpAddRequestHeadersA(request, "no colon here", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Headers given to the send belong to that send alone, while those added to the handle stay: the
  // second request has X-One but no X-Once.
  ASSERT_TRUE(HttpSendRequestA(request, "X-Once: yes", static_cast<DWORD>(-1), nullptr, 0));
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));  // sent again: X-Once is gone
  // Closes the connection and the request along with the session, so they need no calls of their
  // own.
  EXPECT_TRUE(InternetCloseHandle(session));

  std::vector<TRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Target, "/a%20b/info?x=1");
  EXPECT_EQ(seen[0].Header("Accept"), "(none)");
  EXPECT_EQ(seen[0].Header("Referer"), "http://velto.example/");
  EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
  EXPECT_EQ(seen[0].Header("X-One"), "11");
  EXPECT_EQ(seen[0].Count("X-One"), 1);
  EXPECT_EQ(seen[0].Header("X-Two"), "(none)");
  EXPECT_EQ(seen[0].Header("X-Once"), "yes");
  EXPECT_EQ(seen[1].Header("X-Once"), "(none)");
  EXPECT_EQ(seen[1].Header("X-One"), "11");
}

// --- redirects, authentication, proxies ----------------------------------------------

TEST(WinInetRedirect, FollowedAndReportedToTheCallback) {
  TTestHttpServer server([&](const TRequest& r) {
    if (r.Target == "/old") return MakeReply(302, "Found", "moved", {"Location: /new/place"});
    if (r.Target == "/post") return MakeReply(303, "See Other", "", {"Location: /new/place"});
    return MakeReply(200, "OK", "arrived by " + r.Method);
  });
  // Drops whatever earlier tests left in the shared list.
  TakeNotifications();
  {
    TClient client(server.Port(), "GET", "/old", 0, /*Context*/ 7);
    // TClient has opened all its handles by now, so the callback is set separately on the two that
    // are to report.
    InternetSetStatusCallback(client.Connection, RecordStatus);
    InternetSetStatusCallback(client.Request, RecordStatus);
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 200);
    EXPECT_EQ(client.ReadAll(100), "arrived by GET");
  }
  // Taken after the block has ended, because the closing notices are sent by the client's
  // destructor.
  std::vector<TNotification> notes = TakeNotifications();
  std::vector<std::string> redirects;
  int closing = 0;
  for (const TNotification& n : notes) {
    EXPECT_EQ(n.Context, 7u);
    if (n.Status == INTERNET_STATUS_REDIRECT) redirects.push_back(n.Text);
    if (n.Status == INTERNET_STATUS_HANDLE_CLOSING) ++closing;
  }
  ASSERT_EQ(redirects.size(), 1u);
  // The server sent the relative "/new/place", and the callback gets it as a full URL.
  EXPECT_EQ(redirects[0], server.Url("/new/place") + std::string(1, '\0'));  // the length counts the NUL
  EXPECT_EQ(closing, 2);  // request and connection; the session's context is 0

  {
    // A request with context 0 reports nothing.
    TClient client(server.Port(), "GET", "/old", 0, 0);
    InternetSetStatusCallback(client.Request, RecordStatus);
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 200);
  }
  EXPECT_TRUE(TakeNotifications().empty());

  {
    // With this flag the 302 itself is the answer, and its Location and body can be read like
    // those of another reply.
    TClient client(server.Port(), "GET", "/old", INTERNET_FLAG_NO_AUTO_REDIRECT);
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.Status(), 302);
    EXPECT_EQ(client.Query(HTTP_QUERY_LOCATION), "/new/place");
    EXPECT_EQ(client.ReadAll(100), "moved");
  }
  {
    // A POST answered with 303 continues as a GET.
    TClient client(server.Port(), "POST", "/post");
    char data[] = "a=1";
    // Three bytes: the NUL of the array is not part of the body.
    ASSERT_TRUE(HttpSendRequestA(client.Request, nullptr, 0, data, 3));
    EXPECT_EQ(client.Status(), 200);
    EXPECT_EQ(client.ReadAll(100), "arrived by GET");
  }
}

TEST(WinInetRedirect, EndlessRedirectsFail) {
  // The target redirects to itself, so following can only end at a limit. The send then fails
  // instead of returning the last 302.
  TTestHttpServer server([&](const TRequest&) { return MakeReply(302, "Found", "", {"Location: /again"}); });
  TClient client(server.Port(), "GET", "/again");
  EXPECT_FALSE(client.Send());
  EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
}

TEST(WinInetAuth, ChallengeAnsweredWithCredentialsOnRetry) {
  const std::string good = "Basic dXBkYXRlOnMzY3JldA==";  // update:s3cret
  TTestHttpServer server([&](const TRequest& r) {
    if (r.Header("Authorization") == good) return MakeReply(200, "OK", "welcome");
    return MakeReply(401, "Unauthorized", "denied", {"WWW-Authenticate: Basic realm=\"Velto updates\""});
  });
  TClient client(server.Port(), "GET", "/private/velto.info");
  // The application's loop: send, see 401, set the credentials, send again.
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 401);
  EXPECT_EQ(client.Query(HTTP_QUERY_WWW_AUTHENTICATE), "Basic realm=\"Velto updates\"");
  // The length leaves out the NUL. The cast is there because the option parameter is not const, as
  // the same function type serves all options.
  EXPECT_TRUE(InternetSetOptionA(client.Request, INTERNET_OPTION_USERNAME, const_cast<char*>("update"), 6));
  EXPECT_TRUE(InternetSetOptionA(client.Request, INTERNET_OPTION_PASSWORD, const_cast<char*>("wrong"), 5));
  // The same request handle is sent again, now with the options set on it in between.
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 401);  // refused credentials end as the challenge
  EXPECT_EQ(client.ReadAll(100), "denied");
  EXPECT_TRUE(InternetSetOptionA(client.Request, INTERNET_OPTION_PASSWORD, const_cast<char*>("s3cret"), 6));
  ASSERT_TRUE(client.Send());
  EXPECT_EQ(client.Status(), 200);
  EXPECT_EQ(client.ReadAll(100), "welcome");
  std::vector<TRequest> seen = server.Requests();
  // A lower bound, since three sends make at least three requests. A send with credentials may go
  // out more than once, as the library can answer a challenge by itself.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().Header("Authorization"), "(none)");
  EXPECT_EQ(seen.back().Header("Authorization"), good);

  // Credentials given to InternetConnectA serve the same way.
  TClient direct(server.Port(), "GET", "/private/velto.info", 0, 0, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                 "update", "s3cret");
  // One send is enough here: the caller never sees the 401.
  ASSERT_TRUE(direct.Send());
  EXPECT_EQ(direct.Status(), 200);
}

TEST(WinInetProxy, ProxyAndBypassList) {
  // A proxied request names the full URL as its target, and the reply echoes it. Nothing listens
  // on the target's own port, so an answer can only have come through the proxy.
  TTestHttpServer proxy([&](const TRequest& r) { return MakeReply(200, "OK", "via proxy for " + r.Target); });
  const int target = ClosedPort();
  const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
  const std::string targetUrl = "http://127.0.0.1:" + std::to_string(target) + "/velto.info";
  {
    TClient client(target, "GET", "/velto.info", 0, 0, INTERNET_OPEN_TYPE_PROXY, proxyText.c_str(), "");
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.ReadAll(100), "via proxy for " + targetUrl);
  }
  {
    // The bypass list sends 127.0.0.1 straight to the (closed) port.
    TClient client(target, "GET", "/velto.info", 0, 0, INTERNET_OPEN_TYPE_PROXY, proxyText.c_str(), "127.0.0.1;");
    EXPECT_FALSE(client.Send());
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  }
  {
    // The preconfigured setting is the environment's.
    std::string saved[2];
    const char* names[2] = {"http_proxy", "no_proxy"};
    bool had[2];
    for (int i = 0; i < 2; ++i) {
      const char* v = getenv(names[i]);
      // Remembers whether the variable existed, because one that is set but empty must not be
      // restored as missing, nor the other way round.
      had[i] = v != nullptr;
      // Copied as a string, since the pointer from getenv may no longer be valid after setenv.
      if (v) saved[i] = v;
    }
    setenv("http_proxy", ("http://" + proxyText).c_str(), 1);
    unsetenv("no_proxy");
    TClient client(target, "GET", "/velto.info", 0, 0, INTERNET_OPEN_TYPE_PRECONFIG);
    // The result is kept and checked only after the environment has been put back. An ASSERT here
    // would leave the test at once and pass the changed variables on to later tests.
    bool sent = client.Send();
    for (int i = 0; i < 2; ++i) {
      if (had[i])
        setenv(names[i], saved[i].c_str(), 1);
      else
        unsetenv(names[i]);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(client.ReadAll(100), "via proxy for " + targetUrl);
  }
  // The first and the third client; the bypassed one never reached the proxy.
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

// --- posting -------------------------------------------------------------------------

TEST(WinInetPost, FormBodyGoesOutAsGiven) {
  TTestHttpServer server([&](const TRequest& r) { return MakeReply(200, "OK", r.Method + ":" + r.Body); });
  TClient client(server.Port(), "POST", "/form");
  const char* contentType = "Content-Type: application/x-www-form-urlencoded";
  // Ties the literal length passed below to the text, so a change to one without the other is
  // caught here.
  ASSERT_EQ(std::strlen(contentType), 47u);
  // Already percent-encoded. It must arrive unchanged, as encoding it again would turn each % into
  // %25.
  char body[] = "user=jan&note=%C5%99%C3%A1dek";
  ASSERT_TRUE(HttpSendRequestA(client.Request, contentType, 47, body, static_cast<DWORD>(std::strlen(body))));
  EXPECT_EQ(client.Status(), 200);
  EXPECT_EQ(client.ReadAll(100), std::string("POST:") + body);
  std::vector<TRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // libcurl adds a Content-Type of its own to a post that has none, so a count of 1 shows that the
  // given header takes its place.
  EXPECT_EQ(seen[0].Count("Content-Type"), 1);
  EXPECT_EQ(seen[0].Header("Content-Length"), std::to_string(std::strlen(body)));
  EXPECT_EQ(seen[0].Header("Expect"), "(none)");
}

TEST(WinInetPost, StreamedBodyThroughWriteCalls) {
  const std::string data = Pattern(200000);
  TTestHttpServer server([&](const TRequest& r) {
    // The handler compares the body itself, so the short reply tells both whether all bytes came
    // and whether they came in order.
    return MakeReply(200, "OK", std::to_string(r.Body.size()) + (r.Body == data ? " same" : " different"));
  });
  TClient client(server.Port(), "POST", "/upload");
  std::string headers = "Content-Type: application/octet-stream\r\n";
  INTERNET_BUFFERSA buffers;
  buffers.dwStructSize = 40;
  buffers.lpcszHeader = headers.c_str();
  buffers.dwHeadersLength = buffers.dwHeadersTotal = static_cast<DWORD>(headers.size());
  // The full size is announced before the first byte, and the writes that follow have to add up to
  // it.
  buffers.dwBufferTotal = static_cast<DWORD>(data.size());
  ASSERT_TRUE(HttpSendRequestExA(client.Request, &buffers, nullptr, HSR_INITIATE, 0));
  // Nothing to query before the request has ended.
  EXPECT_EQ(client.Status(), -1);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  size_t sent = 0;
  while (sent < data.size()) {
    DWORD written = 0;
    // 200000 bytes take 48 writes of 4096, which cover 196608, and a last one of 3392.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(4096, data.size() - sent));
    ASSERT_TRUE(InternetWriteFile(client.Request, data.data() + sent, chunk, &written));
    ASSERT_EQ(written, chunk);
    sent += written;
  }
  // Only after this call does the request have an answer; until then Status gives -1, as checked
  // above.
  ASSERT_TRUE(HttpEndRequestA(client.Request, nullptr, 0, 0));
  EXPECT_EQ(client.Status(), 200);
  EXPECT_EQ(client.ReadAll(100), "200000 same");
  EXPECT_EQ(server.Requests().at(0).Header("Content-Type"), "application/octet-stream");
}

TEST(WinInetPost, EndingBeforeTheAnnouncedBodyFails) {
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", ""); });
  TClient client(server.Port(), "POST", "/upload");
  INTERNET_BUFFERSA buffers;
  // Announces 100 bytes of which only 10 are written. The server would go on waiting for the other
  // 90, so ending has to fail instead of waiting for an answer.
  buffers.dwBufferTotal = 100;
  ASSERT_TRUE(HttpSendRequestExA(client.Request, &buffers, nullptr, HSR_INITIATE, 0));
  DWORD written = 0;
  ASSERT_TRUE(InternetWriteFile(client.Request, "0123456789", 10, &written));
  EXPECT_FALSE(HttpEndRequestA(client.Request, nullptr, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
}

// --- failures, time-outs, aborts -------------------------------------------------------------

TEST(WinInetFailure, RefusedConnectionGivesNoResponse) {
  TClient client(ClosedPort(), "GET", "/velto.info");
  EXPECT_FALSE(client.Send());
  // Checked before Status is called, because that call fails as well and replaces the error.
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(client.Status(), -1);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  char buffer[16];
  // Not 0 to begin with, so the check at the end shows that a failing read clears the count.
  DWORD got = 5;
  EXPECT_FALSE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  EXPECT_EQ(got, 0u);
}

TEST(WinInetFailure, GarbageAndSilenceBeforeTheStatusLine) {
  TTestHttpServer server([&](const TRequest& r) {
    TReply reply;
    // An answer without an HTTP status line is refused and not taken as a bare body.
    if (r.Target == "/garbage") reply.Raw = "this is not http\r\n\r\n";
    return reply;  // "/nothing": closed without a byte
  });
  {
    TClient client(server.Port(), "GET", "/garbage");
    // Both cases fail in the send, with the same error, so a caller can't tell garbage from an
    // early close.
    EXPECT_FALSE(client.Send());
    EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
  {
    TClient client(server.Port(), "GET", "/nothing");
    EXPECT_FALSE(client.Send());
    EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
}

TEST(WinInetFailure, OfflineSessionAnswersNothing) {
  // The flag on the session governs requests opened below it: the handles still open normally, and
  // only the send fails.
  HINTERNET session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_OFFLINE);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", 9, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  // The error differs from the one for a refused connection, so a caller can tell the two apart.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  InternetCloseHandle(session);
}

TEST(WinInetTimeout, ReceiveTimeOutWhileWaitingForHeadersOrBody) {
  TTestHttpServer server([&](const TRequest& r) {
    TReply reply;
    if (r.Target == "/slow-body") reply = MakeReply(200, "OK", Pattern(3000));
    reply.CloseAfter = r.Target == "/slow-body" ? reply.Raw.size() - 2000 : 0;  // 1000 body bytes, or nothing
    // Once the allowed bytes are out the connection stays open and silent. Closing it would end
    // the read instead of letting it time out.
    reply.Hang = true;
    return reply;
  });
  {
    TClient client(server.Port(), "GET", "/slow-headers");
    client.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 150);
    EXPECT_FALSE(client.Send());
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  }
  {
    TClient client(server.Port(), "GET", "/slow-body");
    client.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 150);
    // The send needs only the headers, so it succeeds although the body stalls later.
    ASSERT_TRUE(client.Send());
    char buffer[4096];
    DWORD got = 0;
    // What came is handed over; the wait for the rest then times out.
    ASSERT_TRUE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
    // Fewer than the 4096 asked for, although the body goes on. A short read is therefore no sign
    // of the end; only a successful read of 0 bytes is.
    EXPECT_EQ(got, 1000u);
    EXPECT_FALSE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    // A time-out also gives 0 bytes, so the return value has to be checked before the count is
    // taken for the end of the body.
    EXPECT_EQ(got, 0u);
  }
  {
    // A time-out set on the session reaches the requests opened under it.
    HINTERNET session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD ms = 150;
    // Set before the connection and the request are opened, so they start out with the value.
    ASSERT_TRUE(InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/slow-headers", nullptr, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    InternetCloseHandle(session);
  }
}

TEST(WinInetTimeout, SendTimeOutWhenTheServerStopsTakingTheBody) {
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", ""); });
  // The server stops taking in the body for this target, so the data piles up in the socket
  // buffers until a write has to wait.
  server.HangOnBodyOf = "/upload";
  TClient client(server.Port(), "POST", "/upload");
  client.SetOption(INTERNET_OPTION_SEND_TIMEOUT, 150);
  INTERNET_BUFFERSA buffers;
  // 256 MiB, which matches the 256 rounds of 1 MiB below.
  buffers.dwBufferTotal = 256u << 20;
  ASSERT_TRUE(HttpSendRequestExA(client.Request, &buffers, nullptr, HSR_INITIATE, 0));
  const std::string chunk(1 << 20, 'u');
  DWORD error = 0;
  // The first writes may well succeed, since the buffers still have room; the loop stops at the
  // first failure. If all 256 went through, error would still be 0 and the check below would fail.
  for (int i = 0; i < 256 && error == 0; ++i) {
    DWORD written = 0;
    if (!InternetWriteFile(client.Request, chunk.data(), static_cast<DWORD>(chunk.size()), &written))
      error = GetLastError();
  }
  EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);  // long before the socket buffers could take it all
}

TEST(WinInetTimeout, StalledBodyOfASkippedChallengeTimesOut) {
  // libcurl answers the challenge itself and skips its body, which never ends.
  TTestHttpServer server([&](const TRequest&) {
    // Kept alive, so libcurl reads the body away to reuse the connection.
    TReply reply;
    // Announces 100 bytes of body and supplies 50, so whoever skips the body waits for the rest.
    // There is no "Connection: close", which would let the connection be dropped instead.
    reply.Raw = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 100\r\n\r\n" +
                std::string(50, 'x');
    reply.Hang = true;
    return reply;
  });
  TClient client(server.Port(), "GET", "/private", 0, 0, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, "user", "pw");
  client.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 150);
  client.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
  // The time-out has to hold inside the send as well, since the caller has no read under way that
  // could notice the stall.
  EXPECT_FALSE(client.Send());
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
}

TEST(WinInetTimeout, OptionsAreChecked) {
  // Nothing is sent in this test, so the port doesn't matter.
  TClient client(ClosedPort(), "GET", "/");
  DWORD value = 1000;
  EXPECT_TRUE(InternetSetOptionA(client.Request, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value));
  EXPECT_TRUE(InternetSetOptionA(client.Request, INTERNET_OPTION_SEND_TIMEOUT, &value, sizeof value));
  // Two bytes are not a whole DWORD; the length is checked before the value is used.
  EXPECT_FALSE(InternetSetOptionA(client.Request, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, 2));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_OPTION_LENGTH);
  EXPECT_FALSE(InternetSetOptionA(client.Request, 9999, &value, sizeof value));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  // Credentials belong to a request or a connection, unlike the time-outs, which a session
  // accepts.
  EXPECT_FALSE(InternetSetOptionA(client.Session, INTERNET_OPTION_USERNAME, const_cast<char*>("x"), 1));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

TEST(WinInetAbort, ClosingTheHandleFromAnotherThreadEndsABlockedRead) {
  TTestHttpServer server([&](const TRequest&) {
    TReply reply = MakeReply(200, "OK", Pattern(5000));
    reply.CloseAfter = reply.Raw.size() - 4000;  // 1000 body bytes, then silence
    reply.Hang = true;
    return reply;
  });
  TClient client(server.Port(), "GET", "/stalled");
  // Twenty seconds against a close after a tenth of one, so a time-out can't be what ends the
  // read.
  client.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 20000);  // far beyond the cancel
  ASSERT_TRUE(client.Send());
  char buffer[1000];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
  // This takes everything the server sends, so the next read has nothing to return and must block.
  ASSERT_EQ(got, 1000u);
  // The thread gets its own copy of the handle value and never touches client, which the main
  // thread goes on using.
  HINTERNET request = client.Request;
  std::thread closer([request] {
    // Gives the main thread time to enter the read, so the close normally meets it while it is
    // blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(InternetCloseHandle(request));
  });
  BOOL ok = InternetReadFile(client.Request, buffer, sizeof buffer, &got);
  // Read at once, before joining or checking can make calls that change it.
  DWORD error = GetLastError();
  // Joined ahead of the checks, because destroying a std::thread that is still joinable ends the
  // program.
  closer.join();
  // The thread has closed this handle, so the destructor must not try again.
  client.Request = nullptr;
  EXPECT_FALSE(ok);
  // Cancelled while blocked; ERROR_INVALID_HANDLE only if the close came first.
  EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE) << error;
}

TEST(WinInetAbort, StoppingARunningDownloadAndClosingIsClean) {
  const std::string body = Pattern(4 << 20);
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", body); });
  for (int round = 0; round < 3; ++round) {
    TClient client(server.Port(), "GET", "/big");
    ASSERT_TRUE(client.Send());
    char buffer[4096];
    DWORD got = 0;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(InternetReadFile(client.Request, buffer, sizeof buffer, &got));
    // Ten reads of 4096 bytes leave the tenth block in the buffer, the one that starts at 9 * 4096
    // = 36864.
    EXPECT_TRUE(std::memcmp(buffer, body.data() + 9 * 4096, 4096) == 0);
  }  // the handles close with most of the body unread
}

// --- handles -------------------------------------------------------------------------

TEST(WinInetHandles, KindsValidityAndTreeClosing) {
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(InternetOpenA(kAgent, 2, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, "", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HINTERNET session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(InternetSetStatusCallback(session, RecordStatus), nullptr);
  // The setter returns the callback it replaces: null the first time, RecordStatus the second.
  EXPECT_EQ(InternetSetStatusCallback(session, RecordStatus), RecordStatus);
  EXPECT_EQ(InternetConnectA(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0), nullptr);
  // Only HTTP is served, and another service is refused when connecting and not later at the send.
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // Opening these handles contacts nobody, so port 80 needs no listener. The contexts 3 and 4 are
  // not 0, which is what lets both handles report their closing.
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 3);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 4);
  ASSERT_NE(request, nullptr);
  EXPECT_NE(session, connection);
  EXPECT_NE(connection, request);

  // Handles of the wrong kind.
  EXPECT_EQ(InternetConnectA(request, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  char buffer[4];
  DWORD got = 0;
  EXPECT_FALSE(InternetReadFile(connection, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

  // Closing the session closes what was opened under it, children first,
  // each reporting to the callback it inherited.
  TakeNotifications();
  EXPECT_TRUE(InternetCloseHandle(session));
  std::vector<TNotification> notes = TakeNotifications();
  // Two and not three, as the session has no context and stays silent.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Handle, request);
  EXPECT_EQ(notes[0].Status, INTERNET_STATUS_HANDLE_CLOSING);
  EXPECT_EQ(notes[1].Handle, connection);
  // The values stay invalid after the close, for the children as well, so a late call with an old
  // handle gets an error.
  for (HINTERNET h : {request, connection, session}) {
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Failure needs its own value here, because null is a proper result that means no callback was
  // set before.
  EXPECT_EQ(InternetSetStatusCallback(session, nullptr), INTERNET_INVALID_STATUS_CALLBACK);
}

TEST(WinInetCookies, KeptAcrossSendsUnlessTurnedOff) {
  TTestHttpServer server([&](const TRequest& r) {
    // The cookie comes with the redirect itself, so the page at /home shows whether it was taken
    // up on the way.
    if (r.Target == "/login") return MakeReply(302, "Found", "", {"Set-Cookie: session=42; Path=/", "Location: /home"});
    return MakeReply(200, "OK", "cookie " + r.Header("Cookie"));
  });
  {
    TClient client(server.Port(), "GET", "/login");
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.ReadAll(100), "cookie session=42");  // carried along the redirect
    ASSERT_TRUE(client.Send());
    EXPECT_EQ(client.ReadAll(100), "cookie session=42");  // and into the next send
  }
  {
    TClient client(server.Port(), "GET", "/login", INTERNET_FLAG_NO_COOKIES);
    ASSERT_TRUE(client.Send());
    // With the flag the cookie is not even carried to the redirect's target.
    EXPECT_EQ(client.ReadAll(100), "cookie (none)");
  }
}
