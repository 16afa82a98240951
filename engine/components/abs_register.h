#pragma once
// Registers the database components with the class registry, so that form
// resources can create them by class name.

namespace engine_components {

void RegisterComponentClasses();

}  // namespace engine_components
