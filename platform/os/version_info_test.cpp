/*
 * Checks version information from three sources: the block linked into the test program itself,
 * byte arrays wrapped in small ELF files made here, and blocks of built-in libraries. The fixture
 * writes such files to a scratch folder, loads them through the size and fill calls, and queries
 * the resulting buffer for text or the fixed block. Failure cases check the error number as well
 * as the result. A last test examines the builder's bytes directly, without the parser, so that an
 * error shared by both would still show.
 */
#include "platform/os/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/file_api.h"
#include "platform/os/libraries.h"
#include "platform/os/test_support.h"

namespace {

// Blocks written from the published layout by an independent script
// (python, struct.pack), not by our builder. The 32-bit one pads every
// block to 32 bits inside its parent's length; the 16-bit one uses 8-bit
// keys and texts.
// 368 bytes
constexpr char k32BitBlock[] =
    "\x70\x01\x34\x00\x00\x00\x56\x00\x53\x00\x5f\x00\x56\x00\x45\x00\x52\x00\x53\x00\x49\x00\x4f\x00"
    "\x4e\x00\x5f\x00\x49\x00\x4e\x00\x46\x00\x4f\x00\x00\x00\x00\x00\xbd\x04\xef\xfe\x00\x00\x01\x00"
    "\x00\x00\x01\x00\x11\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00\x00\x3f\x00\x00\x00\x01\x00\x00\x00"
    "\x04\x00\x04\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xd0\x00\x00\x00"
    "\x01\x00\x53\x00\x74\x00\x72\x00\x69\x00\x6e\x00\x67\x00\x46\x00\x69\x00\x6c\x00\x65\x00\x49\x00"
    "\x6e\x00\x66\x00\x6f\x00\x00\x00\xac\x00\x00\x00\x01\x00\x30\x00\x34\x00\x30\x00\x39\x00\x30\x00"
    "\x34\x00\x42\x00\x30\x00\x00\x00\x2c\x00\x05\x00\x01\x00\x43\x00\x6f\x00\x6d\x00\x70\x00\x61\x00"
    "\x6e\x00\x79\x00\x4e\x00\x61\x00\x6d\x00\x65\x00\x00\x00\x00\x00\x41\x00\x43\x00\x4d\x00\x45\x00"
    "\x00\x00\x00\x00\x34\x00\x09\x00\x01\x00\x46\x00\x69\x00\x6c\x00\x65\x00\x56\x00\x65\x00\x72\x00"
    "\x73\x00\x69\x00\x6f\x00\x6e\x00\x00\x00\x00\x00\x31\x00\x2e\x00\x30\x00\x2e\x00\x33\x00\x2e\x00"
    "\x31\x00\x37\x00\x00\x00\x00\x00\x34\x00\x0e\x00\x01\x00\x43\x00\x6f\x00\x6d\x00\x6d\x00\x65\x00"
    "\x6e\x00\x74\x00\x73\x00\x00\x00\x7d\x01\x6c\x00\x75\x00\x65\x01\x6f\x00\x75\x00\x0d\x01\x6b\x00"
    "\xfd\x00\x20\x00\x6b\x00\x6f\x01\x48\x01\x00\x00\x44\x00\x00\x00\x01\x00\x56\x00\x61\x00\x72\x00"
    "\x46\x00\x69\x00\x6c\x00\x65\x00\x49\x00\x6e\x00\x66\x00\x6f\x00\x00\x00\x00\x00\x24\x00\x04\x00"
    "\x00\x00\x54\x00\x72\x00\x61\x00\x6e\x00\x73\x00\x6c\x00\x61\x00\x74\x00\x69\x00\x6f\x00\x6e\x00"
    "\x00\x00\x00\x00\x09\x04\xb0\x04"
    ;
// 128 bytes
constexpr char k16BitBlock[] =
    "\x80\x00\x34\x00\x56\x53\x5f\x56\x45\x52\x53\x49\x4f\x4e\x5f\x49\x4e\x46\x4f\x00\xbd\x04\xef\xfe"
    "\x00\x00\x01\x00\x01\x00\x02\x00\x00\x00\x00\x00\x01\x00\x02\x00\x00\x00\x00\x00\x3f\x00\x00\x00"
    "\x00\x00\x00\x00\x04\x00\x04\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x38\x00\x00\x00\x53\x74\x72\x69\x6e\x67\x46\x69\x6c\x65\x49\x6e\x66\x6f\x00\x00\x24\x00\x00\x00"
    "\x30\x34\x30\x39\x30\x34\x45\x34\x00\x00\x00\x00\x14\x00\x04\x00\x46\x69\x6c\x65\x56\x65\x72\x73"
    "\x69\x6f\x6e\x00\x32\x2e\x31\x00"
    ;

// Stores the low n bytes of v, lowest first, over bytes already in b; 0x1234 with n = 2 gives 34
// 12.
void PutLE(std::string& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A minimal ELF file (32- or 64-bit) with one data section.
std::string MakeElf(bool is64, const std::string& section, const std::string& data) {
  // Sizes of the file header and of one section header in each class; the reader rejects section
  // headers smaller than these.
  const size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
  // Names are found by their offset here. Offset 0 is the empty name, the section's own name is at
  // 1, and ".shstrtab" follows its terminator.
  std::string names = std::string(1, '\0') + section + '\0' + ".shstrtab" + '\0';
  size_t dataOff = ehsize;
  size_t namesOff = dataOff + data.size();
  // Rounds up to a multiple of eight. With 368 bytes of data in a 64-bit file the names start at
  // 432 and take 26 bytes, so 458 becomes 464.
  size_t shoff = (namesOff + names.size() + 7) & ~size_t{7};
  // Zero-filled, which already makes section 0 the empty entry that ELF requires; only headers 1
  // and 2 are written below.
  std::string f(shoff + 3 * shentsize, '\0');
  memcpy(f.data(), "\x7F" "ELF", 4);
  f[4] = is64 ? 2 : 1;  // class
  f[5] = 1;             // little-endian
  f[6] = 1;             // version
  PutLE(f, 16, 2, 2);   // executable
  // The machine number, x86-64 or i386. ReadElfSection does not look at it.
  PutLE(f, 18, is64 ? 62 : 3, 2);
  PutLE(f, 20, 1, 4);
  if (is64) {
    PutLE(f, 0x28, shoff, 8);
    PutLE(f, 0x34, ehsize, 2);
    PutLE(f, 0x3A, shentsize, 2);
    // Three section headers, and on the next line the index 2 of the one that holds the names.
    PutLE(f, 0x3C, 3, 2);
    PutLE(f, 0x3E, 2, 2);
  } else {
    PutLE(f, 0x20, shoff, 4);
    PutLE(f, 0x28, ehsize, 2);
    PutLE(f, 0x2E, shentsize, 2);
    PutLE(f, 0x30, 3, 2);
    PutLE(f, 0x32, 2, 2);
  }
  memcpy(f.data() + dataOff, data.data(), data.size());
  memcpy(f.data() + namesOff, names.data(), names.size());
  // Fills in only the fields ReadElfSection uses: name, type, offset and size. The first two have
  // the same place in both classes, the others move and widen.
  auto header = [&](int i, size_t name, uint32_t type, size_t off, size_t size) {
    size_t h = shoff + i * shentsize;
    PutLE(f, h, name, 4);
    PutLE(f, h + 4, type, 4);
    PutLE(f, h + (is64 ? 24 : 16), off, is64 ? 8 : 4);
    PutLE(f, h + (is64 ? 32 : 20), size, is64 ? 8 : 4);
  };
  header(1, 1, 1 /* PROGBITS */, dataOff, data.size());
  // The name offset skips the leading zero, the section name and its terminator: 1 + 14 + 1 = 16
  // for ".velto_version".
  header(2, 1 + section.size() + 1, 3 /* STRTAB */, namesOff, names.size());
  return f;
}

// Gives each test its own scratch folder and the steps from a file's bytes to a queried value. The
// buffer from Load must outlive any pointer a query returns, so Text and Fixed copy the result
// out.
class VersionInfoTest : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The whole GetFileVersionInfoSizeA / GetFileVersionInfoA sequence.
  std::vector<char> Load(const std::string& path) {
    // Starts as something other than zero, so that the check below proves the call cleared it,
    // even when no version is found.
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<char> buf(size);
    // An empty buffer tells the caller that there is no version information; it must not be passed
    // to a query.
    if (size == 0) return buf;
    EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, buf.data()));
    return buf;
  }
  std::string Text(const std::vector<char>& buf, const char* subBlock) {
    void* p = nullptr;
    UINT len = 0;
    // A marker no text value here has, so that a missing key differs from an empty text.
    if (!VerQueryValueA(buf.data(), subBlock, &p, &len)) return "<none>";
    return std::string(static_cast<const char*>(p), len);
  }
  VS_FIXEDFILEINFO Fixed(const std::vector<char>& buf) {
    void* p = nullptr;
    UINT len = 0;
    VS_FIXEDFILEINFO fi = {};
    EXPECT_TRUE(VerQueryValueA(buf.data(), "\\", &p, &len));
    EXPECT_EQ(len, 52u);
    // Copies only when the size is right; otherwise the caller sees zeros after the failed check.
    if (len == 52) memcpy(&fi, p, sizeof fi);
    return fi;
  }
  os_test::TScratchDir dir;
};

