#pragma once
// Marks an object that ScreenScaler leaves as it is.

#include "engine/component.h"

class ScreenScalerIgnore final : public engine::Component {};
