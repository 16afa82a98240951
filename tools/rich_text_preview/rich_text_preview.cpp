// velto_rich_text_preview: shows the program's two rich-text views with
// sample data, to look at them. An article (formatted RTF) in the
// data-aware rich-text editor and a long match report in the data-aware
// wide rich edit, each with some text selected and the article focused.
//
//   velto_rich_text_preview --png FILE       draws the window headless into FILE
//   velto_rich_text_preview --x11 FILE       shows it on the X display ($DISPLAY)
//                                            and saves what the screen shows
//
// Exit status 0 on success, 1 when the picture could not be made.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "controls/widgets/jv_db_rich_edit.h"
#include "platform/db/vector_dataset.h"
#include "platform/rtl/code_page.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/sdl_backend.h"
#include "unicode/tnt_db_ctrls.h"

#ifdef VELTO_HAVE_X11
bool SaveScreenPng(const std::string& Path);  // x11_capture.cpp
#endif

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A match report long enough to scroll: events minute by minute.
std::string MatchReport() {
  const char* players[] = {"Nov\\'e1k", "Dvo\\'f8\\'e1k", "\\'8alehofer", "Kr\\'e1l", "\\'8eilka", "Proch\\'e1zka"};
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fnil\\fcharset238 Tahoma;}}"
      "{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green96\\blue0;}"
      "\\pard\\plain\\f0\\fs20\\b Pr\\'f9b\\'ech z\\'e1pasu\\b0\\par ";
  for (int minute = 3; minute <= 90; minute += 4) {
    const char* who = players[minute % 6];
    rtf += "\\pard\\plain\\f0\\fs18 " + std::to_string(minute) + ". min. ";
    if (minute % 20 == 3) rtf += "{\\cf2\\b G\\'f3l:} " + std::string(who) + " st\\'f8\\'edl\\'ed k ty\\'e8i\\par ";
    else if (minute % 13 == 0) rtf += "{\\cf1\\b \\'8elut\\'e1 karta:} " + std::string(who) + " za zdr\\'9eov\\'e1n\\'ed\\par ";
    else rtf += std::string(who) + " p\\'f8ihr\\'e1v\\'e1 do v\\'e1pna, obrana odkop\\'e1v\\'e1 m\\'ed\\'e8 mimo h\\'f8i\\'9at\\'ec\\par ";
  }
  rtf += "\\pard\\plain\\f0\\fs18\\b Konec z\\'e1pasu.\\b0}";
  return rtf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--png") != 0 && std::strcmp(argv[1], "--x11") != 0)) {
    std::fprintf(stderr, "usage: %s --png FILE | --x11 FILE\n", argv[0]);
    return 1;
  }
  const bool x11 = std::strcmp(argv[1], "--x11") == 0;
  const std::string out = argv[2];
  if (x11) {
    setenv("SDL_VIDEODRIVER", "x11", 0);
    try {
      ui::SetDisplayBackend(ui::CreateSdlBackend());
    } catch (const Exception& e) {
      std::fprintf(stderr, "no display: %s\n", e.Message.c_str());
      return 1;
    }
  } else {
    ui::UseHeadlessBackend();
  }

  auto* form = new TForm(nullptr, 0);
  form->SetCaption(Utf8ToAnsi("Velto – články a zápasy"));
  form->SetBounds(20, 20, 620, 560);
  auto* data = new TVectorDataSet(form);
  data->GetFieldDefs()->Add("clanek", ftFmtMemo);
  data->GetFieldDefs()->Add("infozapas", ftMemo);
  data->Open();
  data->AppendRecord({Variant(ReadFile(VELTO_SOURCE_DIR "/platform/ui/testdata/rtf/article_cz.rtf")), Variant(MatchReport())});
  auto* source = new TDataSource(form);
  source->SetDataSet(data);

  auto* article = new TJvDBRichEdit(form);
  article->SetParent(form);
  article->SetBounds(8, 8, 596, 300);
  article->SetDataSource(source);
  article->SetDataField("clanek");
  article->ScrollBars = ssVertical;
  article->RecreateWnd();

  auto* report = new TTntDBRichEdit(form);
  report->SetParent(form);
  report->SetBounds(8, 316, 596, 200);
  report->ScrollBars = ssBoth;
  report->RecreateWnd();
  report->SetDataSource(source);
  report->SetDataField("infozapas");
  report->SetReadOnly(true);

  form->Show();
  report->SetSelStart(26);
  report->SetSelLength(20);
  article->SetFocus();
  article->SetSelStart(70);
  article->SetSelLength(0);
  report->Perform(EM_HIDESELECTION, 0, 0);
  Application->ProcessMessages();

  bool ok;
  if (x11) {
#ifdef VELTO_HAVE_X11
    // Time for the window manager (if any) and the server to show it.
    for (int i = 0; i < 50; ++i) {
      Application->ProcessMessages();
      ui::UpdateAllWindows();
      usleep(20000);
    }
    ok = SaveScreenPng(out);
#else
    std::fprintf(stderr, "built without X11\n");
    ok = false;
#endif
  } else {
    ok = ui::SaveWindowToPng(form->GetHandle(), out);
  }
  delete form;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", out.c_str());
  return ok ? 0 : 1;
}
