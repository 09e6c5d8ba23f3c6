/*
 * Checks which messages QzLogger lets through to the engine log and how it finds its settings
 * asset. Each test fills a World's resources with QzLoggerSettings, captures that World's log,
 * calls the logger and compares the text that came out. A settings asset is looked up through the
 * current World and kept once found, so the order of adding assets and logging matters.
 */
#include "foundation/qz_logger.h"

#include <gtest/gtest.h>

#include "engine/world.h"

using QzKit::QzDebug;
using QzKit::QzLogger;
using QzKit::QzLoggerSettings;

TEST(QzLogger, GateOverSettingsSensitivityAndForcing) {
  // The assets present in the world's resources. With Two the lookup finds no single asset, so its
  // flags do not count although both are set.
  enum class Asset { None, LogOnly, SensitiveOnly, Both, Two };
  struct Case {
    Asset asset;
    bool sensitive;
    bool forced;
    const char* expected;  // nullptr: nothing written
  };
  // An ordinary message needs isLog or forcing. A sensitive one needs the same and
  // isLogSensitiveData too, so forcing cannot replace that flag: LogOnly with both arguments true
  // writes nothing. Sensitive text that passes is marked "[!]".
  const Case cases[] = {
      {Asset::None, false, false, nullptr},         {Asset::None, false, true, "###msg"},
      {Asset::None, true, true, nullptr},           {Asset::LogOnly, false, false, "###msg"},
      {Asset::LogOnly, true, false, nullptr},       {Asset::LogOnly, true, true, nullptr},
      {Asset::SensitiveOnly, true, false, nullptr}, {Asset::SensitiveOnly, true, true, "###[!]msg"},
      {Asset::Both, true, false, "###[!]msg"},      {Asset::Both, false, false, "###msg"},
      {Asset::Two, false, false, nullptr},          {Asset::Two, false, true, "###msg"},
  };
  for (const Case& c : cases) {
    // A new world for each case, so that settings found in one case cannot carry over into the
    // next.
    engine::World world;
    auto add = [&](bool log, bool sensitive) {
      auto s = std::make_shared<QzLoggerSettings>();
      s->isLog = log;
      s->isLogSensitiveData = sensitive;
      world.resources().Add("QzLoggerSettings", s);
    };
    switch (c.asset) {
      case Asset::None: break;
      case Asset::LogOnly: add(true, false); break;
      case Asset::SensitiveOnly: add(false, true); break;
      case Asset::Both: add(true, true); break;
      case Asset::Two:
        add(true, true);
        add(true, true);
        break;
    }
    engine::LogCapture log(world.log());
    QzLogger::Log("msg", c.sensitive, c.forced);
    // Filtering on the message text leaves out the complaints about missing or doubled settings,
    // which land in the same log.
    const auto written = log.Matching("msg");
    if (c.expected) {
      ASSERT_EQ(written.size(), 1u) << static_cast<int>(c.asset) << c.sensitive << c.forced;
      EXPECT_EQ(written[0], c.expected);
    } else {
      EXPECT_TRUE(written.empty()) << static_cast<int>(c.asset) << c.sensitive << c.forced;
    }
  }
}

TEST(QzLogger, SettingsLookupErrorsAndTheShortForm) {
  engine::World world;
  engine::LogCapture log(world.log());
  QzDebug::Log("hidden");
  EXPECT_FALSE(log.Contains("hidden"));
  EXPECT_TRUE(log.Contains("Found NO QzLoggerSettings !!!"));
  EXPECT_TRUE(log.Contains("Not found QzLoggerSettings !!!"));
  // Without an asset the flag reads as false.
  EXPECT_FALSE(QzLoggerSettings::IsLog());

  auto s = std::make_shared<QzLoggerSettings>();
  s->isLog = true;
  world.resources().Add("QzLoggerSettings", s);
  log.Clear();
  QzDebug::Log("shown");
  // Compares the whole log: the asset added after the failed lookup is found, and no complaint is
  // written any more.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"###shown"}));
  world.resources().Add("QzLoggerSettings", std::make_shared<QzLoggerSettings>());
  QzDebug::Log("kept");
  EXPECT_TRUE(log.Contains("###kept")) << "the first loaded asset is kept";

  // The newest world becomes the current one. It starts with no kept asset, so two assets present
  // at the first lookup count as ambiguous and instance() gives null.
  engine::World other;
  other.resources().Add("QzLoggerSettings", std::make_shared<QzLoggerSettings>());
  other.resources().Add("QzLoggerSettings", std::make_shared<QzLoggerSettings>());
  engine::LogCapture otherLog(other.log());
  EXPECT_EQ(QzLoggerSettings::instance(), nullptr);
  EXPECT_TRUE(otherLog.Contains("Found more than 1 QzLoggerSettings !!!"));
}