TEST_F(VersionInfoTest, TheTestProgramCarriesTheBlockItWasBuiltWith) {
  char self[MAX_PATH];
  // Handle 0 asks for the path of the running program.
  ASSERT_GT(GetModuleFileNameA(0, self, sizeof self), 0u);
  std::vector<char> buf = Load(self);
  ASSERT_FALSE(buf.empty());
  VS_FIXEDFILEINFO fi = Fixed(buf);
  EXPECT_EQ(fi.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fi.dwFileVersionMS, 0x00010000u);  // 1.0.3.17
  // The lower pair 3.17 is 3 in the high word and 17 = 0x11 in the low word.
  EXPECT_EQ(fi.dwFileVersionLS, 0x00030011u);
  EXPECT_EQ(fi.dwProductVersionMS, 0x00020005u);  // 2.5
  EXPECT_EQ(fi.dwProductVersionLS, 0u);
  // Only flags inside the mask are meant to be valid.
  EXPECT_EQ(fi.dwFileFlags & fi.dwFileFlagsMask, VS_FF_PRERELEASE | VS_FF_SPECIALBUILD);
  EXPECT_EQ(fi.dwFileType, VFT_APP);

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  const unsigned char* t = static_cast<const unsigned char*>(p);
  // The words come back as stored, so they are put together from bytes, low byte first.
  EXPECT_EQ(t[0] | (t[1] << 8), 0x0405);
  EXPECT_EQ(t[2] | (t[3] << 8), 1250);

  // The table key is the language and code page checked above, in hex: 1250 is 04E2.
  const std::string table = "\\StringFileInfo\\040504E2\\";
  EXPECT_EQ(Text(buf, (table + "FileVersion").c_str()), std::string("1.0.3.17", 9));
  EXPECT_EQ(Text(buf, (table + "ProductVersion").c_str()), std::string("2.5.0.0", 8));
  EXPECT_EQ(Text(buf, (table + "CompanyName").c_str()), std::string("Velto s.r.o.", 13));
  // UTF-8 in the build files, UTF-16 in the block, 1250 to the caller.
  EXPECT_EQ(Text(buf, (table + "FileDescription").c_str()),
            std::string("S\xe1zkov\xfd pomocn\xedk", 17));
  // The same table in lower case, since keys match regardless of case.
  EXPECT_EQ(Text(buf, "\\stringfileinfo\\040504e2\\LegalCopyright"), std::string("\xa9 2005 Velto", 13));
  EXPECT_EQ(Text(buf, (table + "OriginalFilename").c_str()),
            std::string("velto_platform_os_test", 23));
  EXPECT_EQ(Text(buf, (table + "InternalName").c_str()), std::string("velto_platform_os_test", 23));
  EXPECT_EQ(Text(buf, (table + "ProductName").c_str()), std::string("velto", 6));
  // The path is right down to the last key, so this shows that a failed last step is not answered
  // with the table itself.
  EXPECT_EQ(Text(buf, (table + "Missing").c_str()), "<none>");
}

