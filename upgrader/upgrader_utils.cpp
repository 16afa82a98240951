/*
 * Gathers the system-facing helpers of the upgrader: registered commands and opening addresses,
 * network checks, URL and version splitting, HTTP dates, file times and sizes, resources and
 * closing the program. Dates from a server pass through ParseHTTPDate, which returns local time,
 * and SetFileTimes takes local times and turns them back to UTC, so the two fit together. Command
 * lookup runs from the registry through SplitCommand to OpenURL. Most helpers report failure by a
 * false, empty, zero or -1 result. The one piece of shared state is the application closer, kept
 * under a lock.
 */
#include "upgrader/upgrader_utils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/net/network_state.h"
#include "platform/net/url_crack.h"
#include "platform/net/wininet.h"
#include "platform/net/winsock.h"
#include "platform/os/file_api.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/resources.h"
#include "platform/os/system_time.h"
#include "platform/os/temp_files.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/text_case.h"

namespace {

// Asks for the size first, then for the data. False leaves Value untouched, while an existing but
// empty value gives true and "", a difference GetRegisteredCommand relies on.
bool ReadDefaultValue(HKEY Root, const std::string& Key, std::string& Value) {
  HKEY key = 0;
  if (RegOpenKeyA(Root, Key.c_str(), &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (size == 0 || RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                         ERROR_SUCCESS) {
      // The second query may report fewer bytes than the first. Closing NULs are then dropped, as
      // registry strings are usually stored with their terminator.
      data.resize(std::min<size_t>(size, data.size()));
      while (!data.empty() && data.back() == '\0') data.pop_back();
      Value = data;
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Folds a missing value and an empty one into "".
std::string DefaultValue(HKEY Root, const std::string& Key) {
  std::string v;
  ReadDefaultValue(Root, Key, v);
  return v;
}

// A file extension: the text after the last "." of the name, without blanks.
bool HasFileExtension(const std::string& Program) {
  // The extension includes its dot, so a lone "." does not count. The blank test rejects "app.exe
  // -x", whose extension reads ".exe -x".
  std::string ext = ExtractFileExt(Program);
  return ext.size() > 1 && ext.find(' ') == std::string::npos;
}

// The function object is built on first use, so it can be set during static initialization.
// Callers hold gCloserLock while they use the reference.
std::function<void()>& Closer() {
  static std::function<void()> closer;
  return closer;
}

std::mutex gCloserLock;

const char* const kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// The order matters here, since MonthIndex derives the month number from the position; the day
// names are only searched for a match.
const char* const kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Compares three letters regardless of case, so "Feb" and "february" both give 2. 0 means "not a
// month".
int MonthIndex(const std::string& Token) {
  if (Token.size() < 3) return 0;
  std::string t = UpperCase(Token.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (t == kMonthNames[i]) return i + 1;
  return 0;
}

// Reads the next token of an HTTP date: leading blanks and separators are
// skipped, the token ends at the separator or a blank.
std::string NextToken(const std::string& s, size_t& at, char sep) {
  while (at < s.size() && (s[at] == ' ' || s[at] == sep || s[at] == '\t')) ++at;
  // On return the position rests on the character that ended the token, and the next call skips
  // it. At the end of the text the token is "".
  size_t start = at;
  while (at < s.size() && s[at] != ' ' && s[at] != sep && s[at] != '\t') ++at;
  return s.substr(start, at - start);
}

// Raises instead of returning a marker; ParseHTTPDate catches the error and answers 0.
Integer ToInt(const std::string& Token) {
  Integer v;
  if (Token.empty() || !TryStrToInt(Token, v)) throw EConvertError("'" + Token + "' is not a valid integer value");
  return v;
}

// Seconds east of UTC in force at the UTC moment `when`.
long OffsetSeconds(time_t when) {
  TIME_ZONE_INFORMATION tz;
  DWORD r = os::TimeZoneInformationAt(when, &tz);
  // The bias is in minutes and is what must be added to local time to get UTC, hence the sign
  // change: a bias of -60 becomes 3600 seconds east.
  long bias = tz.Bias + (r == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : tz.StandardBias);
  return -bias * 60L;
}

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as TDateTime

// Rounds because a second is not an exact fraction of a day in a double; cutting off could lose
// one.
time_t ToTimeT(TDateTime t) { return static_cast<time_t>(std::llround((t - kUnixEpochDays) * SecsPerDay)); }

FILETIME FileTimeOfUtc(TDateTime Utc) {
  int64_t seconds = std::llround((Utc - kUnixEpochDays) * SecsPerDay);
  // FILETIME counts 100 ns steps from 1601, so the constant moves the Unix epoch there and a
  // second is 10,000,000 steps.
  int64_t ticks = 116444736000000000LL + seconds * 10000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace

namespace upgrader {

TDateTime UtcToLocal(TDateTime Utc) { return Utc + static_cast<double>(OffsetSeconds(ToTimeT(Utc))) / SecsPerDay; }

TDateTime LocalToUtc(TDateTime Local) {
  // The offset of the moment itself: a first guess from the local reading,
  // then the offset of that guess (right except within the hour a clock
  // change repeats or skips).
  TDateTime guess = Local - static_cast<double>(OffsetSeconds(ToTimeT(Local))) / SecsPerDay;
  // The second lookup matters near a clock change. Say the offset goes from +1 to +2 hours at
  // 01:00 UTC: local 01:30 read as UTC gives +2 and a guess of 23:30 the day before, whose offset
  // is +1, so the result is the right 00:30.
  return Local - static_cast<double>(OffsetSeconds(ToTimeT(guess))) / SecsPerDay;
}

bool LastAddressIsNotLoopback(const std::vector<std::string>& Addresses) {
  return !Addresses.empty() && Addresses.back() != "127.0.0.1";
}

// A quoted command is cut at its quotes: "C:\a b\app.exe" "%1" gives the path and %1, and text
// before the first quote is dropped. Without a quoted pair, the cut is guessed from separators and
// file extensions.
void SplitCommand(const std::string& Command, std::string& Program, std::string& Params) {
  std::string text = Trim(Command);
  Program.clear();
  Params.clear();
  size_t q1 = text.find('"');
  size_t q2 = q1 == std::string::npos ? std::string::npos : text.find('"', q1 + 1);
  if (q2 != std::string::npos) {
    Program = text.substr(q1 + 1, q2 - q1 - 1);
    Params = text.substr(q2 + 1);
    size_t p1 = Params.find('"');
    size_t p2 = p1 == std::string::npos ? std::string::npos : Params.find('"', p1 + 1);
    if (p2 != std::string::npos) {
      // The later quote goes first; erasing p1 before it would shift p2 by one.
      Params.erase(p2, 1);
      Params.erase(p1, 1);
    }
  } else {
    // The whole text is the program until a cut proves better, so a command without parameters
    // passes unchanged.
    Program = text;
    static const char* const kSeparators[] = {" -", " /", " \\", ",", " %"};
    for (const char* sep : kSeparators) {
      size_t at = text.find(sep);
      if (at == std::string::npos) continue;
      std::string program = text.substr(0, at);
      // A comma is dropped, but the other separators keep their sign as part of the parameters: "
      // -x" stays and is trimmed to "-x" at the end.
      std::string params = std::strcmp(sep, ",") == 0 ? text.substr(at + 1) : text.substr(at);
      // A cut is taken only when the front part ends in an extension and the whole text does not.
      // For "app.exe -x" the front "app.exe" qualifies, and the first separator that does ends the
      // search.
      if (HasFileExtension(program) && !HasFileExtension(Program)) {
        Program = program;
        Params = params;
        break;
      }
    }
    // Handles a DLL named after its runner: "rundll32 shell.dll" becomes the program "rundll32"
    // with "shell.dll" as parameter. The blank is sought in the file name alone, so one in the
    // folder does not cut.
    if (UpperCase(ExtractFileExt(Program)) == ".DLL" && UpperCase(Program).find("RUNDLL") != std::string::npos) {
      std::string folder = Program.substr(0, Program.size() - ExtractFileName(Program).size());
      std::string name = ExtractFileName(Program);
      size_t blank = name.find(' ');
      if (blank != std::string::npos) {
        Program = folder + name.substr(0, blank);
        Params = name.substr(blank + 1);
      }
    }
  }
  Program = Trim(Program);
  Params = Trim(Params);
}

}  // namespace upgrader

// The registry value "Remote Connection" decides when it can be read, by its first byte; otherwise
// the state of the network interfaces does.
bool IsOnline() {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\RemoteAccess", 0, KEY_QUERY_VALUE,
                    &key) == ERROR_SUCCESS) {
    BYTE value[4] = {};
    DWORD size = sizeof value, type = 0;
    LONG r = RegQueryValueExA(key, "Remote Connection", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS) return value[0] == 1;
  }
  // The host name resolves through /etc/hosts here whether or not a network
  // is up, so the interfaces decide.
  return net::IsNetworkInterfaceUp();
}

bool HasLocalAddress() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  std::vector<std::string> addresses;
  // The buffer is zeroed and one byte shorter is offered, so the name stays terminated even when
  // it fills the space.
  char name[64] = {};
  if (gethostname(name, sizeof name - 1) == 0) {
    if (hostent* host = gethostbyname(name); host && host->h_addrtype == AF_INET) {
      for (char** a = host->h_addr_list; *a; ++a) {
        in_addr address;
        // The list entries are raw address bytes, four for AF_INET as checked above; copying
        // avoids relying on their alignment.
        std::memcpy(&address, *a, sizeof address);
        addresses.push_back(inet_ntoa(address));
      }
    }
  }
  WSACleanup();
  return upgrader::LastAddressIsNotLoopback(addresses);
}

// Gives 33 for 1 of 3, and 0 for a total that is zero, negative or not a number. Results above 100
// are kept and stop at 255, because the limit is tested before the narrowing cast.
Byte PercentOf(Double Part, Double Total) {
  if (!(Total > 0)) return 0;
  long double p = static_cast<long double>(Part) * 100 / Total;
  if (!(p > 0)) return 0;
  if (p >= 255) return 255;
  return static_cast<Byte>(Round(p));
}

// Goes from the extension to its file type and on to that type's open command. Command stays empty
// when a step finds nothing. The other verbs are tried only if the open command cannot be read,
// not if it is empty.
void GetRegisteredCommand(const std::string& Extension, std::string& Command) {
  Command.clear();
  if (Extension.empty() || Extension == ".") return;
  std::string type = DefaultValue(HKEY_CLASSES_ROOT, Extension);
  if (type.empty()) return;
  std::string command;
  if (!ReadDefaultValue(HKEY_CLASSES_ROOT, "\\" + type + "\\shell\\open\\command", command)) {
    HKEY shell = 0;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, ("\\" + type + "\\shell\\").c_str(), &shell) == ERROR_SUCCESS) {
      std::vector<std::string> names;
      for (DWORD i = 0;; ++i) {
        char name[256];
        // The length goes in as the buffer's size and comes back as the name's, so it is set anew
        // in each round.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(shell, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
      }
      RegCloseKey(shell);
      std::string chosen;
      // Runs backwards without stopping, so the verb listed first among those containing "open"
      // wins.
      for (size_t i = names.size(); i-- > 0;)
        if (LowerCase(names[i]).find("open") != std::string::npos) chosen = names[i];
      if (!chosen.empty()) {
        command = DefaultValue(HKEY_CLASSES_ROOT, "\\" + type + "\\shell\\" + chosen + "\\command");
      } else {
        for (const std::string& n : names) {
          command = DefaultValue(HKEY_CLASSES_ROOT, "\\" + type + "\\shell\\" + n + "\\command");
          if (!command.empty()) break;
        }
      }
    }
  }
  std::string params;
  // Only the program is wanted; its registered parameters are dropped.
  upgrader::SplitCommand(command, Command, params);
}

void OpenURL(std::string URL, bool UseBrowser) {
  if (URL.find("://") == std::string::npos) URL = "http://" + URL;
  if (UseBrowser) {
    std::string browser;
    GetRegisteredCommand(".html", browser);
    if (!browser.empty()) {
      ShellExecuteA(0, "open", browser.c_str(), URL.c_str(), nullptr, SW_SHOWNORMAL);
      return;
    }
  }
  ShellExecuteA(0, "open", URL.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string GetTempDir() {
  char buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(MAX_PATH, buffer);
  // When the buffer is too small GetTempPathA returns the size it needs, so a result of MAX_PATH
  // or more is no path.
  std::string dir = n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
  if (!dir.empty()) dir = IncludeTrailingPathDelimiter(dir);
  // Falls back to the program's own folder, which may not be writable.
  if (dir.empty() || !DirectoryExists(dir)) {
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(0, self, MAX_PATH);
    dir = ExtractFilePath(self);
  }
  return dir;
}

// On false the results keep their former values. On success the lengths reported by the parser
// bound each copy, so absent parts become "".
bool CrackURL(std::string URL, std::string& Scheme, std::string& Host, Word& Port, std::string& ExtraInfo,
              std::string& Password, std::string& UserName, std::string& Path) {
  if (URL.find("://") == std::string::npos) URL = "http://" + URL;
  net::TUrlComponentBuffers b;
  if (!InternetCrackUrlA(URL.c_str(), static_cast<DWORD>(URL.size()), ICU_ESCAPE, &b.Parts)) return false;
  Scheme.assign(b.Scheme, b.Parts.dwSchemeLength);
  Host.assign(b.HostName, b.Parts.dwHostNameLength);
  Port = b.Parts.nPort;
  UserName.assign(b.UserName, b.Parts.dwUserNameLength);
  Password.assign(b.Password, b.Parts.dwPasswordLength);
  Path.assign(b.UrlPath, b.Parts.dwUrlPathLength);
  ExtraInfo.assign(b.ExtraInfo, b.Parts.dwExtraInfoLength);
  return true;
}

std::string GetHostName(const std::string& URL) {
  std::string scheme, host, extra, password, user, path;
  Word port = 0;
  // The outcome can be ignored, since a failed split leaves the host empty.
  CrackURL(URL, scheme, host, port, extra, password, user, path);
  return host;
}

std::string URLToFileName(const std::string& URL) {
  size_t at = URL.find_last_of("/\\:");
  return at == std::string::npos ? URL : URL.substr(at + 1);
}

void SplitVersion(const std::string& Version, std::string (&Parts)[4]) {
  // The added dot closes the last part, so "1.2" yields 1, 2, 0, 0. An empty version yields an
  // empty first part, and parts after the fourth are ignored.
  std::string rest = Version + ".";
  for (std::string& part : Parts) {
    size_t dot = rest.find('.');
    if (dot == std::string::npos) {
      part = "0";
    } else {
      part = rest.substr(0, dot);
      rest.erase(0, dot + 1);
    }
  }
}

int8_t CompareVersions(const std::string& A, const std::string& B) {
  std::string a[4], b[4];
  SplitVersion(A, a);
  SplitVersion(B, b);
  Integer na[4], nb[4];
  for (int i = 0; i < 4; ++i) {
    na[i] = StrToIntDef(a[i], -1);
    nb[i] = StrToIntDef(b[i], -1);
    // One unreadable part makes the whole comparison textual, even if earlier parts already
    // differ: "2.0.x" ranks above "10.0". An empty version ends here too and ranks below any other
    // text.
    if (na[i] == -1 || nb[i] == -1) {
      int c = A.compare(B);
      return static_cast<int8_t>((c > 0) - (c < 0));
    }
  }
  for (int i = 0; i < 4; ++i)
    if (na[i] != nb[i]) return na[i] > nb[i] ? 1 : -1;
  return 0;
}

// Accepts day-month-year with blanks or dashes and the asctime order, such as "Sun, 20 Feb 2005
// 10:00:00 GMT", "20-Feb-05" or "Feb 20 10:00:00 2005". The result is local time, and 0 stands for
// an empty or unreadable date.
TDateTime ParseHTTPDate(const std::string& Text) {
  std::string s = Trim(Text);
  if (s.empty()) return 0;
  if (s.size() >= 3) {
    std::string head = UpperCase(s.substr(0, 3));
    for (const char* day : kDayNames) {
      if (head == day) {
        // Cuts through the first blank, so "Sun," and "Sunday," go alike. The weekday is not
        // checked against the date.
        size_t blank = s.find(' ');
        s = blank == std::string::npos ? std::string() : TrimLeft(s.substr(blank + 1));
        break;
      }
    }
  }
  size_t firstBlank = s.find(' ');
  size_t dash = s.find('-', 1);
  // A dash separates the date only if it comes before the first blank; a later one may belong to a
  // zone such as "-0500".
  char sep = dash != std::string::npos && dash < firstBlank ? '-' : ' ';
  try {
    size_t at = 0;
    std::string token = NextToken(s, at, sep);
    Integer day, month = MonthIndex(token);
    if (month != 0) {
      day = ToInt(NextToken(s, at, sep));
    } else {
      day = ToInt(token);
      month = MonthIndex(NextToken(s, at, sep));
      if (month == 0) return 0;
    }
    // The asctime form puts the time before the year.
    std::string timeText;
    size_t before = at;
    std::string yearText = NextToken(s, at, sep);
    if (yearText.find(':') != std::string::npos) {
      timeText = yearText;
      before = at;
      yearText = NextToken(s, at, sep);
    }
    Integer year;
    if (!TryStrToInt(yearText, year)) {
      if (!TryStrToInt(Trim(s.substr(before)), year)) return 0;
      at = s.size();
    }
    if (year < 0) return 0;
    // Two-digit years turn at 80: 05 becomes 2005 and 94 becomes 1994.
    if (year < 80)
      year += 2000;
    else if (year < 100)
      year += 1900;
    TDateTime result;
    if (!TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), result)) return 0;
    // Takes the time after the year unless the asctime form already gave it. A date with no colon
    // left keeps midnight.
    if (timeText.empty() && s.find(':', at) != std::string::npos) {
      while (at < s.size() && s[at] == ' ') ++at;
      size_t end = s.find(' ', at);
      timeText = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? s.size() : end;
    }
    if (!timeText.empty()) {
      // Missing or unreadable parts count as 0, so "10:30" means 10:30:00.
      Integer parts[3] = {0, 0, 0};
      size_t from = 0;
      for (int i = 0; i < 3; ++i) {
        size_t colon = timeText.find(':', from);
        parts[i] = StrToIntDef(timeText.substr(from, colon == std::string::npos ? std::string::npos : colon - from), 0);
        if (colon == std::string::npos) break;
        from = colon + 1;
      }
      TDateTime time;
      if (!TryEncodeTime(static_cast<Word>(parts[0]), static_cast<Word>(parts[1]), static_cast<Word>(parts[2]), 0,
                         time) ||
          parts[0] < 0 || parts[1] < 0 || parts[2] < 0)
        return 0;
      result += time;
    }
    std::string rest = at < s.size() ? Trim(s.substr(at)) : std::string();
    // A zone east of UTC is ahead of it, so its offset is taken off: "+0130" subtracts 90 minutes.
    // Text without a sign, such as "GMT", changes nothing.
    if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
      Integer hours = StrToIntDef(rest.substr(1, 2), 0), minutes = StrToIntDef(rest.substr(3, 2), 0);
      double offset = (hours * 60 + minutes) / static_cast<double>(MinsPerDay);
      result -= rest[0] == '+' ? offset : -offset;
    }
    return upgrader::UtcToLocal(result);
  } catch (const EConvertError&) {
    return 0;
  }
}

// A time of -1.0 means "leave as it is"; the current times are read first so that they can be
// written back for those.
bool SetFileTimes(const std::string& FileName, TDateTime Creation, TDateTime LastWrite, TDateTime LastAccess) {
  THandle h = CreateFileA(FileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME creation, access, write;
  bool ok = GetFileTime(h, &creation, &access, &write) != 0;
  if (ok) {
    // File times are UTC; the TDateTime values are local times.
    if (Creation != -1.0) creation = FileTimeOfUtc(upgrader::LocalToUtc(Creation));
    if (LastWrite != -1.0) write = FileTimeOfUtc(upgrader::LocalToUtc(LastWrite));
    if (LastAccess != -1.0) access = FileTimeOfUtc(upgrader::LocalToUtc(LastAccess));
    ok = SetFileTime(h, &creation, &access, &write) != 0;
  }
  CloseHandle(h);
  return ok;
}

// Asks for no read or write access, as only the size is queried. -1 means failure, which keeps an
// empty file (0) apart.
Int64 GetFileSize64(const std::string& FileName) {
  THandle h = CreateFileA(FileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size;
  Int64 result = GetFileSizeEx(h, &size) ? size.QuadPart : -1;
  CloseHandle(h);
  return result;
}

bool ResourceToStream(HINSTANCE Instance, LPCSTR Name, LPCSTR ResType, TStream* Stream) {
  if (!Stream) return false;
  HRSRC info = FindResourceA(Instance, Name, ResType);
  if (!info) return false;
  HGLOBAL data = LoadResource(Instance, info);
  if (!data) return false;
  const void* bytes = LockResource(data);
  DWORD size = SizeofResource(Instance, info);
  // An empty resource counts as a failure, and nothing is written to the stream.
  if (!bytes || size == 0) return false;
  Stream->WriteBuffer(bytes, static_cast<Integer>(size));
  return true;
}

void SetApplicationCloser(std::function<void()> Closer) {
  std::lock_guard<std::mutex> guard(gCloserLock);
  ::Closer() = std::move(Closer);
}

void CloseApplication() {
  std::function<void()> closer;
  {
    std::lock_guard<std::mutex> guard(gCloserLock);
    // The closer is copied under the lock and called after its release, so one that calls
    // SetApplicationCloser does not wait on itself.
    closer = ::Closer();
  }
  if (closer)
    closer();
  else
    std::exit(0);
}
