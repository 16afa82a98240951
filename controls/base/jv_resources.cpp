/*
 * Gathers the separate text constants and the two colour name arrays into one flat array that can
 * be walked by index. The order is fixed: the single texts first, then the colour names, then the
 * system colour names.
 */
#include "controls/base/jv_resources.h"

namespace jvres {

const std::array<const char*, 83>& AllTexts() {
  // Filled once, on the first call; later calls return the same array.
  static const std::array<const char*, 83> texts = [] {
    std::array<const char*, 83> t{};
    const char* head[] = {RsUndoItem, RsCutItem, RsCopyItem, RsPasteItem, RsDeleteItem, RsSelectAllItem,
                          RsAniExtension, RsAniFilterName, RsEInvalidType, RsEUnknownBaseType, RsEInvalidPath,
                          RsENotAUniqueRootPath, RsECircularReferenceOfStorages, RsJvDBGridSelectTitle,
                          RsJvDBGridSelectOption, RsJvDBGridSelectOK, RsJvDBGridSelectWarning,
                          RsJvDBGridControlPropertyNotAssigned, RsHTMLExportDocTitle, RsExportHTML,
                          RsEInvalidFormatNotAllowed, RsEInvalidFormatsNotAllowed, RsGIFImage, RsEChangeGIFSize,
                          RsENoGIFData, RsEUnrecognizedGIFExt, RsEWrongGIFColors, RsEBadGIFCodeSize,
                          RsEGIFDecodeError, RsEGIFEncodeError, RsEGIFVersion, RsResource, RsMappedResource,
                          RsBitmap, RsEPixelFormatNotImplemented, RsEBitCountNotImplemented, RsRTFFilter,
                          RsTextFilter};
    std::size_t n = 0;
    // The 38 texts above and the two colour arrays must add up to 83. More would write past the
    // end, and fewer would leave null pointers at the tail.
    for (const char* s : head) t[n++] = s;
    for (const char* s : RsColorNames) t[n++] = s;
    for (const char* s : RsSystemColorNames) t[n++] = s;
    return t;
  }();
  return texts;
}

}  // namespace jvres
