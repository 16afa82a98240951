/*
 * Runs one HTTP request at a time through WinINet on a worker thread and reports the outcome
 * through events. Start wakes the worker, ExecuteRequest resets the results, and RunRequest opens
 * the handles, sends, handles login challenges and reads the body into memory or a file, resuming
 * it if it breaks off. DoneRequest then turns the recorded flags and status into the closing
 * events. Both threads share the three handles, which are swapped out before closing so that
 * cancelling can close them under a blocked call. The login component also packs name and password
 * into one binary property.
 */
#include "upgrader/http_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/os/file_api.h"
#include "platform/os/system_time.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/memory_stream.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"
#include "upgrader/upgrader_utils.h"

namespace {

// The key byte of "LInfo" is the count xor this.
constexpr uint8_t kLoginKey = 0xA7;

// A header's value, or nothing.
bool Query(HINTERNET Request, DWORD Level, std::string& Value) {
  // When the buffer is too small, WinINet puts the needed size into length, and the next try uses
  // it. Any other error, such as an absent header, ends the search at once and leaves Value
  // untouched.
  std::vector<char> buffer(1024);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (HttpQueryInfoA(Request, Level, buffer.data(), &length, nullptr)) {
      Value.assign(buffer.data(), length);
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.resize(static_cast<size_t>(length) + 1);
  }
  return false;
}

// A header by name (HTTP_QUERY_CUSTOM), or "".
std::string QueryHeader(HINTERNET Request, const std::string& Name) {
  std::vector<char> buffer(std::max<size_t>(1024, Name.size() + 1));
  for (int tries = 0; tries < 4; ++tries) {
    // With HTTP_QUERY_CUSTOM the buffer carries the name in and the value out, so the name is
    // written afresh for each try, and the buffer must hold it even when the value is shorter.
    std::copy(Name.begin(), Name.end(), buffer.begin());
    buffer[Name.size()] = '\0';
    DWORD length = static_cast<DWORD>(buffer.size());
    if (HttpQueryInfoA(Request, HTTP_QUERY_CUSTOM, buffer.data(), &length, nullptr))
      return std::string(buffer.data(), length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return "";
    buffer.resize(std::max<size_t>(static_cast<size_t>(length) + 1, Name.size() + 1));
  }
  return "";
}

// The first byte of a "Content-Range: bytes S-E/T" answer, or -1.
int64_t RangeStart(const std::string& ContentRange) {
  std::string v = Trim(ContentRange);
  if (v.compare(0, 6, "bytes ") != 0) return -1;
  size_t dash = v.find('-', 6);
  if (dash == std::string::npos || dash == 6) return -1;
  const std::string digits = v.substr(6, dash - 6);
  // Digits only, and at most 15 of them, so that stoll can neither throw nor overflow.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 15) return -1;
  return std::stoll(digits);
}

// How often a body cut off is asked for again, each time from where it broke off.
constexpr int kResumeTries = 5;

std::string QueryText(HINTERNET Request, DWORD Level) {
  std::string v;
  return Query(Request, Level, v) ? v : std::string();
}

// An absent date gives 0, the same value ExecuteRequest resets the dates to.
TDateTime QueryDate(HINTERNET Request, DWORD Level) {
  std::string v;
  return Query(Request, Level, v) ? ParseHTTPDate(v) : 0;
}

void SetStringOption(HINTERNET Handle, DWORD Option, const std::string& Value) {
  InternetSetOptionA(Handle, Option, const_cast<char*>(Value.c_str()), static_cast<DWORD>(Value.size()));
}

}  // namespace

// -------------------------------------------------------- TauLoginComponent

std::string TauLoginComponent::EncodeLoginInfo(const std::string& UserName, const std::string& Password) {
  // The count is one byte: the block must not pass 255 bytes.
  std::string user = UserName.substr(0, 254);
  // Name and password share 254 bytes, since the name's length byte takes one of the 255; what
  // does not fit is cut off, the password first. Name "ab" and password "c" give the plain bytes
  // 2, a, b, c, so the count is 4, the key is 4 xor 0xA7 = 0xA3, and the block is 5 bytes long.
  std::string password = Password.substr(0, 254 - user.size());
  std::string plain;
  plain += static_cast<char>(user.size());
  plain += user;
  plain += password;
  const auto n = static_cast<uint8_t>(plain.size());
  const auto key = static_cast<uint8_t>(n ^ kLoginKey);
  std::string block(1, static_cast<char>(n));
  for (char c : plain) block += static_cast<char>(static_cast<uint8_t>(c) ^ key);
  return block;
}

// Reverses EncodeLoginInfo. The two results are assigned only after every check has passed, so a
// bad block leaves them as they were.
void TauLoginComponent::DecodeLoginInfo(const std::string& Block, std::string& UserName, std::string& Password) {
  if (Block.empty()) throw EReadError("Invalid property value");
  const auto n = static_cast<uint8_t>(Block[0]);
  // The count must match the block exactly. A count of 0 is refused because even an empty name
  // needs its length byte, which is read below.
  if (Block.size() != static_cast<size_t>(n) + 1 || n == 0) throw EReadError("Invalid property value");
  const auto key = static_cast<uint8_t>(n ^ kLoginKey);
  std::string plain;
  for (size_t i = 1; i < Block.size(); ++i) plain += static_cast<char>(static_cast<uint8_t>(Block[i]) ^ key);
  const auto userLength = static_cast<uint8_t>(plain[0]);
  // The name's length comes from the data, so it must fit in what follows it.
  if (static_cast<size_t>(userLength) + 1 > plain.size()) throw EReadError("Invalid property value");
  UserName = plain.substr(1, userLength);
  Password = plain.substr(1 + userLength);
}

void TauLoginComponent::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  // The property is written only when a name or a password is set. On reading, the block is all
  // that remains of the stream; an empty one is refused by DecodeLoginInfo.
  Filer->DefineBinaryProperty(
      "LInfo",
      [this](TStream& Stream) {
        std::string block(static_cast<size_t>(Stream.GetSize() - Stream.GetPosition()), '\0');
        if (!block.empty()) Stream.ReadBuffer(block.data(), static_cast<Integer>(block.size()));
        DecodeLoginInfo(block, HTTPUsername, HTTPPassword);
      },
      [this](TStream& Stream) {
        std::string block = EncodeLoginInfo(HTTPUsername, HTTPPassword);
        Stream.WriteBuffer(block.data(), static_cast<Integer>(block.size()));
      },
      !HTTPUsername.empty() || !HTTPPassword.empty());
}

