#pragma once
// `TauCustomHTTP`: one HTTP or HTTPS request at a time over WinINet, run in
// a worker thread (event_thread.h), with its headers, progress, completion
// and failures reported as events on the main thread. The body goes into the
// output file or into a memory stream. Proxy, authentication with a retry
// loop, extra headers, a byte range, time-outs and form posts. A byte range
// asked for is answered with 206, which is then the request's success. A
// body cut off is asked for again from the byte where it broke off when the
// server takes byte ranges ("Accept-Ranges: bytes") and answers with
// exactly that rest; anything else ends as a lost connection.
//
// Thread-safety: the component belongs to the main thread. While a request
// runs, the worker reads the settings (which must not change meanwhile) and
// owns the request state; DoneRequest and every outcome event run on the
// main thread after the worker has finished its run. OnStatusChange and
// OnRedirect run in the worker.
//
// Invariants: (1) at most one request runs (Start refuses a second);
// (2) DoneRequest works only on values it took from the finished request
// before firing any event, so a handler may start the next request;
// (3) a failed or aborted download leaves no output file behind.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/delegate.h"
#include "platform/net/wininet.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/thread.h"
#include "upgrader/event_thread.h"

VELTO_REFLECT_ENUM(TThreadPriority, tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical)
VELTO_ENUM(TauHTTPAccessType, uint8_t, atPreconfig, atDirect, atUseProxy)
VELTO_ENUM(TauHTTPRequestMethod, uint8_t, rmAutoDetect, rmGET, rmPOST)

using Single = float;

using TauHTTPHeaderInfoEvent =
    TDelegate<void(TObject* Sender, const std::string& RawHeaders, const std::string& ContentType,
                   const std::string& ContentLanguage, const std::string& ContentEncoding,
                   const std::string& Location, Integer ContentLength, TDateTime Date, TDateTime LastModified,
                   TDateTime Expires, bool& Continue)>;
using TauHTTPDoneEvent =
    TDelegate<void(TObject* Sender, const std::string& ContentType, Integer BytesRead, TStream* Stream)>;
using TauHTTPTransferProgressEvent =
    TDelegate<void(TObject* Sender, const std::string& ContentType, Integer FileSize, Integer BytesRead,
                   Integer ElapsedTime, Integer EstimatedTimeLeft, Byte PercentsDone, Single TransferRate,
                   TStream* Stream)>;
using TauHTTPUploadProgressEvent =
    TDelegate<void(TObject* Sender, Integer FileSize, Integer BytesSent, Integer ElapsedTime,
                   Integer EstimatedTimeLeft, Byte PercentsDone, Single TransferRate)>;
using TauHTTPStatusChangeEvent = TDelegate<void(TObject* Sender, Integer StatusCode, const std::string& StatusText)>;
using TauHTTPRedirectEvent = TDelegate<void(TObject* Sender, const std::string& NewURL)>;
using TauHTTPConnLostEvent = TDelegate<void(TObject* Sender, const std::string& ContentType, Integer ContentLength,
                                            Integer BytesRead, TStream* Stream)>;
using TauHTTPErrorEvent = TDelegate<void(TObject* Sender, Integer StatusCode, TStream* Stream)>;
using TauHTTPPasswordRequestEvent = TDelegate<void(TObject* Sender, const std::string& Realm, bool& TryAgain)>;
using TauHTTPProxyAuthenticationEvent =
    TDelegate<void(TObject* Sender, std::string& ProxyUsername, std::string& ProxyPassword, bool& TryAgain)>;

// User name and password, stored in form resources as one scrambled
// binary value "LInfo" (written only when either is set).
class TauLoginComponent : public TComponent {
  VELTO_CLASS(TauLoginComponent, TComponent)

 public:
  explicit TauLoginComponent(TComponent* AOwner) : TComponent(AOwner) {}
  std::string HTTPUsername;
  std::string HTTPPassword;
  void DefineProperties(TFiler* Filer) override;

