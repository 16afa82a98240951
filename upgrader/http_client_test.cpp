#include "upgrader/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/test_http_server.h"
#include "platform/os/test_support.h"
#include "platform/rtl/memory_stream.h"
#include "upgrader/upgrader_test_support.h"
#include "upgrader/upgrader_utils.h"

using net_test::ClosedPort;
using net_test::MakeReply;
using net_test::TReply;
using net_test::TRequest;
using net_test::TTestHttpServer;

namespace {

std::string Body(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

std::string StreamText(TStream* s) {
  if (!s) return "(none)";
  auto* m = dynamic_cast<TMemoryStream*>(s);
  return m ? std::string(static_cast<const char*>(m->Memory()), static_cast<size_t>(m->GetSize())) : "(not memory)";
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One HTTP component with every outcome recorded as a line.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() : Http(nullptr) {
    Http.Proxy()->AccessType = atDirect;
    Http.OnDone = [this](TObject*, const std::string& type, Integer bytes, TStream* s) {
      Log.push_back("done " + type + " " + std::to_string(bytes));
      Received = StreamText(s);
      Finished = true;
    };
    Http.OnRequestFailed = [this](TObject*) { Log.push_back("failed"); };
    Http.OnConnectionLost = [this](TObject*, const std::string&, Integer length, Integer bytes, TStream*) {
      Log.push_back("lost " + std::to_string(length) + " " + std::to_string(bytes));
      Finished = true;
    };
    Http.OnNoResponse = [this](TObject*) {
      Log.push_back("no response");
      Finished = true;
    };
    Http.OnHTTPError = [this](TObject*, Integer status, TStream* s) {
      Log.push_back("error " + std::to_string(status));
      Received = StreamText(s);
      Finished = true;
    };
    Http.OnDeclined = [this](TObject*) {
      Log.push_back("declined");
      Finished = true;
    };
    Http.OnRequestAborted = [this](TObject*) { Log.push_back("aborted"); };
  }

  // Runs the request to its outcome (serving the main thread meanwhile).
  void Run() {
    Finished = false;
    ASSERT_TRUE(Http.Start());
    ASSERT_TRUE(upgrader_test::PumpUntil([&] { return Finished; })) << "no outcome";
    upgrader_test::PumpFor(std::chrono::milliseconds(50));
  }

  TauCustomHTTP Http;
  std::vector<std::string> Log;
  std::string Received;
  bool Finished = false;
};

TEST_F(HttpClientTest, OutcomesByAnswer) {
  struct Case {
    const char* Name;
    TReply Reply;
    std::vector<std::string> Log;
    std::string Received;
  } cases[] = {
      {"200 with length", MakeReply(200, "OK", "hello", {"Content-Type: text/plain"}),
       {"done text/plain 5"}, "hello"},
      {"200 without length", MakeReply(200, "OK", Body(10000), {}, false), {"done  10000"}, Body(10000)},
      {"404", MakeReply(404, "Not Found", "missing"), {"failed", "error 404"}, "missing"},
      {"206 is not a success", MakeReply(206, "Partial Content", "part"), {"failed", "error 206"}, "part"},
      {"cut short", [] {
         TReply r = MakeReply(200, "OK", Body(5000));
         r.CloseAfter = r.Raw.size() - 1000;
         return r;
       }(),
       {"failed", "lost 5000 4000"}, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestHttpServer server([&](const TRequest&) { return c.Reply; });
    Http.URL = server.Url("/file");
    Log.clear();
    Received.clear();
    Run();
    EXPECT_EQ(Log, c.Log);
    EXPECT_EQ(Received, c.Received);
  }
}

TEST_F(HttpClientTest, NoServerIsNoResponse) {
  Http.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/velto.info";
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"failed", "no response"}));
  EXPECT_EQ(Http.StatusCode(), -1);
}

