#pragma once
// The scene's place for a Facebook login service. No fields and no behaviour: nothing in the
// system implements the login (social_contracts.h).

#include "engine/component.h"

class FacebookManager : public engine::Component {};
