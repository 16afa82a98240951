/*
 * The source field's type alone picks the copy route; the destination's type is not looked at.
 * Null and empty sources are carried over too, as a null value or an empty stream.
 */
#include "engine/foundation/copy_field_value.h"

#include <vector>

#include "engine/foundation/abs_exception.h"
#include "engine/foundation/byte_order.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace {

constexpr Integer kPictureHeaderSize = 8;

bool HasPictureHeader(const std::vector<Byte>& data) {
  // Must come first, because the loads below read eight bytes.
  if (data.size() < static_cast<size_t>(kPictureHeaderSize)) return false;
  using engine_foundation::LoadLE;
  return LoadLE<uint16_t>(data.data()) == 1 && LoadLE<uint16_t>(data.data() + 2) == 256 &&
         LoadLE<uint32_t>(data.data() + 4) == data.size() - kPictureHeaderSize;
}

}  // namespace

void CopyFieldValue(TField* Source, TField* Dest) {
  if (Source == nullptr || Dest == nullptr) throw EABSException(10001, "Nil pointer occured");
  if (Source->GetDataType() == ftVarBytes) {
    // SetData gets no length, so the destination must not expect more bytes than the source's data
    // size.
    std::vector<Byte> raw(static_cast<size_t>(Source->GetDataSize()));
    if (Source->GetData(raw.data()))
      Dest->SetData(raw.data());
    else
      Dest->SetData(nullptr);
    return;
  }
  if (Source->IsBlob()) {
    std::unique_ptr<TStream> in = Source->GetDataSet()->CreateBlobStream(Source, bmRead);
    std::vector<Byte> data(static_cast<size_t>(in->GetSize()));
    if (!data.empty()) in->ReadBuffer(data.data(), static_cast<Integer>(data.size()));
    size_t skip = Source->GetDataType() == ftGraphic && HasPictureHeader(data) ? kPictureHeaderSize : 0;
    std::unique_ptr<TStream> out = Dest->GetDataSet()->CreateBlobStream(Dest, bmWrite);
    // With nothing left after the skip no bytes are written, but the write stream has still been
    // opened on the destination.
    if (data.size() > skip) out->WriteBuffer(data.data() + skip, static_cast<Integer>(data.size() - skip));
    return;
  }
  Dest->Assign(Source);
}
