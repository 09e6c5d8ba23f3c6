/*
 * Turns each advert event into an AdRequestNote and raises it on a channel kept in the current
 * World's statics, so listeners of one World do not hear another's notes.
 */
#include "ads/ads_diagnostics.h"

#include "engine/world.h"

namespace AdNetworks {

namespace {

struct Channel {
  engine::Signal<const AdRequestNote&> onNote;  // raised in this file only
};

void Raise(AdRequestNote note) {
  engine::World* world = engine::World::Current();
  // Without a current World the note is dropped, so ad code may report at any time.
  if (!world) return;
  world->Statics<Channel>().onNote.Invoke(note);
}

}  // namespace

const char* AdRequestFormatName(AdRequestFormat format) {
  switch (format) {
    case AdRequestFormat::banner: return "banner";
    case AdRequestFormat::interstitial: return "interstitial";
    case AdRequestFormat::rewarded_video: return "rewarded";
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return "unknown";
}

engine::Event<const AdRequestNote&>& AdsDiagnostics::onNote() {
  // Unlike Raise, this needs a current World, as it has to return a reference.
  return engine::World::Current()->Statics<Channel>().onNote;
}

void AdsDiagnostics::Asked(AdRequestFormat format, const char* entry, bool skipTimers) {
  AdRequestNote note;
  note.stage = AdRequestNote::Stage::asked;
  note.format = format;
  // Copied into a std::string, so entry must not be null.
  note.entry = entry;
  note.skipTimers = skipTimers;
  Raise(std::move(note));
}

void AdsDiagnostics::Refused(AdRequestFormat format, const char* reason, bool ownShow) {
  AdRequestNote note;
  note.stage = AdRequestNote::Stage::refused;
  note.format = format;
  note.reason = reason;
  note.ownShow = ownShow;
  Raise(std::move(note));
}

void AdsDiagnostics::Shown(AdRequestFormat format) {
  AdRequestNote note;
  note.stage = AdRequestNote::Stage::shown;
  note.format = format;
  Raise(std::move(note));
}

}  // namespace AdNetworks
