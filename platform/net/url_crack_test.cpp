#include "platform/net/url_crack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/net/wininet.h"

namespace {

struct TCrackCase {
  const char* Url;
  DWORD Flags;
  const char* Scheme;
  INTERNET_SCHEME Kind;
  const char* Host;
  INTERNET_PORT Port;
  const char* User;
  const char* Password;
  const char* Path;
  const char* Extra;
};

}  // namespace

TEST(InternetCrackUrl, CaseTable) {
  const TCrackCase cases[] = {
      {"http://www.velto.cz/update/velto.info", ICU_ESCAPE, "http", INTERNET_SCHEME_HTTP, "www.velto.cz", 80, "", "",
       "/update/velto.info", ""},
      {"https://secure.velto.cz/a?b=1&c=2#top", ICU_ESCAPE, "https", INTERNET_SCHEME_HTTPS, "secure.velto.cz", 443,
       "", "", "/a", "?b=1&c=2#top"},
      {"HTTPS://Host.CZ:8443", ICU_ESCAPE, "HTTPS", INTERNET_SCHEME_HTTPS, "Host.CZ", 8443, "", "", "", ""},
      {"http://jan:tajne@127.0.0.1:8080/files/", ICU_ESCAPE, "http", INTERNET_SCHEME_HTTP, "127.0.0.1", 8080, "jan",
       "tajne", "/files/", ""},
      {"http://anon@host/x", 0, "http", INTERNET_SCHEME_HTTP, "host", 80, "anon", "", "/x", ""},
      {"http://host?only=query", 0, "http", INTERNET_SCHEME_HTTP, "host", 80, "", "", "", "?only=query"},
      {"http://host:/x", 0, "http", INTERNET_SCHEME_HTTP, "host", 80, "", "", "/x", ""},
      {"http://[::1]:8080/v6", 0, "http", INTERNET_SCHEME_HTTP, "::1", 8080, "", "", "/v6", ""},
      {"ftp://files.velto.cz/pub", 0, "ftp", INTERNET_SCHEME_FTP, "files.velto.cz", 21, "", "", "/pub", ""},
      {"gopher://g.example/1", 0, "gopher", INTERNET_SCHEME_GOPHER, "g.example", 70, "", "", "/1", ""},
      {"mailto:podpora@velto.cz", 0, "mailto", INTERNET_SCHEME_MAILTO, "", 0, "", "", "podpora@velto.cz", ""},
      {"x-custom://h:5/p", 0, "x-custom", INTERNET_SCHEME_UNKNOWN, "h", 5, "", "", "/p", ""},
      // Escaping: blanks and bytes from 0x80 up are encoded, %xx kept, a lone % encoded.
      {"http://h/my file\xE1.zip?q=a b", ICU_ESCAPE, "http", INTERNET_SCHEME_HTTP, "h", 80, "", "",
       "/my%20file%E1.zip", "?q=a%20b"},
      {"http://h/100%25/50%/x", ICU_ESCAPE, "http", INTERNET_SCHEME_HTTP, "h", 80, "", "", "/100%25/50%25/x", ""},
      {"http://h/a%20b", 0, "http", INTERNET_SCHEME_HTTP, "h", 80, "", "", "/a%20b", ""},
      {"http://h/a%20b?x=%41", ICU_DECODE, "http", INTERNET_SCHEME_HTTP, "h", 80, "", "", "/a b", "?x=A"},
  };
  for (const TCrackCase& c : cases) {
    SCOPED_TRACE(c.Url);
    net::TUrlComponentBuffers out;
    ASSERT_TRUE(InternetCrackUrlA(c.Url, 0, c.Flags, &out.Parts));
    EXPECT_STREQ(out.Scheme, c.Scheme);
    EXPECT_EQ(out.Parts.nScheme, c.Kind);
    EXPECT_STREQ(out.HostName, c.Host);
    EXPECT_EQ(out.Parts.nPort, c.Port);
    EXPECT_STREQ(out.UserName, c.User);
    EXPECT_STREQ(out.Password, c.Password);
    EXPECT_STREQ(out.UrlPath, c.Path);
    EXPECT_STREQ(out.ExtraInfo, c.Extra);
    EXPECT_EQ(out.Parts.dwUrlPathLength, std::strlen(c.Path));
    EXPECT_EQ(out.Parts.dwHostNameLength, std::strlen(c.Host));
  }
}

TEST(InternetCrackUrl, Failures) {
  const struct {
    const char* Url;
    DWORD Error;
  } cases[] = {
      {"www.velto.cz/velto.info", ERROR_INTERNET_UNRECOGNIZED_SCHEME},  // callers put "http://" in front first
      {"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"://host/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"1http://host/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"http://host:80a/", ERROR_INTERNET_INVALID_URL},
      {"http://host:65536/", ERROR_INTERNET_INVALID_URL},
      {"http:///path", ERROR_INTERNET_INVALID_URL},
      {"http://[::1/x", ERROR_INTERNET_INVALID_URL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    net::TUrlComponentBuffers out;
    out.Parts.nPort = 1234;
    EXPECT_FALSE(InternetCrackUrlA(c.Url, 0, ICU_ESCAPE, &out.Parts));
    EXPECT_EQ(GetLastError(), c.Error);
    EXPECT_EQ(out.Parts.nPort, 1234);  // outputs left alone
  }
}

TEST(InternetCrackUrl, BuffersPointersAndLengths) {
  const char* url = "http://user:pw@host.cz:81/dir/file.abs?v=2&extra=garbage";
  // Pointers into the URL when no buffer is given; only the given URL length counts.
  URL_COMPONENTSA parts;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  ASSERT_TRUE(InternetCrackUrlA(url, static_cast<DWORD>(std::strlen(url) - 14), 0, &parts));
  EXPECT_EQ(std::string(parts.lpszHostName, parts.dwHostNameLength), "host.cz");
  EXPECT_EQ(std::string(parts.lpszUrlPath, parts.dwUrlPathLength), "/dir/file.abs");
  EXPECT_EQ(std::string(parts.lpszExtraInfo, parts.dwExtraInfoLength), "?v=2");
  EXPECT_EQ(parts.lpszUserName, nullptr);  // not asked for
  EXPECT_EQ(parts.nPort, 81);

  // A buffer too small fails and tells the size needed.
  char host[7];
  URL_COMPONENTSA small;
  small.lpszHostName = host;
  small.dwHostNameLength = sizeof host;
  EXPECT_FALSE(InternetCrackUrlA(url, 0, 0, &small));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small.dwHostNameLength, 8u);
  char exact[8];
  small.lpszHostName = exact;
  small.dwHostNameLength = sizeof exact;
  EXPECT_TRUE(InternetCrackUrlA(url, 0, 0, &small));
  EXPECT_STREQ(exact, "host.cz");
}

TEST(InternetCrackUrl, EscapeAndDecodeHelpers) {
  EXPECT_EQ(net::EscapeUrlText("a b\"<>\\^`{|}\x7F\x01%zz%4a"), "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01%25zz%4a");
  EXPECT_EQ(net::EscapeUrlText(std::string("nul\0!", 5)), "nul%00!");
  EXPECT_EQ(net::DecodeUrlText("%C5%99%c3%a1%2%"), "\xC5\x99\xC3\xA1%2%");
}
