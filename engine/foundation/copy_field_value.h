#pragma once
// Copying one dataset field's value into another, as the SQL statements and
// table copies do.

class TField;

// VARBYTES fields copy their raw data, BLOB-like fields stream to stream,
// other fields by value. A graphic source field that starts with the
// platform's 8-byte picture header (u16 1, u16 256, u32 length of the rest)
// loses that header on the way. Only graphic fields carry it: a memo or blob
// whose bytes merely look like it is copied whole.
void CopyFieldValue(TField* Source, TField* Dest);