TEST_F(HttpClientTest, RequestHeadersFollowTheSettings) {
  TTestHttpServer server([](const TRequest&) { return MakeReply(200, "OK", "x"); });
  Http.URL = server.Url("/soft/velto.info?lang=cs");
  Http.CachingAllowed = false;
  Http.Referer = "http://velto.cz/";
  Http.AddHeaders()->Add("X-Velto: 1");
  Http.Range()->StartRange = 100;
  Run();
  ASSERT_EQ(server.Requests().size(), 1u);
  const TRequest r = server.Requests()[0];
  EXPECT_EQ(r.Method, "GET");
  EXPECT_EQ(r.Target, "/soft/velto.info?lang=cs");
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  EXPECT_EQ(r.Header("User-Agent"), Http.Agent);
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Referer"), "http://velto.cz/");
  EXPECT_EQ(r.Header("X-Velto"), "1");
  EXPECT_EQ(r.Header("Range"), "bytes=100-");

  Http.CachingAllowed = true;
  Http.Range()->EndRange = 199;
  Run();
  const TRequest r2 = server.Requests()[1];
  EXPECT_EQ(r2.Header("Pragma"), "(none)");
  EXPECT_EQ(r2.Header("Range"), "bytes=100-199");
}

TEST_F(HttpClientTest, PostSendsTheFormData) {
  TTestHttpServer server([](const TRequest& r) { return MakeReply(200, "OK", "got " + r.Body); });
  Http.URL = server.Url("/form");
  Http.PostData = "a=1&b=2";
  Run();
  const TRequest r = server.Requests()[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Received, "got a=1&b=2");
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
  TTestHttpServer server([&](const TRequest& r) {
    if (r.Target == "/old") return MakeReply(302, "Found", "", {"Location: /new"});
    return MakeReply(200, "OK", "moved here");
  });
  Http.URL = server.Url("/old");
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"done  10"}));
  EXPECT_EQ(Received, "moved here");
}

TEST_F(HttpClientTest, AuthenticationIsAskedForAndRetried) {
  // "jan:heslo" in Base64.
  TTestHttpServer server([](const TRequest& r) {
    if (r.Header("Authorization") == "Basic amFuOmhlc2xv") return MakeReply(200, "OK", "secret");
    return MakeReply(401, "Unauthorized", "who?", {"WWW-Authenticate: Basic realm=\"Velto update\""});
  });
  std::vector<std::string> realms;
  Http.OnAuthRequest = [&](TObject*, const std::string& realm, bool& tryAgain) {
    realms.push_back(realm);
    Http.HTTPUsername = "jan";
    Http.HTTPPassword = "heslo";
    tryAgain = true;
  };
  Http.URL = server.Url("/private/velto.exe");
  Run();
  EXPECT_EQ(realms, (std::vector<std::string>{"Velto update"}));
  EXPECT_EQ(Log, (std::vector<std::string>{"done  6"}));
  EXPECT_EQ(Received, "secret");

  // Declined: the 401 is the outcome.
  Http.HTTPUsername.clear();
  Http.HTTPPassword.clear();
  Http.OnAuthRequest = [&](TObject*, const std::string&, bool& tryAgain) { tryAgain = false; };
  Log.clear();
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"failed", "error 401"}));
}

TEST_F(HttpClientTest, CredentialsInTheUrlAreSent) {
  TTestHttpServer server([](const TRequest& r) {
    if (r.Header("Authorization") == "Basic amFuOmhlc2xv") return MakeReply(200, "OK", "ok");
    return MakeReply(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"x\""});
  });
  Http.URL = "http://jan:heslo@127.0.0.1:" + std::to_string(server.Port()) + "/f";
  Run();
  EXPECT_EQ(Received, "ok");
}

TEST_F(HttpClientTest, BodiesGoToTheOutputFileAlsoWithoutALength) {
  os_test::TScratchDir dir;
  const std::string body = Body(20000);
  TTestHttpServer server([&](const TRequest& r) { return MakeReply(200, "OK", body, {}, r.Target == "/sized"); });
  Http.OutputFileName = dir / "basket.abs.uTMP";
  std::ofstream(Http.OutputFileName) << "stale";
  for (const char* target : {"/sized", "/unsized"}) {
    SCOPED_TRACE(target);
    Http.URL = server.Url(target);
    Log.clear();
    Run();
    EXPECT_EQ(Log, (std::vector<std::string>{"done  20000"}));
    EXPECT_EQ(Received, "(none)");  // a file's stream is closed before the event
    EXPECT_EQ(ReadFile(Http.OutputFileName), body);
  }
}

