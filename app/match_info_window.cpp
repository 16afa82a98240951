#include "app/match_info_window.h"

TForm3* Form3 = nullptr;

// A window that is not the main form is hidden on close, not freed.
void TForm3::Button1Click(TObject*) { Close(); }
