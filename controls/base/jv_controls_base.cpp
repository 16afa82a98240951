/*
 * Registers the foundation's classes in one call, so that form resources can name them, and then
 * its drag cursors.
 */
#include "controls/base/jv_controls_base.h"

#include "controls/base/jv_app_storage.h"
#include "controls/base/jv_form_auto_size.h"
#include "controls/base/jv_page_control.h"
#include "controls/base/jv_scroll_text.h"
#include "controls/base/jv_static_text.h"
#include "controls/base/jv_text_helpers.h"
#include "controls/base/jv_wnd_proc_hook.h"
#include "platform/classes/class_registry.h"

void RegisterControlsBaseClasses() {
  RegisterJvExControlClasses();
  RegisterJvPageControlClasses();
  // A class used in a form resource has to be registered before that form is created; new ones
  // belong in this list.
  RegisterClasses({TJvComponent::StaticClass(), TJvCustomControl::StaticClass(), TJvWinControl::StaticClass(),
                   TJvStaticText::StaticClass(), TJvScrollText::StaticClass(), TJvFormAutoSize::StaticClass(),
                   TJvWindowHook::StaticClass(), TJvAppStorageOptions::StaticClass()});
  RegisterJvDragCursors();
}