TEST_F(HttpClientTest, FailedDownloadsLeaveNoFile) {
  os_test::TScratchDir dir;
  TTestHttpServer server([](const TRequest& r) {
    if (r.Target == "/missing") return MakeReply(404, "Not Found", "no");
    TReply reply = MakeReply(200, "OK", Body(9000));
    reply.CloseAfter = reply.Raw.size() / 2;
    return reply;
  });
  Http.OutputFileName = dir / "hokejvys.abs.uTMP";
  for (const char* target : {"/missing", "/cut"}) {
    SCOPED_TRACE(target);
    Http.URL = server.Url(target);
    Run();
    EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));
  }
}

TEST_F(HttpClientTest, ARangeAskedForIsAnsweredWith206) {
  const std::string body = Body(1000);
  TTestHttpServer server([&](const TRequest&) {
    return MakeReply(206, "Partial Content", body.substr(100, 100), {"Content-Range: bytes 100-199/1000"});
  });
  Http.URL = server.Url("/f");
  Http.Range()->StartRange = 100;
  Http.Range()->EndRange = 199;
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"done  100"}));
  EXPECT_EQ(Received, body.substr(100, 100));
}

// A download cut off mid-body is asked for again from where it broke off,
// when the server takes byte ranges and answers with exactly that rest;
// otherwise the connection is lost and no file is left.
TEST_F(HttpClientTest, ACutBodyIsResumedWhereTheServerTakesRanges) {
  os_test::TScratchDir dir;
  const std::string body = Body(50000);
  struct Case {
    const char* Name;
    bool AcceptRanges;
    int Cuts;               // how many answers are cut off (each after 7000 more bytes)
    const char* RangeReply;  // "206", "206 elsewhere" (another first byte), "200" (the range ignored)
    std::vector<std::string> Log;
    size_t Requests;
  } cases[] = {
      {"resumed twice", true, 2, "206", {"done  50000"}, 3},
      {"no ranges taken", false, 1, "206", {"failed", "lost 50000 7000"}, 1},
      {"range ignored", true, 1, "200", {"failed", "lost 50000 7000"}, 2},
      {"another range", true, 1, "206 elsewhere", {"failed", "lost 50000 7000"}, 2},
      {"cut every time", true, 100, "206", {"failed", "lost 50000 42000"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<int> served{0};
    TTestHttpServer server([&](const TRequest& r) {
      const int n = served++;
      const std::string range = r.Header("Range");
      size_t from = 0;
      std::vector<std::string> headers;
      if (c.AcceptRanges) headers.push_back("Accept-Ranges: bytes");
      TReply reply;
      if (range == "(none)" || std::string(c.RangeReply) == "200") {
        reply = MakeReply(200, "OK", body, headers);
      } else {
        from = std::stoul(range.substr(6));
        const size_t shown = std::string(c.RangeReply) == "206" ? from : from + 1;
        headers.push_back("Content-Range: bytes " + std::to_string(shown) + "-" + std::to_string(body.size() - 1) +
                          "/" + std::to_string(body.size()));
        reply = MakeReply(206, "Partial Content", body.substr(from), headers);
      }
      if (n < c.Cuts) reply.CloseAfter = reply.Raw.size() - (body.size() - from) + 7000;
      return reply;
    });
    Http.URL = server.Url("/vysledkyf.abs");
    Http.OutputFileName = dir / "vysledkyf.abs.uTMP";
    Log.clear();
    Run();
    EXPECT_EQ(Log, c.Log);
    ASSERT_EQ(server.Requests().size(), c.Requests);
    for (size_t i = 1; i < c.Requests; ++i)
      EXPECT_EQ(server.Requests()[i].Header("Range"), "bytes=" + std::to_string(7000 * i) + "-");
    if (c.Log.size() == 1)
      EXPECT_EQ(ReadFile(Http.OutputFileName), body);
    else
      EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));
  }
}

