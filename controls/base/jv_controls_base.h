#pragma once
// Start-up of the component-library foundation: registers its classes for
// form resources and sets up the library's drag cursors.

void RegisterControlsBaseClasses();
