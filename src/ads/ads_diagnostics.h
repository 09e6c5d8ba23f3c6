#pragma once
// What happens to the game's advert requests, for session reports and monitoring: each request
// that reaches the manager ("asked"), each refusal with its reason, and each banner request that
// put the banner up ("shown"; full-screen adverts are shown by the mediation service, whose
// events say so). A banner that the unit puts up again by itself after its view was reloaded is
// no request: its refusals carry `ownShow`. The notes are raised on
// the main thread, synchronously, in the current World; a World without listeners pays one
// empty event call per note. The refusals are the ones the ad code logs; the log lines stay as
// they are (they are switched off in quiet builds, these notes are not).

#include <string>

#include "engine/event.h"

namespace AdNetworks {

enum class AdRequestFormat : unsigned char { banner, interstitial, rewarded_video };

const char* AdRequestFormatName(AdRequestFormat format);

struct AdRequestNote {
  enum class Stage : unsigned char { asked, refused, shown };

  Stage stage = Stage::asked;
  AdRequestFormat format = AdRequestFormat::interstitial;
  // asked: the entry point ("ShowInterstitial", "ShowInterstitialNoTimers", "ShowRewardedVideo",
  // "ShowBanner") and whether the interval timers are skipped.
  std::string entry;
  bool skipTimers = false;
  // refused: a stable reason ("ads_disabled", "not_initialized", "rewarded_showing", "interval",
  // "daily_cap", "not_allowed", "not_loaded", "already_waiting", "no_unit", "replaced": the loading
  // screen took another caller's show in its place, "cancelled": dropped before it could be made,
  // the banner hidden or the loading screen closed meanwhile).
  std::string reason;
  // refused: the show was the unit's own (a banner kept on screen after a reload), not a request.
  bool ownShow = false;
};

class AdsDiagnostics {
 public:
  // The current World's channel.
  static engine::Event<const AdRequestNote&>& onNote();

  static void Asked(AdRequestFormat format, const char* entry, bool skipTimers = false);
  static void Refused(AdRequestFormat format, const char* reason, bool ownShow = false);
  static void Shown(AdRequestFormat format);
};

}  // namespace AdNetworks
