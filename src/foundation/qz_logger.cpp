/*
 * Prints log messages when a settings asset, looked up once per World and then kept in its
 * statics, permits it. The settings queries and Log read that asset through instance() and treat a
 * missing one as all switches off.
 */
#include "foundation/qz_logger.h"

#include "engine/world.h"

namespace QzKit {

QzLoggerSettings* QzLoggerSettings::instance() {
  engine::World* world = engine::World::Current();
  if (!world) return nullptr;
  Loaded& loaded = world->Statics<Loaded>();
  if (loaded._instance) return loaded._instance.get();
  const auto all = world->resources().LoadAll<QzLoggerSettings>(kAssetName);
  // Only a single match is kept; after none or several, the next call searches and reports again.
  if (all.size() == 1) {
    loaded._instance = all.front();
  } else if (all.size() > 1) {
    engine::Debug::LogError("Found more than 1 QzLoggerSettings !!!");
  } else {
    engine::Debug::LogError("Found NO QzLoggerSettings !!!");
    engine::Debug::LogError("Not found QzLoggerSettings !!!");
  }
  return loaded._instance.get();
}

bool QzLoggerSettings::IsLog() {
  const QzLoggerSettings* s = instance();
  return s && s->isLog;
}

bool QzLoggerSettings::IsLogSensitiveData() {
  const QzLoggerSettings* s = instance();
  return s && s->isLogSensitiveData;
}

void QzLogger::Log(const std::string& msg, bool isSensitiveData, bool isForced) {
  const QzLoggerSettings* s = QzLoggerSettings::instance();
  const bool ordinary = s && s->isLog;
  const bool sensitive = s && s->isLogSensitiveData;
  // isForced overrides isLog but not the switch for sensitive data: without settings, a forced
  // ordinary message is printed and a forced sensitive one is dropped.
  if ((ordinary || isForced) && (sensitive || !isSensitiveData)) {
    engine::Debug::Log(std::string("###") + (isSensitiveData ? "[!]" : "") + msg);
  }
}

}  // namespace QzKit
