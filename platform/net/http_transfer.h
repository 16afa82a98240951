#pragma once
// One HTTP exchange over libcurl, pulled by the caller the way WinINet's
// synchronous calls are: Send waits for the final response's headers, Read
// waits for body bytes, Write (for a streamed request body) waits until the
// bytes have gone to the connection. Between calls nothing runs; libcurl is
// driven only inside them (a multi handle polled in the calling thread), so a
// reader that stops reading stops the transfer.
//
// Memory stays bounded: the body is buffered up to kBodyBufferLimit (plus one
// libcurl chunk), then the transfer pauses until Read drains the buffer.
//
// Time-outs: connecting is bounded by libcurl (Connect). Once connected, each
// wait for the next byte in (Receive) or out (Send, while a request body is
// going out) is bounded by the drive loop; time spent by the caller between
// calls does not count.
//
// Thread-safety: all members are called by one thread at a time, except
// Cancel, which any thread may call; it makes the current and every later call
// fail with ERROR_INTERNET_OPERATION_CANCELLED.
// Invariants: (1) the easy handle is in the multi handle exactly while an
// exchange is running (FInMulti); (2) FBody holds only final-response body
// bytes not yet read, from FBodyPos on.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/wininet.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace net {

// Milliseconds; 0 means the default.
struct TTimeouts {
  DWORD Connect = 0;
  DWORD Send = 0;
  DWORD Receive = 0;
};

constexpr DWORD kDefaultConnectTimeout = 60000;
constexpr DWORD kDefaultSendTimeout = 30000;
constexpr DWORD kDefaultReceiveTimeout = 30000;

struct THttpResponse {
  std::string Version;  // "HTTP/1.1"
  int StatusCode = 0;
  std::string StatusText;
  std::vector<std::string> Lines;  // the status line, then each header line, without line ends
  std::vector<std::pair<std::string, std::string>> Headers;

  // The Index-th value of the header Name (case-insensitive), or null.
  const std::string* Find(std::string_view Name, size_t Index) const;
};

struct TSendSpec {
  std::string Url;
  std::string Verb = "GET";
  bool Http10 = false;
  std::string Agent;
  std::string Referrer;
  std::string Accept;                // the Accept header; empty sends none
  std::vector<std::string> Headers;  // further request header lines, "Name: value"
  bool PragmaNoCache = false;
  bool NoCookies = false;
  bool NoRedirect = false;
  bool NoAuth = false;
  DWORD AccessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string Proxy;    // "host:port" with INTERNET_OPEN_TYPE_PROXY
  std::string NoProxy;  // comma-separated host names
  std::string UserName, Password, ProxyUserName, ProxyPassword;
  bool HasBody = false;  // Body is sent whole
  std::string Body;
  bool StreamUpload = false;  // UploadTotal bytes follow through Write
  uint64_t UploadTotal = 0;
  TTimeouts Timeouts;
};

// Receives status notifications (INTERNET_STATUS_*), in the calling thread.
using TStatusNotify = std::function<void(DWORD Status, const void* Info, DWORD Length)>;

class THttpTransfer {
 public:
  static constexpr size_t kBodyBufferLimit = 64 * 1024;

  THttpTransfer();
  ~THttpTransfer();
  THttpTransfer(const THttpTransfer&) = delete;
  THttpTransfer& operator=(const THttpTransfer&) = delete;

  void SetNotify(TStatusNotify Notify) { FNotify = std::move(Notify); }

  // Each returns 0 or a Windows error number. Send drops any earlier
  // exchange; with StreamUpload it returns once connected.
  DWORD Send(const TSendSpec& Spec);
  DWORD Write(const void* Data, DWORD Size, DWORD* Written);
  DWORD EndUpload();
  // Fills Buffer unless the body ends first; 0 bytes read and 0 returned is
  // the end of the body (also when the connection broke off after the headers).
  DWORD Read(void* Buffer, DWORD Size, DWORD* ReadCount);

  bool HasResponse() const { return FState == TState::Responded; }
  bool IsUploading() const { return FState == TState::Uploading; }
  const THttpResponse& Response() const { return FResponse; }

  void Cancel();

 private:
  enum class TState { Idle, Uploading, Responded, Failed };
  using TClock = std::chrono::steady_clock;

  static size_t HeaderCallback(char* Data, size_t Size, size_t Count, void* Self);
  static size_t WriteCallback(char* Data, size_t Size, size_t Count, void* Self);
  static size_t ReadCallback(char* Data, size_t Size, size_t Count, void* Self);
  static int ProgressCallback(void* Self, int64_t DlTotal, int64_t DlNow, int64_t UlTotal, int64_t UlNow);
  static int PrereqCallback(void* Self, char* PrimaryIp, char* LocalIp, int PrimaryPort, int LocalPort);

  void OnHeaderLine(std::string_view Line);
  void OnHeaderBlockEnd();
  bool IsFinalAtHeaders(const THttpResponse& R) const;
  std::string RedirectTarget(const std::string& Location) const;
  void Notify(DWORD Status, const void* Info, DWORD Length);

  void Reset();
  DWORD Configure(const TSendSpec& Spec);
  DWORD AwaitResponse();
  template <class TReady>
  DWORD Drive(TReady Ready);
  void CollectDone();
  void Abandon(int CurlCode);
  void ApplyPause();
  bool InSendPhase() const;

  CURLM* FMulti = nullptr;
  CURL* FEasy = nullptr;
  curl_slist* FHeaderList = nullptr;
  TStatusNotify FNotify;
  std::atomic<bool> FCancelled{false};

  TState FState = TState::Idle;
  bool FInMulti = false;
  bool FDone = false;
  int FResult = 0;  // CURLcode once FDone
  bool FFollowRedirects = true;
  bool FHasCredentials = false;
  bool FHasProxyCredentials = false;
  DWORD FConnectTimeout = kDefaultConnectTimeout;
  DWORD FSendTimeout = kDefaultSendTimeout;
  DWORD FReceiveTimeout = kDefaultReceiveTimeout;

  THttpResponse FPending;    // the block being read
  THttpResponse FResponse;   // the last complete block
  bool FBlockComplete = false;  // FResponse answers the request now on the wire
  bool FFinal = false;          // FResponse is the final response
  bool FBodyStarted = false;
  bool FConnected = false;         // a request has started on a connection
  bool FBetweenRequests = false;   // libcurl is moving on to a follow-up request
  TClock::time_point FLastActivity;
  int64_t FDlNow = 0, FUlNow = 0, FUlTotal = 0;

  std::string FBody;
  size_t FBodyPos = 0;
  bool FRecvPaused = false;

  std::string FSendBody;
  std::string FUpload;  // the bytes of the current Write not yet taken
  size_t FUploadPos = 0;
  uint64_t FUploadTotal = 0;
  uint64_t FUploadQueued = 0;
  bool FSendPaused = false;
};

// The Windows error number for a libcurl result.
DWORD WinErrorFromCurl(int CurlCode);

}  // namespace net
