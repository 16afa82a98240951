#pragma once
// The program's start-up, in its fixed order:
//   1. module start-up (StartModules): the classes that form resources
//      name, and the form resources linked into the program;
//   2. the splash window, made without becoming the main window, shown;
//   3. Application->Initialize; 4. the splash window painted at once;
//   5. the football, hockey and NBA data modules, then the main, filter and
//      match-information windows, through Application->CreateForm, each
//      into its global reference (the main window becomes the main form);
//   6. messages handled until the splash window agrees to close, that is
//      once it has been on screen 3,000 ms counted from its first painting
//      in step 4 (right away when step 5 took longer);
//   7. the splash window hidden (it lives on as the window about the
//      program); 8. Application->Run until the main window closes.
//
// An exception of steps 2-7 (a database file that cannot be opened) is
// the caller's to show: RunProgram shows it in a message box and ends.
//
// UI thread only.

#include <functional>

class TComponent;

namespace app {

// Step 1. Registers each class and form resource once; later calls do
// nothing.
void StartModules();

// Steps 2-7. AfterCreate, when given, hears of the splash window once it
// is shown (step 2) and of each window or module of step 5 right after it
// was made (tests use it to make windows and modules slow).
void StartApplication(const std::function<void(TComponent* Created)>& AfterCreate = {});

// Steps 1-8 on the display back end in use; an exception of start-up is
// shown in a message box. The program's exit code.
int RunProgram();

}  // namespace app