  // The "LInfo" bytes of a user name and password, and back. The user name
  // keeps at most 254 characters and the password what still fits in the
  // one-byte count; reading raises EReadError on a malformed block.
  static std::string EncodeLoginInfo(const std::string& UserName, const std::string& Password);
  static void DecodeLoginInfo(const std::string& Block, std::string& UserName, std::string& Password);
};

class TauHTTPProxy : public TPersistent {
  VELTO_CLASS(TauHTTPProxy, TPersistent)

 public:
  TauHTTPAccessType AccessType = atPreconfig;
  Integer ProxyPort = 8080;
  std::string ProxyServer;
  std::string ProxyBypass = "127.0.0.1;";
  void Assign(TPersistent* Source) override;

  static void DescribeClass(TClassBuilder<TauHTTPProxy>& c) {
    c.Property("AccessType", &TauHTTPProxy::AccessType).Default(atPreconfig);
    c.Property("ProxyPort", &TauHTTPProxy::ProxyPort).Default(8080);
    c.Property("ProxyServer", &TauHTTPProxy::ProxyServer).Stored(&TauHTTPProxy::UsesProxy);
    c.Property("ProxyBypass", &TauHTTPProxy::ProxyBypass).Stored(&TauHTTPProxy::UsesProxy);
  }

 private:
  bool UsesProxy() { return AccessType == atUseProxy; }
};

class TauHTTPRange : public TPersistent {
  VELTO_CLASS(TauHTTPRange, TPersistent)

 public:
  Integer StartRange = 0;
  Integer EndRange = 0;
  static void DescribeClass(TClassBuilder<TauHTTPRange>& c) {
    c.Property("StartRange", &TauHTTPRange::StartRange).Default(0);
    c.Property("EndRange", &TauHTTPRange::EndRange).Default(0);
  }
};

class TauHTTPTimeouts : public TPersistent {
  VELTO_CLASS(TauHTTPTimeouts, TPersistent)

 public:
  Cardinal ConnectTimeout = 0;
  Cardinal ReceiveTimeout = 0;
  Cardinal SendTimeout = 0;
  static void DescribeClass(TClassBuilder<TauHTTPTimeouts>& c) {
    c.Property("ConnectTimeout", &TauHTTPTimeouts::ConnectTimeout).Default(0);
    c.Property("ReceiveTimeout", &TauHTTPTimeouts::ReceiveTimeout).Default(0);
    c.Property("SendTimeout", &TauHTTPTimeouts::SendTimeout).Default(0);
  }
};

class TauCustomHTTP : public TauLoginComponent {
  VELTO_CLASS(TauCustomHTTP, TauLoginComponent)

 public:
  explicit TauCustomHTTP(TComponent* AOwner);
  ~TauCustomHTTP() override;

  // --- Settings.
  std::string URL;
  std::string OutputFileName;
  bool HiddenOutputFile = false;
  std::string PostData;
  std::string Referer;
  std::string Accept = "text/html, */*";
  std::string Agent = "TauHTTP (Velto upgrader)";
  TStringList* AddHeaders() const { return FAddHeaders.get(); }
  TauHTTPRequestMethod RequestMethod = rmAutoDetect;
  bool PostFromStream = false;
  TauHTTPProxy* Proxy() const { return FProxy.get(); }
  TauHTTPRange* Range() const { return FRange.get(); }
  TauHTTPTimeouts* Timeouts() const { return FTimeouts.get(); }
  Integer GetTransferBufferSize() const { return FTransferBufferSize; }
  // 255 or more, else ERangeError.
  void SetTransferBufferSize(Integer Value);
  bool CachingAllowed = true;
  bool CookiesAllowed = true;
  bool Offline = false;
  TThreadPriority GetThreadPriority() const { return FWorker->GetPriority(); }
  void SetThreadPriority(TThreadPriority Value) { FWorker->SetPriority(Value); }

