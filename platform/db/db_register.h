#pragma once
// Registers the framework's component classes (the field kinds, the data
// source and the vector dataset) with the class registry, so that form
// resources can create them by name. Safe to call more than once.

namespace db {
void RegisterDbClasses();
}