// A source of another type, or null, fails the cast and is left to the base class.
void TauHTTPProxy::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TauHTTPProxy*>(Source)) {
    AccessType = p->AccessType;
    ProxyPort = p->ProxyPort;
    ProxyServer = p->ProxyServer;
    ProxyBypass = p->ProxyBypass;
    return;
  }
  TPersistent::Assign(Source);
}

// ------------------------------------------------------------ TauCustomHTTP

TauCustomHTTP::TauCustomHTTP(TComponent* AOwner) : TauLoginComponent(AOwner) {
  // The worker calls back into this object: ExecuteRequest does the work, WorkerException notes a
  // failure, and DoneRequest evaluates it. DoneRequest reads the flag WorkerException sets, so the
  // exception event has to come first.
  FWorker = new TauCustomThread(this);
  FWorker->SetOnExecute(TNotifyEvent(this, &TauCustomHTTP::ExecuteRequest));
  FWorker->SetOnException(TNotifyEvent(this, &TauCustomHTTP::WorkerException));
  FWorker->SetOnTerminate(TNotifyEvent(this, &TauCustomHTTP::DoneRequest));
  FWorker->OnCancel = [this] { CancelTransfer(); };
}

TauCustomHTTP::~TauCustomHTTP() {
  // The worker must be stopped while the handles, stream and events it uses still exist; only then
  // may it be deleted.
  Abort();
  delete FWorker;
  FWorker = nullptr;
}

void TauCustomHTTP::SetTransferBufferSize(Integer Value) {
  // The value is read when RunRequest allocates its buffer, so a change during a transfer counts
  // from the next request.
  if (Value < 255) throw ERangeError("Range check error");
  FTransferBufferSize = Value;
}

std::string TauCustomHTTP::URLFileName() const { return URLToFileName(URL); }
std::string TauCustomHTTP::URLHostName() const { return GetHostName(URL); }

// A call during a running request is refused with false, not queued. FBusy stays set until
// DoneRequest or Abort clears it.
bool TauCustomHTTP::Start() {
  if (FBusy || FWorker->Running()) return false;
  PostFromStream = false;
  FBusy = true;
  FWorker->Execute();
  return true;
}