TEST_F(HttpClientTest, HeaderInfoCanDeclineTheBody) {
  os_test::TScratchDir dir;
  TTestHttpServer server([](const TRequest&) {
    return MakeReply(200, "OK", "body", {"Last-Modified: Sun, 20 Feb 2005 10:00:00 GMT", "Content-Language: cs"});
  });
  std::string language;
  TDateTime modified = 0;
  Integer length = -1;
  Http.OnHeaderInfo = [&](TObject*, const std::string& raw, const std::string&, const std::string& lang,
                          const std::string&, const std::string&, Integer len, TDateTime, TDateTime lastModified,
                          TDateTime, bool& cont) {
    EXPECT_EQ(raw.substr(0, 15), "HTTP/1.1 200 OK");
    language = lang;
    length = len;
    modified = lastModified;
    cont = false;
  };
  Http.OutputFileName = dir / "texty.abs.uTMP";
  Http.URL = server.Url("/texty.abs");
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"declined"}));
  EXPECT_EQ(language, "cs");
  EXPECT_EQ(length, 4);
  EXPECT_NEAR(modified, ParseHTTPDate("Sun, 20 Feb 2005 10:00:00 GMT"), 1e-9);
  EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));
}

TEST_F(HttpClientTest, ProgressComesPerChunkOnTheMainThread) {
  const std::string body = Body(10000);
  TTestHttpServer server([&](const TRequest&) { return MakeReply(200, "OK", body); });
  Http.SetTransferBufferSize(4096);
  std::vector<Integer> seen;
  Byte lastPercent = 0;
  Http.OnTransferProgress = [&](TObject*, const std::string&, Integer size, Integer bytes, Integer, Integer, Byte pct,
                                Single, TStream*) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(size, 10000);
    seen.push_back(bytes);
    lastPercent = pct;
  };
  Http.URL = server.Url("/f");
  Run();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 10000);
  EXPECT_EQ(lastPercent, 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], 4096);
  EXPECT_THROW(Http.SetTransferBufferSize(254), ERangeError);
}

TEST_F(HttpClientTest, ReceiveTimeoutEndsAStalledBody) {
  TTestHttpServer server([](const TRequest&) {
    TReply r = MakeReply(200, "OK", Body(3000));
    r.CloseAfter = r.Raw.size() - 1000;
    r.Hang = true;
    return r;
  });
  Http.Timeouts()->ReceiveTimeout = 300;
  Http.URL = server.Url("/slow");
  Run();
  EXPECT_EQ(Log, (std::vector<std::string>{"failed", "lost 3000 2000"}));
}

TEST_F(HttpClientTest, AbortStopsAHangingDownloadAndRemovesTheFile) {
  os_test::TScratchDir dir;
  TTestHttpServer server([](const TRequest&) {
    TReply r = MakeReply(200, "OK", Body(100000));
    r.CloseAfter = 50000;
    r.Hang = true;
    return r;
  });
  Http.OutputFileName = dir / "velto1.exe.uTMP";
  Http.URL = server.Url("/velto1.exe");
  bool progressed = false;
  Http.OnTransferProgress = [&](TObject*, const std::string&, Integer, Integer, Integer, Integer, Byte, Single,
                                TStream*) { progressed = true; };
  ASSERT_TRUE(Http.Start());
  EXPECT_FALSE(Http.Start());  // one request at a time
  ASSERT_TRUE(upgrader_test::PumpUntil([&] { return progressed; }));
  Http.Abort();
  EXPECT_FALSE(Http.Busy());
  upgrader_test::PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(Log, (std::vector<std::string>{"aborted"}));
  EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));
  // The component is usable again.
  Http.OnTransferProgress = nullptr;
  Http.OutputFileName.clear();
  TTestHttpServer second([](const TRequest&) { return MakeReply(200, "OK", "again"); });
  Http.URL = second.Url("/x");
  Log.clear();
  Run();
  EXPECT_EQ(Received, "again");
}

