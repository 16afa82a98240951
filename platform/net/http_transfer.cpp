/*
 * Runs one HTTP request and response on a libcurl easy handle, moving it forward only while a
 * caller waits in Send, Write, EndUpload or Read. Each of those waits passes a condition to Drive,
 * which turns the multi handle until the condition holds, the transfer ends, it is cancelled or it
 * stays idle too long. The libcurl callbacks run inside that loop and change the flags and buffers
 * which the conditions test. A streamed request must go Send, Write until the announced total is
 * reached, EndUpload, then Read; other requests go from Send straight to Read. Once a transfer has
 * ended, FDone and FResult hold its outcome, so an error met midway can still be reported by a
 * later call.
 */
#include "platform/net/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/rtl/collation.h"

namespace net {

namespace {

constexpr long kMaxRedirects = 20;

// Returns a view into the caller's text, valid only as long as that text. Line ends are cut at the
// back only, which is enough to turn a bare "\r\n" into an empty view, the sign of the end of a
// header block in HeaderCallback.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : Trim(line.substr(0, colon));
}

// Other 3xx codes, such as 304, are left out and so reach the caller as final responses.
bool IsFollowedRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Endings of a transfer after which the body read so far is all there is:
// the connection closing early is seen by the caller through the byte count.
bool EndsBodyCleanly(int code) { return code == CURLE_OK || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR; }

// curl_global_init must come before any other libcurl use. call_once covers transfers being
// constructed on several threads at once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Index goes down only on a name match, because && skips the decrement otherwise. With Index 1 and
// two Set-Cookie headers, the first match lowers it to 0 and the second is returned. The pointer
// leads into Headers and dies when the response is replaced.
const std::string* THttpResponse::Find(std::string_view Name, size_t Index) const {
  for (const auto& [name, value] : Headers) {
    if (SameText(name, Name) && Index-- == 0) return &value;
  }
  return nullptr;
}

DWORD WinErrorFromCurl(int CurlCode) {
  switch (static_cast<CURLcode>(CurlCode)) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    // An unsupported protocol counts as a failed redirect here; AwaitResponse sorts out the other
    // meaning of that code before calling this.
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    // These are the results libcurl gives when a callback refuses to go on, which the callbacks
    // here do after Cancel.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

THttpTransfer::THttpTransfer() {
  GlobalInit();
  FMulti = curl_multi_init();
  FEasy = curl_easy_init();
}

// The easy handle must leave the multi handle before either is cleaned up. The header list goes
// after the easy handle, since libcurl keeps a pointer to it and not a copy.
THttpTransfer::~THttpTransfer() {
  if (FInMulti) curl_multi_remove_handle(FMulti, FEasy);
  curl_easy_cleanup(FEasy);
  curl_multi_cleanup(FMulti);
  curl_slist_free_all(FHeaderList);
}

// The flag is set before the wakeup so that a Drive loop roused from its poll finds it. Without
// the wakeup the loop could sleep up to a second longer. Reset does not clear the flag, so a
// cancelled object stays cancelled.
void THttpTransfer::Cancel() {
  FCancelled = true;
  curl_multi_wakeup(FMulti);
}

// Info points at a local of the calling method, so a receiver that needs the data later must copy
// it during the call.
void THttpTransfer::Notify(DWORD Status, const void* Info, DWORD Length) {
  if (FNotify) FNotify(Status, Info, Length);
}

// Returns the object to its state before any Send, except for FCancelled, the notify function and
// the values that Configure overwrites. The handle leaves the multi handle first, so no transfer
// is running while its buffers are emptied.
void THttpTransfer::Reset() {
  if (FInMulti) curl_multi_remove_handle(FMulti, FEasy);
  FInMulti = false;
  // curl_easy_reset drops libcurl's list of cookie files without freeing it.
  curl_easy_setopt(FEasy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  // The options are dropped before the header list is freed, because the easy handle still points
  // at that list.
  curl_easy_reset(FEasy);
  curl_slist_free_all(FHeaderList);
  FHeaderList = nullptr;
  FState = TState::Idle;
  FDone = false;
  FResult = CURLE_OK;
  FPending = THttpResponse();
  FResponse = THttpResponse();
  FBlockComplete = FFinal = FBodyStarted = FConnected = FBetweenRequests = false;
  FDlNow = FUlNow = FUlTotal = 0;
  FBody.clear();
  FBodyPos = 0;
  FRecvPaused = FSendPaused = false;
  FSendBody.clear();
  FUpload.clear();
  FUploadPos = 0;
  FUploadTotal = FUploadQueued = 0;
}

// Turns the spec into libcurl options and records what the callbacks and Drive need later. It
// expects the clean handle and empty header list that Reset leaves. A rejected option does not
// stop the rest from being set; it shows in the result at the end.
DWORD THttpTransfer::Configure(const TSendSpec& Spec) {
  CURL* e = FEasy;
  bool ok = true;
  // curl_easy_setopt is variadic and converts nothing, so each value must already have the exact
  // type its option expects. Hence the L suffixes and casts in the calls below.
  auto set = [&](CURLoption option, auto value) { ok &= curl_easy_setopt(e, option, value) == CURLE_OK; };
  set(CURLOPT_URL, Spec.Url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, Spec.Http10 ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                                        : static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!Spec.Agent.empty()) set(CURLOPT_USERAGENT, Spec.Agent.c_str());
  if (!Spec.Referrer.empty()) set(CURLOPT_REFERER, Spec.Referrer.c_str());

  bool sendsBody = Spec.HasBody || Spec.StreamUpload;
  bool hasContentType = false;
  for (const std::string& line : Spec.Headers) hasContentType |= SameText(HeaderName(line), "Content-Type");
  // libcurl's own Accept, Expect and form Content-Type are not what WinINet sends.
  std::vector<std::string> lines;
  // A line that ends at the colon, such as "Accept:", tells libcurl to leave out the header it
  // would add by itself.
  lines.push_back(Spec.Accept.empty() ? "Accept:" : "Accept: " + Spec.Accept);
  if (Spec.PragmaNoCache) lines.push_back("Pragma: no-cache");
  lines.push_back("Expect:");
  if (sendsBody && !hasContentType) lines.push_back("Content-Type:");
  lines.insert(lines.end(), Spec.Headers.begin(), Spec.Headers.end());
  for (const std::string& line : lines) {
    // On failure curl_slist_append returns null and leaves the old list intact. The separate
    // pointer keeps FHeaderList owning the earlier lines, so Reset or the destructor can free
    // them.
    curl_slist* grown = curl_slist_append(FHeaderList, line.c_str());
    if (grown == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    FHeaderList = grown;
  }
  set(CURLOPT_HTTPHEADER, FHeaderList);

  // Kept as a member because IsFinalAtHeaders has to foresee whether libcurl will follow a
  // redirect.
  FFollowRedirects = !Spec.NoRedirect;
  set(CURLOPT_FOLLOWLOCATION, FFollowRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  if (!Spec.NoCookies) set(CURLOPT_COOKIEFILE, "");  // the engine on; cookies stay across sends

  if (Spec.AccessType == INTERNET_OPEN_TYPE_DIRECT) {
    set(CURLOPT_PROXY, "");
  } else if (Spec.AccessType == INTERNET_OPEN_TYPE_PROXY) {
    set(CURLOPT_PROXY, Spec.Proxy.c_str());
    set(CURLOPT_NOPROXY, Spec.NoProxy.c_str());
  }  // otherwise the environment's http_proxy, https_proxy and no_proxy apply

  // A password without a user name counts as credentials too. With CURLAUTH_ANY libcurl chooses
  // the method from the server's challenge, so a 401 may be only a step on the way; the flag lets
  // IsFinalAtHeaders allow for that.
  FHasCredentials = !Spec.NoAuth && (!Spec.UserName.empty() || !Spec.Password.empty());
  if (FHasCredentials) {
    set(CURLOPT_USERNAME, Spec.UserName.c_str());
    set(CURLOPT_PASSWORD, Spec.Password.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  FHasProxyCredentials = !Spec.ProxyUserName.empty() || !Spec.ProxyPassword.empty();
  if (FHasProxyCredentials) {
    set(CURLOPT_PROXYUSERNAME, Spec.ProxyUserName.c_str());
    set(CURLOPT_PROXYPASSWORD, Spec.ProxyPassword.c_str());
    set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }

  // StreamUpload wins if HasBody is set as well. The size is announced up front, and the bytes are
  // then fetched through ReadCallback as Write supplies them.
  if (Spec.StreamUpload) {
    FUploadTotal = Spec.UploadTotal;
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Spec.UploadTotal));
    set(CURLOPT_READFUNCTION, &THttpTransfer::ReadCallback);
    set(CURLOPT_READDATA, this);
    // Only the method word changes; libcurl still handles the request as a POST, with its body.
    if (Spec.Verb != "POST") set(CURLOPT_CUSTOMREQUEST, Spec.Verb.c_str());
  } else if (Spec.HasBody || Spec.Verb == "POST") {
    // CURLOPT_POSTFIELDS stores the pointer without copying, and the transfer can outlive Spec, so
    // the body is kept in a member. Because the size is set explicitly, the body may contain zero
    // bytes.
    FSendBody = Spec.Body;
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FSendBody.size()));
    set(CURLOPT_POSTFIELDS, FSendBody.c_str());
    if (Spec.Verb != "POST") set(CURLOPT_CUSTOMREQUEST, Spec.Verb.c_str());
  } else if (Spec.Verb == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (Spec.Verb == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, Spec.Verb.c_str());
  }

  DWORD connect = Spec.Timeouts.Connect ? Spec.Timeouts.Connect : kDefaultConnectTimeout;
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
  FConnectTimeout = connect;
  FSendTimeout = Spec.Timeouts.Send ? Spec.Timeouts.Send : kDefaultSendTimeout;
  FReceiveTimeout = Spec.Timeouts.Receive ? Spec.Timeouts.Receive : kDefaultReceiveTimeout;

  set(CURLOPT_HEADERFUNCTION, &THttpTransfer::HeaderCallback);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &THttpTransfer::WriteCallback);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &THttpTransfer::ProgressCallback);
  set(CURLOPT_XFERINFODATA, this);
  set(CURLOPT_PREREQFUNCTION, &THttpTransfer::PrereqCallback);
  set(CURLOPT_PREREQDATA, this);
  return ok ? ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
}

// Starts a new exchange and returns when the final response's headers are in or, for a streamed
// upload, when the connection is ready. The state is Failed from the start, so each early return
// leaves Read and Write refusing to run.
DWORD THttpTransfer::Send(const TSendSpec& Spec) {
  Reset();
  if (FCancelled) return ERROR_INTERNET_OPERATION_CANCELLED;
  FState = TState::Failed;
  if (DWORD error = Configure(Spec)) return error;
  if (curl_multi_add_handle(FMulti, FEasy) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  FInMulti = true;
  // Idle time must not be counted from an earlier exchange.
  FLastActivity = TClock::now();
  if (!Spec.StreamUpload) return AwaitResponse();

  FState = TState::Uploading;
  // PrereqCallback sets FConnected. Drive also returns success when the transfer ends before that,
  // for example on a refused connection, so FResult is checked next.
  DWORD error = Drive([this] { return FConnected; });
  if (error == ERROR_SUCCESS && FDone && FResult != CURLE_OK) error = WinErrorFromCurl(FResult);
  if (error != ERROR_SUCCESS) FState = TState::Failed;
  return error;
}

// Hands one block to ReadCallback and waits until libcurl has taken it all. Bytes beyond the
// announced total are not accepted: with a total of 10, 8 already queued and Size 5, room is 2 and
// Written becomes 2.
DWORD THttpTransfer::Write(const void* Data, DWORD Size, DWORD* Written) {
  *Written = 0;
  if (FState != TState::Uploading) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (FCancelled) return ERROR_INTERNET_OPERATION_CANCELLED;
  uint64_t room = FUploadTotal - FUploadQueued;
  size_t count = static_cast<size_t>(std::min<uint64_t>(Size, room));
  FUpload.assign(static_cast<const char*>(Data), count);
  FUploadPos = 0;
  // Must be raised before the transfer runs on, as ReadCallback compares it with the total to tell
  // the end of the body from a gap between writes.
  FUploadQueued += count;
  // The flag is cleared first because ApplyPause builds its mask from it.
  if (FSendPaused) {
    FSendPaused = false;
    ApplyPause();
  }
  DWORD error = Drive([this] { return FUploadPos == FUpload.size(); });
  size_t taken = FUploadPos;
  FUpload.clear();
  FUploadPos = 0;
  if (error != ERROR_SUCCESS) return error;
  // A transfer that ended well before taking everything, as when the server answers early, is no
  // error here: Written then shows the shorter count. If the whole block was taken, a failure is
  // left for a later call to report.
  if (FDone && taken < count && FResult != CURLE_OK) return WinErrorFromCurl(FResult);
  *Written = static_cast<DWORD>(taken);
  return ERROR_SUCCESS;
}

DWORD THttpTransfer::EndUpload() {
  if (FState != TState::Uploading) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (FUploadQueued < FUploadTotal) {
    // The announced body never came whole; the server would wait for the rest.
    Abandon(CURLE_ABORTED_BY_CALLBACK);
    FState = TState::Failed;
    return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  }
  return AwaitResponse();
}

// Waits for FFinal, which is set at the end of the headers or by the first body byte. If neither
// comes, the way the transfer ended decides whether the last header block is the answer.
DWORD THttpTransfer::AwaitResponse() {
  DWORD error = Drive([this] { return FFinal; });
  if (error == ERROR_SUCCESS && !FFinal) {
    // The transfer ended without a body: the last complete response is the
    // answer, unless the transfer failed before or outside it.
    if (FBlockComplete && EndsBodyCleanly(FResult)) {
      // This is the case of, say, a 401 without a body that libcurl did not answer in spite of
      // having credentials.
      FFinal = true;
    } else if (FResult == CURLE_UNSUPPORTED_PROTOCOL && !IsFollowedRedirect(FResponse.StatusCode)) {
      // libcurl speaks of an unsupported protocol both for a redirect to a
      // scheme it may not follow and for an answer that is not HTTP at all.
      error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    } else {
      // A transfer can end with CURLE_OK and still have no complete response; that must not pass
      // as success.
      error = FResult != CURLE_OK ? WinErrorFromCurl(FResult) : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
  }
  FState = error == ERROR_SUCCESS ? TState::Responded : TState::Failed;
  return error;
}

// Alternates between copying buffered bytes and driving the transfer for more. For a 10-byte body
// and a Size of 8, successive calls yield 8, 2 and 0 bytes. Buffered bytes are handed out before
// FDone is looked at, so data that arrived ahead of a failure is not lost.
DWORD THttpTransfer::Read(void* Buffer, DWORD Size, DWORD* ReadCount) {
  *ReadCount = 0;
  if (FState != TState::Responded) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  char* out = static_cast<char*>(Buffer);
  while (*ReadCount < Size) {
    if (FCancelled) return ERROR_INTERNET_OPERATION_CANCELLED;
    size_t available = FBody.size() - FBodyPos;
    if (available > 0) {
      size_t n = std::min<size_t>(available, Size - *ReadCount);
      std::memcpy(out + *ReadCount, FBody.data() + FBodyPos, n);
      FBodyPos += n;
      *ReadCount += static_cast<DWORD>(n);
      // The transfer resumes only once the buffer is fully drained. WriteCallback takes a chunk of
      // whatever size into an empty buffer, so the held chunk cannot be refused again.
      if (FBodyPos == FBody.size()) {
        FBody.clear();
        FBodyPos = 0;
        if (FRecvPaused) {
          // Cleared before the call, since WriteCallback may run inside it and pause again on a
          // further chunk; clearing afterwards would lose that pause and stall the body.
          FRecvPaused = false;
          ApplyPause();  // may deliver the held chunk at once
        }
      }
      continue;
    }
    if (FDone) break;
    DWORD error = Drive([this] { return FBodyPos < FBody.size(); });
    if (error != ERROR_SUCCESS) {
      // Drive has already ended the transfer and stored its result, so the next call finds FDone
      // with no bytes and reports the error below. A cancellation is caught at the top of the loop
      // instead.
      if (*ReadCount > 0) return ERROR_SUCCESS;  // the error comes with the next call
      return error;
    }
  }
  if (*ReadCount == 0 && FDone && !EndsBodyCleanly(FResult)) return WinErrorFromCurl(FResult);
  return ERROR_SUCCESS;
}

// Runs the transfer until Ready holds. Success means either that Ready holds or that the transfer
// is over, so callers must look at FDone and FResult too. On each error return the transfer has
// been abandoned and cannot continue.
template <class TReady>
DWORD THttpTransfer::Drive(TReady Ready) {
  const TClock::time_point waitStart = TClock::now();
  for (;;) {
    if (FCancelled) {
      Abandon(CURLE_ABORTED_BY_CALLBACK);
      return ERROR_INTERNET_OPERATION_CANCELLED;
    }
    // Tested before any network work, so a wait that is already satisfied returns at once and a
    // finished transfer is never polled.
    if (Ready() || FDone) return ERROR_SUCCESS;
    int running = 0;
    if (curl_multi_perform(FMulti, &running) != CURLM_OK) {
      Abandon(CURLE_FAILED_INIT);
      return ERROR_INTERNET_INTERNAL_ERROR;
    }
    CollectDone();
    // Cancel may have come during the callbacks. Going round again reports it as a cancellation
    // and not as the write or abort error the callbacks caused.
    if (FCancelled) continue;
    if (Ready() || FDone) return ERROR_SUCCESS;

    long waitMs = 1000;
    // Until a connection exists, only libcurl's own connect time-out applies.
    if (FConnected) {
      TClock::time_point now = TClock::now();
      // Idle time starts at the later of the last activity and the start of this call. If the last
      // byte came at 0 s and the caller returns at 50 s, a 30 s limit expires at 80 s and not at
      // once.
      TClock::time_point since = std::max(FLastActivity, waitStart);
      long idle = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
      long limit = static_cast<long>(InSendPhase() ? FSendTimeout : FReceiveTimeout);
      // A follow-up request may need a new connection, so the wait is stretched to the connect
      // limit if that is longer: with the defaults, 60000 ms in place of 30000.
      if (FBetweenRequests) limit = std::max(limit, static_cast<long>(FConnectTimeout));
      if (idle >= limit) {
        Abandon(CURLE_OPERATION_TIMEDOUT);
        return ERROR_INTERNET_TIMEOUT;
      }
      // Wakes the loop at the deadline: with a limit of 30000 and 29600 ms idle, it polls for at
      // most 400 ms.
      waitMs = std::min(waitMs, limit - idle);
    }
    curl_multi_poll(FMulti, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
}

// Picks up the result once libcurl reports the transfer finished. The handle is removed only after
// the loop, because removing it invalidates the message being read.
void THttpTransfer::CollectDone() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(FMulti, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == FEasy) {
      FResult = msg->data.result;
      FDone = true;
    }
  }
  if (FDone && FInMulti) {
    curl_multi_remove_handle(FMulti, FEasy);
    FInMulti = false;
  }
}

// Stops a running transfer and records CurlCode as its result. A result that is already there is
// kept, so the first outcome is the one reported.
void THttpTransfer::Abandon(int CurlCode) {
  if (FInMulti) curl_multi_remove_handle(FMulti, FEasy);
  FInMulti = false;
  if (!FDone) {
    FDone = true;
    FResult = CurlCode;
  }
}

void THttpTransfer::ApplyPause() {
  if (!FInMulti) return;
  // curl_easy_pause sets both directions in one call, so the mask must carry the direction that is
  // to stay paused; 0 lets both run.
  int mask = (FRecvPaused ? CURLPAUSE_RECV : 0) | (FSendPaused ? CURLPAUSE_SEND : 0);
  curl_easy_pause(FEasy, mask);
}

// While request bytes wait to go out, the send time-out applies; once all
// are out, the wait for the answer is a receive.
bool THttpTransfer::InSendPhase() const {
  // Covers streamed bytes not yet taken by libcurl.
  if (FState == TState::Uploading && FUploadPos < FUpload.size()) return true;
  // Covers bytes libcurl has yet to send, by the counters from ProgressCallback: 400 of 1000 sent
  // is still the send phase. A complete response to this request ends the phase even if body bytes
  // remain.
  return !FBlockComplete && FUlTotal > 0 && FUlNow < FUlTotal;
}

// --- libcurl callbacks ------------------------------------------------------

size_t THttpTransfer::HeaderCallback(char* Data, size_t Size, size_t Count, void* Self) {
  auto* self = static_cast<THttpTransfer*>(Self);
  size_t length = Size * Count;
  // Returning anything but the full length makes libcurl end the transfer.
  if (self->FCancelled) return 0;
  self->FLastActivity = TClock::now();
  // Trailers must not reach OnHeaderLine, where they would be gathered as part of another
  // response.
  if (self->FBodyStarted) return length;  // trailers of a chunked body
  std::string_view line(Data, length);
  if (Trim(line).empty())
    self->OnHeaderBlockEnd();
  else
    self->OnHeaderLine(line);
  return length;
}

// Builds FPending line by line. Line is a view into libcurl's buffer, so whatever is kept gets
// copied. It is not blank, since HeaderCallback sends blank lines elsewhere, so front() is valid
// below.
void THttpTransfer::OnHeaderLine(std::string_view Line) {
  while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n')) Line.remove_suffix(1);
  // Each response in a chain, such as an interim one, a redirect and the final one, opens with its
  // own status line and starts a fresh block. "HTTP/1.1 404 Not Found" splits into Version
  // "HTTP/1.1", code "404" and StatusText "Not Found"; the code grows as 4, 40, 404.
  if (Line.substr(0, 5) == "HTTP/") {
    FPending = THttpResponse();
    FBlockComplete = false;
    size_t space = Line.find(' ');
    FPending.Version = std::string(Line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? std::string_view() : Line.substr(space + 1);
    size_t codeEnd = rest.find(' ');
    std::string_view code = rest.substr(0, codeEnd);
    FPending.StatusCode = 0;
    for (char c : code) FPending.StatusCode = c >= '0' && c <= '9' ? FPending.StatusCode * 10 + (c - '0') : 0;
    FPending.StatusText = codeEnd == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(codeEnd)));
    FPending.Lines.emplace_back(Line);
    return;
  }
  if (FPending.Lines.empty()) return;  // no status line yet
  // After "X-A: one", the line "  two" makes the value "one two" and the stored line "X-A: one
  // two".
  if ((Line.front() == ' ' || Line.front() == '\t') && !FPending.Headers.empty()) {
    // A folded continuation of the previous header's value.
    FPending.Headers.back().second += ' ';
    FPending.Headers.back().second += Trim(Line);
    FPending.Lines.back() += ' ';
    FPending.Lines.back() += Trim(Line);
    return;
  }
  size_t colon = Line.find(':');
  // Such a line goes into neither list, so the last entries of Lines and Headers belong to the
  // same header, as the folding above requires.
  if (colon == std::string_view::npos) return;
  // Only the first colon separates: "X-Time: 10:20" gives the value "10:20".
  FPending.Headers.emplace_back(std::string(Trim(Line.substr(0, colon))), std::string(Trim(Line.substr(colon + 1))));
  FPending.Lines.emplace_back(Line);
}

// Publishes the finished block as FResponse and decides whether it is the answer. It runs for
// interim and redirect responses too, so the receiver can get several response notifications in
// one exchange.
void THttpTransfer::OnHeaderBlockEnd() {
  if (FPending.Lines.empty()) return;
  FResponse = std::move(FPending);
  FPending = THttpResponse();
  FBlockComplete = true;
  DWORD headerBytes = 0;
  // The 2 stands for the line end stripped earlier: "HTTP/1.1 200 OK" and "X-A: b" count 17 + 8 =
  // 25 bytes.
  for (const std::string& line : FResponse.Lines) headerBytes += static_cast<DWORD>(line.size() + 2);
  Notify(INTERNET_STATUS_RESPONSE_RECEIVED, &headerBytes, sizeof headerBytes);
  if (IsFinalAtHeaders(FResponse)) {
    FFinal = true;
    return;
  }
  // libcurl skips this response's body and sends another request, perhaps
  // on a new connection: until that request starts, a connect may be under way.
  FBetweenRequests = true;
  const std::string* location = FResponse.Find("Location", 0);
  if (FFollowRedirects && IsFollowedRedirect(FResponse.StatusCode) && location != nullptr) {
    std::string target = RedirectTarget(*location);
    Notify(INTERNET_STATUS_REDIRECT, target.c_str(), static_cast<DWORD>(target.size() + 1));
  }
}

// Whether the response whose headers just ended is the one the caller gets.
// libcurl itself follows redirects and answers authentication challenges when
// it has credentials; those responses' bodies are skipped. When it is not
// certain (a challenge that libcurl may or may not answer), the first body
// byte or the end of the transfer decides.
bool THttpTransfer::IsFinalAtHeaders(const THttpResponse& R) const {
  int code = R.StatusCode;
  if (code >= 100 && code < 200) return false;
  if (FFollowRedirects && IsFollowedRedirect(code) && R.Find("Location", 0) != nullptr) return false;
  // The credentials may be refused, leaving this 401 as the answer after all; WriteCallback or
  // AwaitResponse then marks it final.
  if (code == 401 && FHasCredentials) return false;
  if (code == 407 && FHasProxyCredentials) return false;
  return true;
}

// Resolves Location against the URL of the request just answered: from the path /a/b, the value
// "c" leads to /a/c. If a step fails, Location is returned as received.
std::string THttpTransfer::RedirectTarget(const std::string& Location) const {
  std::string result = Location;
  char* effective = nullptr;
  curl_easy_getinfo(FEasy, CURLINFO_EFFECTIVE_URL, &effective);
  CURLU* url = curl_url();
  if (url == nullptr) return result;
  char* resolved = nullptr;
  // The order matters: setting a relative URL on a handle that already holds a full one resolves
  // it against that one.
  if (effective != nullptr && curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, Location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
    result = resolved;
  }
  // The resolved string belongs to the caller and must be freed, while the effective URL stays
  // owned by the easy handle.
  curl_free(resolved);
  curl_url_cleanup(url);
  return result;
}

size_t THttpTransfer::WriteCallback(char* Data, size_t Size, size_t Count, void* Self) {
  auto* self = static_cast<THttpTransfer*>(Self);
  size_t length = Size * Count;
  if (self->FCancelled) return 0;
  // libcurl hands over only the body of the response it settles on.
  self->FFinal = true;
  self->FBodyStarted = true;
  // Drops the bytes already read, so that the size tested next counts unread bytes only.
  if (self->FBodyPos > 0) {
    self->FBody.erase(0, self->FBodyPos);
    self->FBodyPos = 0;
  }
  // With 60000 bytes unread, a chunk of 16384 would pass the limit of 65536, so libcurl keeps it
  // and offers it again after the pause. An empty buffer takes any chunk, as one larger than the
  // limit could otherwise never get through.
  if (!self->FBody.empty() && self->FBody.size() + length > kBodyBufferLimit) {
    self->FRecvPaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  self->FBody.append(Data, length);
  self->FLastActivity = TClock::now();
  return length;
}

// Supplies request body bytes from the current Write. With nothing left there are two cases:
// returning 0 tells libcurl the body is over, so while fewer bytes than announced have been queued
// it pauses instead and waits for the next Write.
size_t THttpTransfer::ReadCallback(char* Data, size_t Size, size_t Count, void* Self) {
  auto* self = static_cast<THttpTransfer*>(Self);
  if (self->FCancelled) return CURL_READFUNC_ABORT;
  size_t available = self->FUpload.size() - self->FUploadPos;
  if (available == 0) {
    if (self->FUploadQueued >= self->FUploadTotal) return 0;
    self->FSendPaused = true;
    return CURL_READFUNC_PAUSE;
  }
  size_t n = std::min(available, Size * Count);
  std::memcpy(Data, self->FUpload.data() + self->FUploadPos, n);
  self->FUploadPos += n;
  self->FLastActivity = TClock::now();
  return n;
}

int THttpTransfer::ProgressCallback(void* Self, int64_t, int64_t DlNow, int64_t UlTotal, int64_t UlNow) {
  auto* self = static_cast<THttpTransfer*>(Self);
  if (self->FCancelled) return 1;
  // libcurl also calls this when nothing has moved, so only a changed counter counts as activity;
  // otherwise the idle limit would never be reached.
  if (DlNow != self->FDlNow || UlNow != self->FUlNow) self->FLastActivity = TClock::now();
  self->FDlNow = DlNow;
  self->FUlNow = UlNow;
  self->FUlTotal = UlTotal;
  return 0;
}

// libcurl calls this when a connection is ready and the request is about to go out, once for each
// request, so follow-ups after a redirect or a challenge come through here as well.
int THttpTransfer::PrereqCallback(void* Self, char* PrimaryIp, char*, int, int) {
  auto* self = static_cast<THttpTransfer*>(Self);
  if (self->FCancelled) return CURL_PREREQFUNC_ABORT;
  self->FConnected = true;
  self->FBetweenRequests = false;
  // FResponse now belongs to the previous request. Were this left set, a connection lost during a
  // follow-up would make AwaitResponse return the old redirect as the answer.
  self->FBlockComplete = false;
  self->FLastActivity = TClock::now();
  std::string address = PrimaryIp ? PrimaryIp : "";
  self->Notify(INTERNET_STATUS_CONNECTED_TO_SERVER, address.c_str(), static_cast<DWORD>(address.size() + 1));
  self->Notify(INTERNET_STATUS_SENDING_REQUEST, nullptr, 0);
  return CURL_PREREQFUNC_OK;
}

}  // namespace net