void TauCustomHTTP::Abort() {
  // Noted before FBusy is cleared, because it decides below whether the output file is an
  // unfinished one.
  const bool wasBusy = FBusy || FWorker->Running();
  if (FWorker->Running() || FBusy) {
    FWorker->Terminate(true);
    // No event during destruction: the handler would be given an object that is being taken apart.
    if (!InState(csDestroying) && OnRequestAborted) OnRequestAborted(this);
  }
  FBusy = false;
  CloseHandles();
  // A partly written download must not be taken for a complete one later.
  const bool removeFile = wasBusy && FStreamIsFile && FStream;
  FStream.reset();
  // The stream was released just above, since Windows normally refuses to delete a file that is
  // still open.
  if (removeFile) DeleteFile(FStreamFileName);
  FStreamIsFile = false;
}

// The exchange hands each handle to one caller only, so the worker and the main thread can both
// come here without closing it twice. The order is from child to parent: request, connection,
// session.
void TauCustomHTTP::CloseHandles() {
  if (HINTERNET h = FRequest.exchange(nullptr)) InternetCloseHandle(h);
  if (HINTERNET h = FConnection.exchange(nullptr)) InternetCloseHandle(h);
  if (HINTERNET h = FInternet.exchange(nullptr)) InternetCloseHandle(h);
}

// On the main thread, while the worker may be blocked in a call: closing
// the handles makes that call fail at once.
void TauCustomHTTP::CancelTransfer() { CloseHandles(); }

// The numbers are WinINet's INTERNET_STATUS_ codes; codes not listed get a general text.
std::string TauCustomHTTP::StatusText(DWORD Status) {
  switch (Status) {
    case 10: return "Resolving name";
    case 11: return "Name resolved";
    case 20: return "Connecting to server";
    case 21: return "Connected";
    case 30: return "Sending Request";
    case 31: return "Request sent";
    case 40: return "Receiving response";
    case 41: return "Response received";
    case 42: return "CTL Response received";
    case 43: return "Prefetch";
    case 50: return "Closing connection";
    case 51: return "Connection closed";
    case 60: return "Handle created";
    case 70: return "Handle closing";
    case 100: return "Request complete";
    case 110: return "Redirect";
    case 120: return "Intermediate response";
    case 200: return "State change";
    default: return "Unknown status";
  }
}

void TauCustomHTTP::StatusCallback(HINTERNET, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                   LPVOID lpvStatusInformation, DWORD dwStatusInformationLength) {
  // The context is the object pointer that RunRequest gave to InternetConnectA. A call without one
  // has no object to report to.
  auto* self = reinterpret_cast<TauCustomHTTP*>(dwContext);
  if (!self) return;
  if (self->OnStatusChange) self->OnStatusChange(self, static_cast<Integer>(dwInternetStatus), StatusText(dwInternetStatus));
  if (dwInternetStatus == INTERNET_STATUS_REDIRECT && self->OnRedirect && lpvStatusInformation &&
      dwStatusInformationLength > 0) {
    // The reported length counts the terminating null, which must not become part of the string.
    std::string url(static_cast<const char*>(lpvStatusInformation), dwStatusInformationLength - 1);
    self->OnRedirect(self, url);
  }
}

// Assumes a steady speed. 512000 of 2048000 bytes after 10 seconds gives 4 * 10 - 10 = 30 seconds
// left and 500 / 10 = 50 KB per second. During the first second the elapsed time is 0: the time
// left is then 0, and the rate is the plain number of KB, which avoids a division by zero.
void TauCustomHTTP::UpdateStatistics() {
  FPercentsDone = PercentOf(FBytesTransferred, FContentLength);
  FElapsedTime = static_cast<Integer>((GetTickCount() - FStartTicks) / 1000);
  if (FBytesTransferred > 0 && FContentLength > 0)
    FEstimatedTimeLeft = static_cast<Integer>(
        Round(static_cast<long double>(FContentLength) / FBytesTransferred * FElapsedTime) - FElapsedTime);
  else
    FEstimatedTimeLeft = 0;
  FTransferRate = static_cast<Single>(FBytesTransferred / 1024.0);
  if (FElapsedTime != 0) FTransferRate /= static_cast<Single>(FElapsedTime);
}

