#pragma once
// Registers the in-memory table's component classes with the class
// registry, so that form resources can name them.

namespace memtable {
void RegisterMemTableClasses();
}  // namespace memtable