TEST_F(HttpClientTest, AbortFromInsideAnEventStopsTheRequest) {
  os_test::TScratchDir dir;
  TTestHttpServer server([](const TRequest& r) {
    if (r.Target == "/private") return MakeReply(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"x\""});
    return MakeReply(200, "OK", Body(50000));
  });
  Http.OutputFileName = dir / "data.uTMP";
  Http.SetTransferBufferSize(1000);
  Http.OnTransferProgress = [&](TObject*, const std::string&, Integer, Integer, Integer, Integer, Byte, Single,
                                TStream*) { Http.Abort(); };
  Http.URL = server.Url("/big");
  ASSERT_TRUE(Http.Start());
  upgrader_test::PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Log, (std::vector<std::string>{"aborted"}));
  EXPECT_FALSE(Http.Busy());
  EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));

  // Stopped from the password request: the run makes no file afterwards
  // (tried a few times, as the worker races on once the event returns).
  Http.OnTransferProgress = nullptr;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Log.clear();
    Http.OnAuthRequest = [&](TObject*, const std::string&, bool& tryAgain) {
      Http.Abort();
      tryAgain = round % 2 == 0;  // written after the abort: the worker's variable is still there
    };
    Http.URL = server.Url("/private");
    ASSERT_TRUE(Http.Start());
    upgrader_test::PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(Log, (std::vector<std::string>{"aborted"}));
    EXPECT_EQ(server.Requests().size(), 2u + round);
    EXPECT_FALSE(std::filesystem::exists(Http.OutputFileName));
  }
}

TEST_F(HttpClientTest, TheDoneHandlerMayStartTheNextRequest) {
  TTestHttpServer server([](const TRequest& r) { return MakeReply(200, "OK", r.Target); });
  std::vector<std::string> bodies;
  int left = 3;
  Http.OnDone = [&](TObject*, const std::string&, Integer, TStream* s) {
    bodies.push_back(StreamText(s));
    if (--left > 0) {
      Http.URL = server.Url("/f" + std::to_string(left));
      EXPECT_TRUE(Http.Start());
    } else {
      Finished = true;
    }
  };
  Http.URL = server.Url("/f3");
  Run();
  EXPECT_EQ(bodies, (std::vector<std::string>{"/f3", "/f2", "/f1"}));
}

TEST(HttpLoginInfo, RoundTripAndLimits) {
  struct Case {
    std::string User, Password, UserBack, PasswordBack;
  } cases[] = {
      {"jan", "heslo", "jan", "heslo"},
      {"", "", "", ""},
      {"", "pw", "", "pw"},
      // The count is one byte: the password gives way.
      {std::string(200, 'u'), std::string(100, 'p'), std::string(200, 'u'), std::string(54, 'p')},
      {std::string(300, 'u'), "p", std::string(254, 'u'), ""},
  };
  for (const Case& c : cases) {
    std::string block = TauLoginComponent::EncodeLoginInfo(c.User, c.Password);
    ASSERT_LE(block.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(block[0]), block.size() - 1);
    std::string user, password;
    TauLoginComponent::DecodeLoginInfo(block, user, password);
    EXPECT_EQ(user, c.UserBack);
    EXPECT_EQ(password, c.PasswordBack);
  }
  // Scrambled, not plain.
  EXPECT_EQ(TauLoginComponent::EncodeLoginInfo("jan", "heslo").find("heslo"), std::string::npos);
  std::string user, password;
  EXPECT_THROW(TauLoginComponent::DecodeLoginInfo("", user, password), EReadError);
  EXPECT_THROW(TauLoginComponent::DecodeLoginInfo(std::string("\x05\x01", 2), user, password), EReadError);
}

TEST(HttpProxy, ServerAndBypassAreStoredOnlyWithAProxy) {
  TauHTTPProxy proxy;
  PPropInfo server = nullptr;
  for (const auto& p : TauHTTPProxy::StaticClass()->Props)
    if (p->Name == "ProxyServer") server = p.get();
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(server->IsStored(&proxy));
  proxy.AccessType = atUseProxy;
  EXPECT_TRUE(server->IsStored(&proxy));
  EXPECT_EQ(proxy.ProxyBypass, "127.0.0.1;");
}

}  // namespace