void TauCustomHTTP::ExecuteRequest(TObject*) {
  // -1 stands for "no answer yet". Every early return from RunRequest before a status is read
  // keeps it, and DoneRequest then raises OnNoResponse.
  FStatusCode = -1;
  FContentType.clear();
  FRawHeaders.clear();
  FContentLanguage.clear();
  FContentEncoding.clear();
  FLocation.clear();
  FDate = FLastModified = FExpires = 0;
  FContentLength = 0;
  FBytesTransferred = 0;
  FStartTicks = GetTickCount();
  // Set in advance, so that a request failing before its headers arrive is not reported as
  // declined.
  FContinue = true;
  FSuccess = false;
  FRaised = false;
  FReadFailed = false;
  FStream.reset();
  FStreamIsFile = false;
  FStreamFileName.clear();
  RunRequest();
}

void TauCustomHTTP::RunRequest() {
  std::string scheme, host, extra, password, user, path;
  Word port = 0;
  if (!CrackURL(URL, scheme, host, port, extra, password, user, path)) return;
  // A name or password inside the URL takes precedence; the properties only fill the gaps.
  if (user.empty()) user = HTTPUsername;
  if (password.empty()) password = HTTPPassword;

  DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy, bypass;
  switch (FProxy->AccessType) {
    case atPreconfig: access = INTERNET_OPEN_TYPE_PRECONFIG; break;
    case atDirect: access = INTERNET_OPEN_TYPE_DIRECT; break;
    case atUseProxy:
      access = INTERNET_OPEN_TYPE_PROXY;
      // Server "proxy" and port 8080 become "proxy:8080". With the other access types both strings
      // stay empty and are passed as null.
      proxy = FProxy->ProxyServer + ":" + IntToStr(FProxy->ProxyPort);
      bypass = FProxy->ProxyBypass;
      break;
  }
  if (Stopped()) return;
  FInternet = InternetOpenA(Agent.c_str(), access, proxy.empty() ? nullptr : proxy.c_str(),
                            bypass.empty() ? nullptr : bypass.c_str(), Offline ? INTERNET_FLAG_OFFLINE : 0);
  if (!FInternet) return;
  InternetSetStatusCallback(FInternet, &TauCustomHTTP::StatusCallback);
  FConnection = InternetConnectA(FInternet, host.c_str(), port, user.c_str(), password.c_str(),
                                 INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
  if (!FConnection || Stopped()) return;

  // Remembered for judging a 206 answer, which counts as a success only if a range was asked for.
  FRangeAsked = FRange->StartRange != 0 || FRange->EndRange != 0;
  const char* verb = "GET";
  if (RequestMethod == rmPOST || (RequestMethod == rmAutoDetect && (!PostData.empty() || PostFromStream)))
    verb = "POST";
  DWORD flags = 0;
  if (SameText(scheme, "https")) flags |= INTERNET_FLAG_SECURE;
  if (!CachingAllowed) flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  if (!CookiesAllowed) flags |= INTERNET_FLAG_NO_COOKIES;
  std::string object = path + extra;
  LPCSTR acceptTypes[] = {Accept.c_str(), nullptr};
  FRequest = HttpOpenRequestA(FConnection, verb, object.c_str(), nullptr, Referer.empty() ? nullptr : Referer.c_str(),
                              acceptTypes, flags, 0);
  // A local copy, because CancelTransfer may set FRequest to null at any moment. Calls on the
  // closed handle then fail and end the run.
  HINTERNET request = FRequest;
  if (!request) return;

  SetTimeouts(request);
  if (!AddRequestHeaders(request, FRange->StartRange)) return;

  // The same request is sent again as long as an authentication event asks for another try; login
  // changes go into the open handle in between.
  bool tryAgain;
  do {
    tryAgain = false;
    BOOL sent;
    if (std::strcmp(verb, "POST") == 0) {
      static const char kFormType[] = "Content-Type: application/x-www-form-urlencoded";
      sent = HttpSendRequestA(request, kFormType, sizeof kFormType - 1, const_cast<char*>(PostData.data()),
                              static_cast<DWORD>(PostData.size()));
    } else {
      sent = HttpSendRequestA(request, nullptr, 0, nullptr, 0);
    }
    // A failure on the first sending leaves the status at -1. After a login retry the earlier 401
    // or 407 is still there, so DoneRequest reports that as the HTTP error.
    if (!sent) return;
    std::string status;
    FStatusCode = Query(request, HTTP_QUERY_STATUS_CODE, status) ? StrToIntDef(status, 0) : 0;
    if (FStatusCode == 401 && OnAuthRequest) {
      std::string realm;
      std::string challenge = QueryText(request, HTTP_QUERY_WWW_AUTHENTICATE);
      // From the challenge Basic realm="Members" this takes Members, the text between the first ="
      // and the next quote. Without a closing quote the rest of the challenge is used.
      size_t at = challenge.find("=\"");
      if (at != std::string::npos) {
        size_t end = challenge.find('"', at + 2);
        realm = challenge.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      }
      FContentType = realm;
      FWorker->Synchronize([&] { OnAuthRequest(this, realm, tryAgain); });
      // Read after the event, so a name and password the handler has just set are used for the
      // next try.
      SetStringOption(request, INTERNET_OPTION_USERNAME, HTTPUsername);
      SetStringOption(request, INTERNET_OPTION_PASSWORD, HTTPPassword);
    } else if (FStatusCode == 407 && OnProxyAuthenticationRequest) {
      FWorker->Synchronize([&] { OnProxyAuthenticationRequest(this, FProxyUsername, FProxyPassword, tryAgain); });
      SetStringOption(request, INTERNET_OPTION_PROXY_USERNAME, FProxyUsername);
      SetStringOption(request, INTERNET_OPTION_PROXY_PASSWORD, FProxyPassword);
    }
  } while (tryAgain && !Stopped());
  // A run stopped from one of its own events goes no further: no file is
  // made for a download that was given up.
  if (Stopped()) return;

  // Cleared because the 401 branch may have left the realm here, and Query does not touch its
  // result when the header is absent.
  FContentType.clear();
  Query(request, HTTP_QUERY_CONTENT_TYPE, FContentType);
  std::string length;
  // Only provisional: it says whether a length was announced. The real verdict comes at the end of
  // this function.
  FSuccess = Query(request, HTTP_QUERY_CONTENT_LENGTH, length);
  // 0 means an unknown length from here on; unreadable and negative figures are treated the same
  // way.
  FContentLength = FSuccess ? StrToIntDef(Trim(length), 0) : 0;
  if (FContentLength < 0) FContentLength = 0;

  if (OnHeaderInfo) {
    FRawHeaders = QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    FContentLanguage = QueryText(request, HTTP_QUERY_CONTENT_LANGUAGE);
    FContentEncoding = QueryText(request, HTTP_QUERY_CONTENT_ENCODING);
    FLocation = QueryText(request, HTTP_QUERY_LOCATION);
    FDate = QueryDate(request, HTTP_QUERY_DATE);
    FLastModified = QueryDate(request, HTTP_QUERY_LAST_MODIFIED);
    FExpires = QueryDate(request, HTTP_QUERY_EXPIRES);
    // The handler has to clear this to refuse the body; doing nothing lets the transfer go on.
    bool go = true;
    FWorker->Synchronize([&] {
      OnHeaderInfo(this, FRawHeaders, FContentType, FContentLanguage, FContentEncoding, FLocation, FContentLength,
                   FDate, FLastModified, FExpires, go);
    });
    FContinue = go;
    if (Stopped()) return;
    if (!FContinue) {
      FSuccess = false;
      return;
    }
  }

  // Whatever the answer announced, the body goes where it was asked to go.
  if (OutputFileName.empty()) {
    auto memory = std::make_unique<TMemoryStream>();
    // Room for the announced body, within reason (the figure is the server's).
    if (FContentLength > 0) {
      // The reservation stops at 16 MiB (1 << 24). Setting the size back to 0 matters: otherwise a
      // short body would be followed by unused bytes.
      memory->SetSize(std::min<Integer>(FContentLength, 1 << 24));
      memory->SetSize(0);
    }
    FStream = std::move(memory);
  } else {
    // Removes an earlier download of that name, so that it is not found there if this transfer
    // fails. Requests that ended before this point have left it alone.
    DeleteFile(OutputFileName);
    try {
      FStream = std::make_unique<TFileStream>(OutputFileName, fmCreate);
      // Set only once the file exists. Abort and DoneRequest delete the output file only under
      // this flag.
      FStreamIsFile = true;
      FStreamFileName = OutputFileName;
      if (HiddenOutputFile) SetFileAttributesA(OutputFileName.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
    } catch (const Exception&) {
      FStream.reset();
      return;
    }
  }

  const bool answered = FStatusCode == 200 || (FStatusCode == 206 && FRangeAsked);
  std::vector<char> buffer(static_cast<size_t>(FTransferBufferSize));
  FBytesTransferred = 0;
  ReadBody(request, buffer);
  // A body cut off is asked for again from where it broke off, where the
  // server takes byte ranges; what was received stays and the rest follows.
  if (answered && FContentLength > 0 && FBytesTransferred < FContentLength && std::strcmp(verb, "GET") == 0 &&
      QueryHeader(request, "Accept-Ranges").find("bytes") != std::string::npos) {
    // Stops after five tries, or sooner when a try is refused or brings no new byte. With 1000
    // bytes announced and 400 received, the next try asks for the rest from byte 400 of this body.
    for (int tries = 0; tries < kResumeTries && FBytesTransferred < FContentLength && !Stopped(); ++tries) {
      const Integer before = FBytesTransferred;
      if (!ResumeBody(object, flags, acceptTypes, buffer) || FBytesTransferred == before) break;
    }
  }
  // With a known length every byte must have arrived. With an unknown one, a body read to its end
  // without an error is enough.
  FSuccess = answered && !FReadFailed && (FContentLength == 0 || FContentLength == FBytesTransferred);
}

void TauCustomHTTP::SetTimeouts(HINTERNET Request) {
  auto setTimeout = [&](DWORD option, Cardinal value) {
    // 0 leaves WinINet's own setting in place.
    if (value != 0) InternetSetOptionA(Request, option, &value, sizeof value);
  };
  setTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, FTimeouts->ConnectTimeout);
  setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, FTimeouts->ReceiveTimeout);
  setTimeout(INTERNET_OPTION_SEND_TIMEOUT, FTimeouts->SendTimeout);
}

