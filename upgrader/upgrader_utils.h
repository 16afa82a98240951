#pragma once
// Plain routines the HTTP client and the upgrader share: the online test,
// opening a URL, the temporary folder, URL cracking and file names from
// URLs, version comparison, HTTP dates, file times and sizes, resources and
// closing the application. None keeps state; all may run on any thread
// except CloseApplication (main thread).

#include <functional>
#include <string>
#include <vector>

#include "platform/os/windows_types.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/types.h"

// The registry's dial-up flag when it is there, else whether a network
// interface other than loopback is up.
bool IsOnline();
// Whether the local host name resolves to an address (the last one counts)
// other than 127.0.0.1.
bool HasLocalAddress();
// Part * 100 / Total rounded, 0 when Total <= 0; at most 255.
Byte PercentOf(Double Part, Double Total);

// The program registered (HKEY_CLASSES_ROOT) to open files of Extension,
// or "".
void GetRegisteredCommand(const std::string& Extension, std::string& Command);
// Opens URL ("http://" put in front when it has no "://") in the registered
// browser (UseBrowser) or with the desktop's opener.
void OpenURL(std::string URL, bool UseBrowser);

// The temporary folder with a trailing delimiter; the program's folder when
// the temporary one does not exist.
std::string GetTempDir();
// DirectoryExists is the runtime's (platform/rtl/file_utils.h).

// Splits URL ("http://" assumed when it has no "://"). False, outputs left
// alone, when the URL cannot be split.
bool CrackURL(std::string URL, std::string& Scheme, std::string& Host, Word& Port, std::string& ExtraInfo,
              std::string& Password, std::string& UserName, std::string& Path);
std::string GetHostName(const std::string& URL);
// The file-name part: after the last "/", "\" or ":".
std::string URLToFileName(const std::string& URL);

// Four dotted parts; missing ones are "0".
void SplitVersion(const std::string& Version, std::string (&Parts)[4]);
// +1, 0 or -1 by the numeric parts; when a part is not a number, the sign of
// a plain comparison of the whole texts.
int8_t CompareVersions(const std::string& A, const std::string& B);

// An HTTP date (RFC 1123, RFC 850 or asctime form, two-digit years and
// +hhmm/-hhmm offsets accepted) as local time; 0 for empty or unreadable
// text.
TDateTime ParseHTTPDate(const std::string& Text);

// Sets the times (local TDateTime; -1.0 leaves one alone). The creation
// time cannot be set on this system and is accepted.
bool SetFileTimes(const std::string& FileName, TDateTime Creation, TDateTime LastWrite, TDateTime LastAccess);
// The file's size, -1 when it cannot be opened.
Int64 GetFileSize64(const std::string& FileName);
// Writes the whole resource into Stream; false when Stream is null, the
// resource is missing or empty.
bool ResourceToStream(HINSTANCE Instance, LPCSTR Name, LPCSTR ResType, TStream* Stream);

// Closes the main form and terminates the application, through the closer
// the user-interface layer installs; without one, the process exits.
void CloseApplication();
void SetApplicationCloser(std::function<void()> Closer);

namespace upgrader {

// Splits a registered command line into the program and its parameters.
void SplitCommand(const std::string& Command, std::string& Program, std::string& Params);

// The rule behind HasLocalAddress, on a resolved address list.
bool LastAddressIsNotLoopback(const std::vector<std::string>& Addresses);

// Local time <-> UTC with the offset in force at that moment.
TDateTime LocalToUtc(TDateTime Local);
TDateTime UtcToLocal(TDateTime Utc);

}  // namespace upgrader
