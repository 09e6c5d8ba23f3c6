#pragma once
// The loading screen as a scene builds it: a "LoadingScreenPopup" object with a canvas over the
// game and the popup component, and below it the inactive "Panel" (a dimming image) holding the
// spinning "Spinner" image and the "CounterPanel" with the countdown text "TextCountdown".

#include <functional>

#include "ad_presentation/loading_screen_popup.h"
#include "engine/world.h"

// Builds the screen in the active scene; `configure` sets the popup's settings before it wakes.
// Main thread.
LoadingScreenPopup* BuildLoadingScreenPopup(engine::World& world,
                                            const std::function<void(LoadingScreenPopup&)>& configure = {});
