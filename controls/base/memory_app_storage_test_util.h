/*
 * Implements the application-storage overrides on a std::map, so tests can seed values and inspect
 * what was written without a file or registry. Every path passes through KeyOf, which makes
 * lookups ignore ASCII case; a test that fills Values directly must therefore use upper-case keys.
 * Folders have no entries of their own and exist only as prefixes of stored paths.
 */
#pragma once
// A storage in memory for tests: full value paths (upper-cased) to texts.

#include <map>
#include <string>

#include "controls/base/jv_app_storage.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace testing_support {

class TMemoryStorage : public TJvCustomAppStorage {
  VELTO_CLASS(TMemoryStorage, TJvCustomAppStorage)
 public:
  using TJvCustomAppStorage::TJvCustomAppStorage;
  std::map<std::string, std::string> Values;
  bool PhysicalReadOnly = false;

  // Splits the path and joins it again so that equivalent spellings meet in one key: key a and
  // name b give A\B. Only a to z are raised; other bytes stay as they are.
  std::string KeyOf(const AnsiString& Path) const {
    AnsiString key, name;
    SplitKeyPath(Path, key, name);
    std::string full = key.empty() ? name : key + "\\" + name;
    for (char& c : full)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return full;
  }
  bool Has(const std::string& Path) const { return Values.count(KeyOf(Path)) != 0; }
  // Throws std::out_of_range when the path is absent; call Has first if that is possible.
  std::string Get(const std::string& Path) const { return Values.at(KeyOf(Path)); }

 protected:
  bool GetPhysicalReadOnly() const override { return PhysicalReadOnly; }
  bool IsFolderInt(const AnsiString& Path, bool ListIsValue) override {
    // The trailing separator keeps folder A from matching a value under AB.
    const std::string prefix = KeyOf(Path) + "\\";
    // A folder holding a COUNT value is a stored list, which counts as a value when ListIsValue is
    // set.
    if (ListIsValue && Values.count(prefix + "COUNT")) return false;
    for (const auto& [k, v] : Values)
      if (k.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  bool ValueStoredInt(const AnsiString& Path) override { return Values.count(KeyOf(Path)) != 0; }
  void DeleteValueInt(const AnsiString& Path) override { Values.erase(KeyOf(Path)); }
  void DeleteSubTreeInt(const AnsiString& Path) override {
    const std::string prefix = KeyOf(Path) + "\\";
    for (auto it = Values.begin(); it != Values.end();)
      it = it->first.compare(0, prefix.size(), prefix) == 0 ? Values.erase(it) : std::next(it);
  }
  Integer DoReadInteger(const AnsiString& Path, Integer Default) override {
    auto it = Values.find(KeyOf(Path));
    if (it == Values.end()) return Default;
    // Default covers a missing path only. Text without a number and a number out of range both end
    // as EConvertError.
    try {
      return std::stoi(it->second);
    } catch (...) {
      throw EConvertError("'" + it->second + "' is not a valid integer value");
    }
  }
  void DoWriteInteger(const AnsiString& Path, Integer Value) override { Values[KeyOf(Path)] = std::to_string(Value); }
  Extended DoReadFloat(const AnsiString& Path, Extended Default) override {
    auto it = Values.find(KeyOf(Path));
    return it == Values.end() ? Default : StrToFloat(it->second, InvariantNumberSettings());
  }
  void DoWriteFloat(const AnsiString& Path, Extended Value) override {
    // Must use the same invariant settings as DoReadFloat, or the text might not read back.
    Values[KeyOf(Path)] = FloatToStr(Value, InvariantNumberSettings());
  }
  AnsiString DoReadString(const AnsiString& Path, const AnsiString& Default) override {
    auto it = Values.find(KeyOf(Path));
    return it == Values.end() ? Default : it->second;
  }
  void DoWriteString(const AnsiString& Path, const AnsiString& Value) override { Values[KeyOf(Path)] = Value; }
  Integer DoReadBinary(const AnsiString&, void*, Integer) override { return 0; }
  void DoWriteBinary(const AnsiString&, const void*, Integer) override {}
};

}  // namespace testing_support
