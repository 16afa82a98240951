#include "engine/foundation/abs_temporary_stream.h"

#include <algorithm>

#include "engine/foundation/engine_file.h"
#include "platform/rtl/exceptions.h"

using namespace engine_foundation;

AnsiString GetTempFileNameForEngine() {
  // The folder may take at most 255 characters and the whole name 261.
  AnsiString path = EngineTempPath();
  if (path.empty()) throw EOSError("The temporary folder name is too long", 206);
  AnsiString name = CreateUniqueEngineFile(path, "ABS");
  if (name.empty()) {
    const Cardinal err = LastEngineFileError();
    throw EOSError("Cannot create a temporary file in " + path + ": " + EngineFileErrorMessage(err), err);
  }
  return name;
}

TABSTemporaryStream::TABSTemporaryStream(bool MemoryOnly, Integer MemoryLimit)
    : FMemoryStream(std::make_unique<TABSMemoryStream>()), FMemoryOnly(MemoryOnly ? 1 : 0), FMemoryLimit(MemoryLimit) {}

TABSStream& TABSTemporaryStream::Current() {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

Integer TABSTemporaryStream::Read(void* Buffer, Integer Count) { return Current().Read(Buffer, Count); }

Integer TABSTemporaryStream::Write(const void* Buffer, Integer Count) {
  // The limit is on where the data would end, so that neither a write far
  // past the end grows the memory block beyond it nor an overwrite inside
  // the stream moves it to a file.
  if (FInMemory && !FMemoryOnly && Count > 0 &&
      std::max(FMemoryStream->GetSize(), FMemoryStream->GetPosition() + Count) > FMemoryLimit) {
    AnsiString name = GetTempFileNameForEngine();
    std::unique_ptr<TABSFileStream> file;
    try {
      file = std::make_unique<TABSFileStream>(name, 1, ABSCreateFileMode);
    } catch (...) {
      DeleteEngineFile(name);
      throw;
    }
    file->LoadFromStream(*FMemoryStream);
    file->SetPosition(FMemoryStream->GetPosition());
    FFileName = name;
    FFileStream = std::move(file);
    FMemoryStream.reset();
    FInMemory = 0;
  }
  return Current().Write(Buffer, Count);
}

Int64 TABSTemporaryStream::Seek(Int64 Offset, TSeekOrigin Origin) { return Current().Seek(Offset, Origin); }

Int64 TABSTemporaryStream::GetSize() { return Current().GetSize(); }

void TABSTemporaryStream::SetSize(Int64 NewSize) { Current().SetSize(NewSize); }