// The start is a parameter, not read from FRange, so that ResumeBody can ask from a later byte. An
// end of 0 means open: 500 and 0 give "bytes=500-", 500 and 999 give "bytes=500-999". With no
// headers to add, the result is true.
bool TauCustomHTTP::AddRequestHeaders(HINTERNET Request, Integer StartRange) {
  std::string headers;
  for (Integer i = 0; i < FAddHeaders->Count(); ++i) headers += FAddHeaders->Get(i) + "\r\n";
  if (StartRange != 0 || FRange->EndRange != 0) {
    headers += "RANGE: bytes=" + IntToStr(StartRange) + "-";
    if (FRange->EndRange != 0) headers += IntToStr(FRange->EndRange);
    headers += "\r\n";
  }
  return headers.empty() ||
         HttpAddRequestHeadersA(Request, headers.c_str(), static_cast<DWORD>(headers.size()), HTTP_ADDREQ_FLAG_ADD);
}

// Appends to FStream and to the running count, neither of which it resets, so a resumed body
// continues the first part. A read of 0 bytes ends the loop without an error even if the body is
// short; the caller finds that by comparing lengths.
void TauCustomHTTP::ReadBody(HINTERNET Request, std::vector<char>& Buffer) {
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(Request, Buffer.data(), static_cast<DWORD>(Buffer.size()), &read)) {
      FReadFailed = true;
      break;
    }
    if (read == 0) break;
    FStream->WriteBuffer(Buffer.data(), static_cast<Integer>(read));
    FBytesTransferred += static_cast<Integer>(read);
    if (OnTransferProgress) {
      UpdateStatistics();
      TStream* stream = FStream.get();
      FWorker->Synchronize([&] {
        OnTransferProgress(this, FContentType, FContentLength, FBytesTransferred, FElapsedTime, FEstimatedTimeLeft,
                           FPercentsDone, FTransferRate, stream);
      });
      // The progress handler may have stopped the request; no further block is read then.
      if (Stopped()) break;
    }
  }
}