  // --- Events.
  TauHTTPHeaderInfoEvent OnHeaderInfo;
  TauHTTPDoneEvent OnDone;
  TNotifyEvent OnDeclined;
  TauHTTPTransferProgressEvent OnTransferProgress;
  TauHTTPUploadProgressEvent OnUploadProgress;
  TauHTTPStatusChangeEvent OnStatusChange;
  TauHTTPRedirectEvent OnRedirect;
  TNotifyEvent OnRequestFailed;
  TNotifyEvent OnRequestAborted;
  TauHTTPConnLostEvent OnConnectionLost;
  TNotifyEvent OnNoResponse;
  TauHTTPErrorEvent OnHTTPError;
  TauHTTPPasswordRequestEvent OnAuthRequest;
  TauHTTPProxyAuthenticationEvent OnProxyAuthenticationRequest;

  // --- Operations.
  // Starts the request in the worker; false while one is in progress.
  bool Start();
  // Stops a running request at once (OnRequestAborted), closes everything
  // and removes a partly written output file.
  void Abort();
  bool Busy() const { return FBusy; }
  std::string URLFileName() const;
  std::string URLHostName() const;

  // The finished request (valid in the outcome events).
  Integer StatusCode() const { return FStatusCode; }

  // The text of a WinINet status notification number.
  static std::string StatusText(DWORD Status);

 protected:
  // A failure that no outcome event answers (the output file could not be
  // created, or the worker raised); runs after OnRequestFailed.
  virtual void FailedWithoutAnswer() {}
  TauCustomThread* Worker() const { return FWorker; }

 private:
  void ExecuteRequest(TObject* Sender);
  void RunRequest();
  void WorkerException(TObject* Sender);
  void DoneRequest(TObject* Sender);
  void SetTimeouts(HINTERNET Request);
  // The extra header lines and the byte range from StartRange.
  bool AddRequestHeaders(HINTERNET Request, Integer StartRange);
  void ReadBody(HINTERNET Request, std::vector<char>& Buffer);
  // In the worker: its run was stopped hard (it must end at once).
  static bool Stopped();
  // Asks for the rest of a body cut off and appends it; false when the
  // server does not answer with exactly that rest.
  bool ResumeBody(const std::string& Object, DWORD Flags, LPCSTR* AcceptTypes, std::vector<char>& Buffer);
  void CloseHandles();
  void CancelTransfer();
  void UpdateStatistics();
  static void StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                      LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);

  std::unique_ptr<TStringList> FAddHeaders = std::make_unique<TStringList>();
  std::unique_ptr<TauHTTPProxy> FProxy = std::make_unique<TauHTTPProxy>();
  std::unique_ptr<TauHTTPRange> FRange = std::make_unique<TauHTTPRange>();
  std::unique_ptr<TauHTTPTimeouts> FTimeouts = std::make_unique<TauHTTPTimeouts>();
  Integer FTransferBufferSize = 4096;
  TauCustomThread* FWorker = nullptr;  // owned (a component of this one)
  bool FBusy = false;

  // The request's state, written by the worker while it runs.
  Integer FStatusCode = -1;
  bool FSuccess = false, FContinue = true, FRaised = false, FReadFailed = false;
  // A byte range was asked for: its 206 answer is the request's success.
  bool FRangeAsked = false;
  std::string FRawHeaders, FContentType, FContentLanguage, FContentEncoding, FLocation;
  TDateTime FDate = 0, FLastModified = 0, FExpires = 0;
  std::string FProxyUsername, FProxyPassword;
  Integer FContentLength = 0;
  Integer FBytesTransferred = 0;
  Cardinal FStartTicks = 0;
  Byte FPercentsDone = 0;
  Integer FElapsedTime = 0, FEstimatedTimeLeft = 0;
  Single FTransferRate = 0;
  std::unique_ptr<TStream> FStream;
  bool FStreamIsFile = false;
  std::string FStreamFileName;
  std::atomic<HINTERNET> FInternet{nullptr}, FConnection{nullptr}, FRequest{nullptr};
};
