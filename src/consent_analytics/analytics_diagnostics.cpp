/*
 * Keeps one signal per World and raises it for a note. With no current World or no listener, Note
 * returns before building the AnalyticsNote.
 */
#include "consent_analytics/analytics_diagnostics.h"

#include "engine/world.h"

namespace {

struct Channel {
  engine::Signal<const AnalyticsNote&> onNote;  // raised in this file only
};

}  // namespace

// Needs a current World: unlike Note, it does not check for one.
engine::Event<const AnalyticsNote&>& AnalyticsDiagnostics::onNote() {
  return engine::World::Current()->Statics<Channel>().onNote;
}

void AnalyticsDiagnostics::Note(std::string what, std::string channel,
                                std::vector<std::pair<std::string, std::string>> fields) {
  engine::World* world = engine::World::Current();
  if (!world) return;
  Channel& c = world->Statics<Channel>();
  if (c.onNote.empty()) return;
  c.onNote.Invoke(AnalyticsNote{std::move(what), std::move(channel), std::move(fields)});
}
