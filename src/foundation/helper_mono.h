#pragma once
// The empty singleton that hosts deferred actions and tasks of code that has no host of its own.

#include "foundation/singleton_mono.h"

class HelperMono final : public SingletonMono<HelperMono> {};