// Asks about the thread it is called on; outside a worker thread it returns false.
bool TauCustomHTTP::Stopped() {
  TauEventThread* t = TauEventThread::Current();
  return t && t->Killed();
}

bool TauCustomHTTP::ResumeBody(const std::string& Object, DWORD Flags, LPCSTR* AcceptTypes,
                               std::vector<char>& Buffer) {
  // The old request goes first, as FRequest can hold only one handle; the connection is kept and
  // used again.
  if (HINTERNET old = FRequest.exchange(nullptr)) InternetCloseHandle(old);
  HINTERNET connection = FConnection;
  if (!connection) return false;
  FRequest = HttpOpenRequestA(connection, "GET", Object.c_str(), nullptr, Referer.empty() ? nullptr : Referer.c_str(),
                              AcceptTypes, Flags, 0);
  HINTERNET request = FRequest;
  if (!request) return false;
  SetTimeouts(request);
  // Login options belong to a request handle, so the new one needs them again, including any that
  // a 401 event supplied.
  if (!HTTPUsername.empty() || !HTTPPassword.empty()) {
    SetStringOption(request, INTERNET_OPTION_USERNAME, HTTPUsername);
    SetStringOption(request, INTERNET_OPTION_PASSWORD, HTTPPassword);
  }
  // Counted in the whole resource: a range starting at 100 with 400 bytes received continues at
  // 500.
  const Integer from = FRange->StartRange + FBytesTransferred;
  if (!AddRequestHeaders(request, from) || !HttpSendRequestA(request, nullptr, 0, nullptr, 0)) return false;
  // Only the rest, from the very byte asked for, may be appended.
  std::string status;
  // A 200 answer would carry the body from its beginning, and appending it would spoil what is
  // already stored. The same goes for a 206 that starts at another byte.
  if (!Query(request, HTTP_QUERY_STATUS_CODE, status) || StrToIntDef(status, 0) != 206 ||
      RangeStart(QueryHeader(request, "Content-Range")) != from)
    return false;
  // The earlier break is forgiven only now that the server delivers the rest; the returns above
  // leave the flag set. The result is true even if this part breaks off too, as the caller judges
  // progress by the byte count.
  FReadFailed = false;
  ReadBody(request, Buffer);
  return true;
}

