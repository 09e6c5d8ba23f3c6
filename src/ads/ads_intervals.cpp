#include "ads/ads_intervals.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/world.h"

namespace AdNetworks {

namespace {

engine::World& CurrentWorld() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("AdsIntervals used on a thread without a current World");
  return *world;
}

double SecondsBetween(const engine::DateTime& from, const engine::DateTime& to) {
  return static_cast<double>(to.ticks - from.ticks) / static_cast<double>(engine::DateTime::kTicksPerSecond);
}

// Reads the text form DateTime::ToString writes ("2017-01-01 00:01:40"); nullopt for anything
// else, or for a date that does not exist.
std::optional<engine::DateTime> ParseDateTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
      6) {
    return std::nullopt;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
      minute < 0 || second < 0) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  engine::DateTime parsed = engine::DateTime::FromCivil(year, month, day, hour, minute, second);
  // The text carries no kind; it was written from a UTC value.
  parsed.kind = engine::DateTimeKind::Utc;
  return parsed;
}

}  // namespace

AdsIntervals::State& AdsIntervals::state() { return CurrentWorld().Statics<State>(); }

engine::DateTime AdsIntervals::UtcNow() { return CurrentWorld().clock().UtcNow(); }

void AdsIntervals::CheckInit() {
  State& s = state();
  if (s.isInitied) return;
  s.isInitied = true;
  Initialize();
}

void AdsIntervals::Initialize() {
  State& s = state();
  s._initTime = UtcNow().AddSeconds(-CurrentWorld().time());
  s._lashShowTime = s._initTime;
}

void AdsIntervals::OnAdsWatch() {
  // The clock is set up first: setting it up later would move the last advert back to the
  // start of the app and forget this one.
  CheckInit();
  state()._lashShowTime = UtcNow();
}

engine::DateTime AdsIntervals::lastTimeShow() {
  CheckInit();
  return state()._lashShowTime;
}

double AdsIntervals::secondsAfterLastAds() { return SecondsBetween(lastTimeShow(), UtcNow()); }

double AdsIntervals::secondsAfterInit() {
  CheckInit();
  return SecondsBetween(state()._initTime, UtcNow());
}

engine::DateTime AdsIntervals::firstLauncDate() {
  CheckInit();
  engine::PlayerPrefs& prefs = CurrentWorld().prefs();
  if (prefs.HasKey(FIRST_LAUNCH_DATE_KEY)) {
    const engine::DateTime now = UtcNow();
    const std::string text = prefs.GetString(FIRST_LAUNCH_DATE_KEY, now.ToString());
    // A stored text that does not read as a date gives the current time, as the fallback does.
    return ParseDateTime(text).value_or(now);
  }
  const engine::DateTime initTime = state()._initTime;
  prefs.SetString(FIRST_LAUNCH_DATE_KEY, initTime.ToString());
  return initTime;
}

double AdsIntervals::secondsAfterFirstLaunch() { return SecondsBetween(firstLauncDate(), UtcNow()); }

}  // namespace AdNetworks