TEST_F(VersionInfoTest, HandWrittenBlocksParseThroughElfFilesOfBothClasses) {
  // The block is the same in both rounds; only the ELF fields around it change place and width.
  for (bool is64 : {true, false}) {
    SCOPED_TRACE(is64 ? "ELF64" : "ELF32");
    std::string path = WriteFile("prog", MakeElf(is64, ".velto_version",
                                                 std::string(k32BitBlock, sizeof k32BitBlock - 1)));
    std::vector<char> buf = Load(path);
    ASSERT_FALSE(buf.empty());
    VS_FIXEDFILEINFO fi = Fixed(buf);
    EXPECT_EQ(fi.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fi.dwFileVersionLS, 0x00030011u);
    // Stored as five UTF-16 units; the query returns five bytes from the area after the block.
    EXPECT_EQ(Text(buf, "\\StringFileInfo\\040904B0\\CompanyName"), std::string("ACME", 5));
    EXPECT_EQ(Text(buf, "\\StringFileInfo\\040904B0\\FileVersion"), std::string("1.0.3.17", 9));
    // These letters need real conversion: U+017D, stored as 7D 01, becomes the single byte 8E in
    // 1250.
    EXPECT_EQ(Text(buf, "\\StringFileInfo\\040904B0\\Comments"),
              std::string("\x8elu\x9dou\xe8k\xfd k\xf9\xf2", 14));
    // Binary data passes through unchanged, so the stored byte order is visible.
    EXPECT_EQ(Text(buf, "\\VarFileInfo\\Translation"), std::string("\x09\x04\xb0\x04", 4));
  }
  std::string path16 =
      WriteFile("prog16", MakeElf(true, ".velto_version", std::string(k16BitBlock, sizeof k16BitBlock - 1)));
  // The root is 128 bytes long, so this buffer has 128 + 4 + 128 = 260, although 16-bit text is
  // later returned from the block itself.
  std::vector<char> buf = Load(path16);
  ASSERT_FALSE(buf.empty());
  // The stored bytes 01 00 02 00 form 0x00020001, version 2.1.
  EXPECT_EQ(Fixed(buf).dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(Text(buf, "\\StringFileInfo\\040904E4\\FileVersion"), std::string("2.1", 4));
}

// The libraries built into the program load by any of their names and
// carry a version block as their files would.
TEST_F(VersionInfoTest, BuiltInLibrariesLoadAndHaveVersions) {
  // One library is asked for in upper case, without its extension and with a full path; the last
  // name is a second library.
  for (const char* name : {"RICHED20.DLL", "riched20", "c:\\windows\\system32\\RichEd20.dll", "riched32.dll"}) {
    const HMODULE h = LoadLibraryA(name);
    EXPECT_NE(h, 0u) << name;
    EXPECT_TRUE(FreeLibrary(h)) << name;
    const std::vector<char> buf = Load(name);
    ASSERT_FALSE(buf.empty()) << name;
    // Version 1.30, with 1 in the high word and 30 in the low one.
    EXPECT_EQ(Fixed(buf).dwFileVersionMS, (1u << 16) | 30u) << name;
  }
  EXPECT_EQ(LoadLibraryA("OLEACC.DLL"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A number that was not obtained from LoadLibraryA must be refused.
  EXPECT_FALSE(FreeLibrary(12345));
}

TEST_F(VersionInfoTest, FilesWithoutVersionInformationAnswerAsWindowsDoes) {
  DWORD handle;
  // These 18 bytes are fewer than the smallest ELF header, so the first read already fails.
  std::string text = WriteFile("readme.txt", "no executable here");
  EXPECT_EQ(GetFileVersionInfoSizeA(text.c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  // A well-formed ELF file whose only data section has another name, so the error becomes "not
  // found" instead of "bad format".
  std::string other = WriteFile("other", MakeElf(true, ".data", "1234"));
  EXPECT_EQ(GetFileVersionInfoSizeA(other.c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // A program from the build tree, as a linked counterpart to the small files made above.
  std::string tool = std::string(VELTO_BINARY_DIR) + "/platform/os/velto_version_info_gen";
  EXPECT_EQ(GetFileVersionInfoSizeA(tool.c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeA((dir / "missing.exe").c_str(), &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  char buf[16];
  // The fill call loads the file anew, so it fails by itself without an earlier size call.
  EXPECT_FALSE(GetFileVersionInfoA(text.c_str(), 0, sizeof buf, buf));
  // A truncated block in the section is no block either.
  std::string cut = WriteFile("cut", MakeElf(true, ".velto_version", std::string(k32BitBlock, 40)));
  // The root states 368 bytes but the section holds 40, so the length check rejects it.
  EXPECT_EQ(GetFileVersionInfoSizeA(cut.c_str(), &handle), 0u);
}

TEST(VersionInfoBuilder, LayoutMatchesThePublishedFormat) {
  os::TVersionInfoSpec spec;
  spec.FileVersion[0] = 4;
  spec.FileVersion[3] = 1;
  spec.Strings = {{"FileVersion", "4.0.0.1"}};
  std::string b = os::BuildVersionInfoBlock(spec);
  // Goes through unsigned char because a byte such as 0xBD may be negative as a plain char and
  // would spoil the upper bits.
  auto word = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(b[at]) |
                                                            (static_cast<unsigned char>(b[at + 1]) << 8)); };
  // The root's length covers all its children, so it equals the size of the whole result.
  EXPECT_EQ(word(0), b.size());
  EXPECT_EQ(word(2), 52u);
  EXPECT_EQ(word(4), 0u);
  // "VS_VERSION_INFO" in UTF-16 from offset 6, then padding to 40.
  EXPECT_EQ(b.substr(6, 4), std::string("V\0S\0", 4));
  // The terminator after 15 characters: 6 + 30 = 36. It ends at 38, and two bytes of padding lead
  // to the value at 40.
  EXPECT_EQ(word(36), 0u);
  EXPECT_EQ(b.substr(40, 4), std::string("\xbd\x04\xef\xfe", 4));
  // 40 + 52 = 92 needs no padding, and the child's key starts after its own six header bytes.
  EXPECT_EQ(b[92 + 6], 'S');  // StringFileInfo starts right after the fixed block
  // The builder adds no padding at the very end; this holds because the last block, Translation,
  // is 32 + 4 = 36 bytes long.
  EXPECT_EQ(b.size() % 4, 0u);
}

}  // namespace
