#pragma once
// The in-house log gate. Lines reach the engine log only when the "QzLoggerSettings" asset allows
// them; lines flagged as sensitive need their own switch, which no forcing overrides. The game
// template logs through QzDebug too, so one asset silences or opens the whole game's diagnostics.

#include <memory>
#include <string>

#include "engine/resources.h"

namespace QzKit {

class QzLoggerSettings : public engine::Asset {
 public:
  bool isLog = false;
  bool isLogSensitiveData = false;

  // The settings asset, loaded by name on first use and kept once one load has succeeded. None,
  // or more than one, logs an error and yields null (and is looked up again next time).
  static QzLoggerSettings* instance();
  static bool IsLog();
  static bool IsLogSensitiveData();

  static constexpr const char* kAssetName = "QzLoggerSettings";

  struct Loaded {
    std::shared_ptr<QzLoggerSettings> _instance;
  };
};

class QzLogger {
 public:
  // Writes "###" + ("[!]" if sensitive) + msg when (ordinary lines are on or isForced) and
  // (sensitive lines are on or the line is not sensitive).
  static void Log(const std::string& msg, bool isSensitiveData = false, bool isForced = false);
};

class QzDebug {
 public:
  static void Log(const std::string& msg) { QzLogger::Log(msg, false, false); }
};

}  // namespace QzKit
