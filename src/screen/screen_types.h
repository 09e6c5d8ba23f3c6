#pragma once
// The screen-adaptation components as ReflectionHelper finds them by name.

#include "foundation/type_registry.h"

// Adds the module "screen" to `registry`, once.
void RegisterScreenTypes(TypeRegistry& registry);
