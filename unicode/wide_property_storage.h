#pragma once
// Storage of wide-string and wide-character properties in form resources,
// beside the platform's own value of the property.
//
// For every published wide-string property P of an instance, two extra
// values are defined: "PW" (the value in UTF-8) and "P_UTF7" (in UTF-7);
// for every published wide-character property, "PW" holds the character as
// a wide string and "P_UTF7" its UTF-7 form. They are written only when the
// value is not the property's default and, for a string, holds a character
// outside 7-bit ASCII. When read they are applied only under the storage
// condition: the component the reader fills is being designed, or
// WidePropertyStorageSwitch is on (it is off at start-up); otherwise they
// are read and dropped. A wide-character value longer than one character
// raises EReadError "Invalid property value".
//
// Not thread-safe: forms are read and written on one thread.

#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"

class TReader;

extern bool WidePropertyStorageSwitch;

// True when values read through Filer are to be applied.
bool WidePropertyStorageApplies(TFiler* Filer);

// Defines the extra values of every wide property of Instance; called by a
// component's DefineProperties after the inherited call.
void DefineWideProperties(TFiler* Filer, TPersistent* Instance);

// The filers of one property while a resource is read or written.
class TTntWideStringPropertyFiler {
 public:
  TTntWideStringPropertyFiler(TPersistent* Instance, PPropInfo PropInfo)
      : FInstance(Instance), FPropInfo(PropInfo) {}
  void DefineProperties(TFiler* Filer);

 private:
  TPersistent* FInstance;
  PPropInfo FPropInfo;
};

class TTntWideCharPropertyFiler {
 public:
  TTntWideCharPropertyFiler(TPersistent* Instance, PPropInfo PropInfo)
      : FInstance(Instance), FPropInfo(PropInfo) {}
  void DefineProperties(TFiler* Filer);

 private:
  TPersistent* FInstance;
  PPropInfo FPropInfo;
};
