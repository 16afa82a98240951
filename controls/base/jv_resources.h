#pragma once
// The component library's user-visible texts, one constant per text, in
// identifier order within their groups. They are the library's own texts
// and are used byte for byte.

#include <array>

namespace jvres {

// Edit menu.
inline constexpr const char* RsUndoItem = "&Undo";
inline constexpr const char* RsCutItem = "Cu&t";
inline constexpr const char* RsCopyItem = "&Copy";
inline constexpr const char* RsPasteItem = "&Paste";
inline constexpr const char* RsDeleteItem = "&Delete";
inline constexpr const char* RsSelectAllItem = "Select &All";
// Animated cursor.
inline constexpr const char* RsAniExtension = "ani";
inline constexpr const char* RsAniFilterName = "ANI Image";
// Application storage and property storage.
inline constexpr const char* RsEInvalidType = "Invalid type";
inline constexpr const char* RsEUnknownBaseType = "Unknown base type for given set";
inline constexpr const char* RsEInvalidPath = "Invalid path";
inline constexpr const char* RsENotAUniqueRootPath = "'%s' is not a unique root path";
inline constexpr const char* RsECircularReferenceOfStorages = "Circular reference of storages";
// Grid column chooser and grid.
inline constexpr const char* RsJvDBGridSelectTitle = "Select columns";
inline constexpr const char* RsJvDBGridSelectOption = "[With the real field name]";
inline constexpr const char* RsJvDBGridSelectOK = "&OK";
inline constexpr const char* RsJvDBGridSelectWarning = "At least one column must be visible!";
inline constexpr const char* RsJvDBGridControlPropertyNotAssigned =
    "JvDBGrid.EditControls: property Control not assigned";
// HTML export.
inline constexpr const char* RsHTMLExportDocTitle = "Grid to HTML Export";
inline constexpr const char* RsExportHTML = "Exporting to HTML...";
// Format checks.
inline constexpr const char* RsEInvalidFormatNotAllowed = "Invalid format: % not allowed";
inline constexpr const char* RsEInvalidFormatsNotAllowed = "Invalid format: %s not allowed";
// GIF.
inline constexpr const char* RsGIFImage = "CompuServe GIF Image";
inline constexpr const char* RsEChangeGIFSize = "Cannot change the Size of a GIF image";
inline constexpr const char* RsENoGIFData = "No GIF Data to write";
inline constexpr const char* RsEUnrecognizedGIFExt = "Unrecognized extension block: %.2x";
inline constexpr const char* RsEWrongGIFColors = "Wrong number of colors; must be a power of 2";
inline constexpr const char* RsEBadGIFCodeSize = "GIF code size not in range 2 to 9";
inline constexpr const char* RsEGIFDecodeError = "GIF encoded data is corrupt";
inline constexpr const char* RsEGIFEncodeError = "GIF image encoding error";
inline constexpr const char* RsEGIFVersion = "Unknown GIF version";
// Image-list item texts.
inline constexpr const char* RsResource = "Resource %s";
inline constexpr const char* RsMappedResource = "Mapped Resource %s";
inline constexpr const char* RsBitmap = "Bitmap %s";
// Bitmap conversion.
inline constexpr const char* RsEPixelFormatNotImplemented = "BitmapToMemoryStream: pixel format not implemented";
inline constexpr const char* RsEBitCountNotImplemented = "BitmapToMemoryStream: bit count not implemented";
// Rich-edit file filters.
inline constexpr const char* RsRTFFilter = "Rich Text Format (*.rtf)|*.rtf";
inline constexpr const char* RsTextFilter = "Plain text (*.txt)|*.txt";

// Colour names, in the order of the standard colours (black .. white, then
// money green, sky blue, cream, medium grey).
inline constexpr std::array<const char*, 20> RsColorNames = {
    "Black", "Maroon", "Green", "Olive green", "Navy blue", "Purple", "Teal", "Gray", "Silver", "Red",
    "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White", "Money green", "Sky blue", "Cream", "Medium gray"};

// System colour names, by system colour index 0..24.
inline constexpr std::array<const char*, 25> RsSystemColorNames = {
    "Scrollbar", "Desktop background", "Active window title bar", "Inactive window title bar",
    "Menu background", "Window background", "Window frame", "Menu text", "Window text",
    "Active window title bar text", "Active window border", "Inactive window border",
    "Application workspace", "Selection background", "Selection text", "Button face", "Button shadow",
    "Dimmed text", "Button text", "Inactive window title bar text", "Button highlight",
    "Dark shadow 3D elements", "Highlight 3D elements", "Tooltip text", "Tooltip background"};

// Every text of the library in identifier order (83).
const std::array<const char*, 83>& AllTexts();

}  // namespace jvres