// OnRequestFailed is raised here, so DoneRequest does not raise it again when it finds FRaised
// set.
void TauCustomHTTP::WorkerException(TObject*) {
  FRaised = true;
  if (OnRequestFailed) OnRequestFailed(this);
}

void TauCustomHTTP::DoneRequest(TObject*) {
  // Everything of the finished request is taken first: the events below may
  // start the next one.
  CloseHandles();
  // Cleared before any event, since Start refuses while it is set.
  FBusy = false;
  std::unique_ptr<TStream> stream = std::move(FStream);
  const bool isFile = FStreamIsFile;
  const std::string fileName = FStreamFileName;
  FStreamIsFile = false;
  const bool raised = FRaised;
  const bool cont = FContinue;
  const bool success = FSuccess && !raised;
  const Integer status = FStatusCode;
  const bool answered = status == 200 || (status == 206 && FRangeAsked);
  const std::string contentType = FContentType;
  const Integer contentLength = FContentLength, bytes = FBytesTransferred;
  // Rewound so that a handler reads from the first byte, not from where writing stopped.
  if (stream) stream->SetPosition(0);

  if (raised) {
    stream.reset();
    if (isFile) DeleteFile(fileName);
    FailedWithoutAnswer();
    return;
  }
  // A refusal by OnHeaderInfo is not a failure: only OnDeclined is raised.
  if (!cont) {
    stream.reset();
    if (isFile) DeleteFile(fileName);
    if (OnDeclined) OnDeclined(this);
    return;
  }
  if (success) {
    // Success without a stream can happen: the length header set FSuccess, and then the output
    // file could not be created.
    if (!stream) {
      if (OnRequestFailed) OnRequestFailed(this);
      FailedWithoutAnswer();
      return;
    }
    // The file is closed before OnDone, so the handler can open it by name; it gets a null stream
    // in that case. A body in memory is passed along and freed when this function returns.
    if (isFile) stream.reset();
    if (OnDone) OnDone(this, contentType, bytes, stream.get());
    return;
  }
  if (OnRequestFailed) OnRequestFailed(this);
  // The partial file goes before anyone can take it for a download.
  if (isFile) {
    stream.reset();
    DeleteFile(fileName);
  }
  // isFile still tells that there was an output, although its stream is already gone. The handler
  // gets the partial body only when it was kept in memory.
  if (answered && (stream || isFile)) {
    if (OnConnectionLost) OnConnectionLost(this, contentType, contentLength, bytes, stream.get());
  } else if (status == -1) {
    if (OnNoResponse) OnNoResponse(this);
  } else if (answered) {
    // The output file could not be created.
    FailedWithoutAnswer();
  } else {
    // The stream holds the body sent with the error status, if one was received into memory;
    // otherwise it is null.
    if (OnHTTPError) OnHTTPError(this, status, stream.get());
  }
}
