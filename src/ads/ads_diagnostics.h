#pragma once
// What happens to the game's advert requests, for session reports and monitoring: each request
// that reaches the manager ("asked") and each refusal with its reason. The notes are raised on
// the main thread, synchronously, in the current World; a World without listeners pays one
// empty event call per note. The refusals are the ones the ad code logs; the log lines stay as
// they are (they are switched off in quiet builds, these notes are not).

#include <string>

#include "engine/event.h"

namespace AdNetworks {

enum class AdRequestFormat : unsigned char { banner, interstitial, rewarded_video };

const char* AdRequestFormatName(AdRequestFormat format);

struct AdRequestNote {
  enum class Stage : unsigned char { asked, refused };

  Stage stage = Stage::asked;
  AdRequestFormat format = AdRequestFormat::interstitial;
  // asked: the entry point ("ShowInterstitial", "ShowInterstitialNoTimers", "ShowRewardedVideo",
  // "ShowBanner") and whether the interval timers are skipped.
  std::string entry;
  bool skipTimers = false;
  // refused: a stable reason ("ads_disabled", "not_initialized", "rewarded_showing", "interval",
  // "daily_cap", "not_allowed", "not_loaded", "already_waiting", "no_unit").
  std::string reason;
};

class AdsDiagnostics {
 public:
  // The current World's channel.
  static engine::Event<const AdRequestNote&>& onNote();

  static void Asked(AdRequestFormat format, const char* entry, bool skipTimers = false);
  static void Refused(AdRequestFormat format, const char* reason);
};

}  // namespace AdNetworks
