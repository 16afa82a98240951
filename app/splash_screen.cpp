/*
 * Timer1's enabled state doubles as the close lock, which its first tick releases.
 */
#include "app/splash_screen.h"

Tsplashscreen* splashscreen = nullptr;

void Tsplashscreen::Timer1Timer(TObject*) { Timer1->SetEnabled(false); }

void Tsplashscreen::FormCloseQuery(TObject*, bool& CanClose) { CanClose = !Timer1->GetEnabled(); }
