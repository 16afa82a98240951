#pragma once
// Test support: the X server's test extension, which sends input as a
// user's, looked up once from its library when the machine has it (no
// build-time dependency on it).

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace ui_test {

struct TXTest {
  int (*FakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*FakeButton)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*FakeKey)(Display*, unsigned, Bool, unsigned long) = nullptr;
  TXTest() {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    FakeMotion = reinterpret_cast<decltype(FakeMotion)>(dlsym(lib, "XTestFakeMotionEvent"));
    FakeButton = reinterpret_cast<decltype(FakeButton)>(dlsym(lib, "XTestFakeButtonEvent"));
    FakeKey = reinterpret_cast<decltype(FakeKey)>(dlsym(lib, "XTestFakeKeyEvent"));
  }
  bool Ok() const { return FakeMotion && FakeButton && FakeKey; }
};

inline const TXTest& XTest() {
  static const TXTest t;
  return t;
}

}  // namespace ui_test
