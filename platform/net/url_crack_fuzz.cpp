// Cracks arbitrary URL text (the upgrader's URLs come from a downloaded info
// file) with each flag setting, into buffers and as pointers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/url_crack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  for (DWORD flags : {0u, ICU_ESCAPE, ICU_DECODE}) {
    net::TUrlComponentBuffers buffers;
    InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), flags, &buffers.Parts);

    URL_COMPONENTSA pointers;
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
    pointers.dwPasswordLength = pointers.dwUrlPathLength = pointers.dwExtraInfoLength = 1;
    if (InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), flags, &pointers)) {
      const char* end = url.c_str() + url.size();
      for (auto [p, n] : {std::pair{pointers.lpszScheme, pointers.dwSchemeLength},
                          std::pair{pointers.lpszHostName, pointers.dwHostNameLength},
                          std::pair{pointers.lpszUserName, pointers.dwUserNameLength},
                          std::pair{pointers.lpszPassword, pointers.dwPasswordLength},
                          std::pair{pointers.lpszUrlPath, pointers.dwUrlPathLength},
                          std::pair{pointers.lpszExtraInfo, pointers.dwExtraInfoLength}}) {
        if (p < url.c_str() || p + n > end) __builtin_trap();
      }
    }
  }
  return 0;
}
