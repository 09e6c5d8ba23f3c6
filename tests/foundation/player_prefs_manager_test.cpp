/*
 * Checks how PlayerPrefsManager and its cached variant turn typed values into entries of the
 * engine's preference store. The static calls act on the current World, so a test writes through
 * the manager and reads the raw store, or plants a raw entry and reads it through the manager.
 * Keys get a "__" prefix, and dates a "_dt" suffix as well. The cached variant keeps a bool after
 * its first read or write, which is why its test needs a second World to see what was really
 * stored.
 */
#include "foundation/player_prefs_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/world.h"
#include "test_support.h"

namespace {

struct PrefsFixture : ::testing::Test {
  engine::World world;
  // Bound to the world's own store, so `world` must be declared first.
  engine::PlayerPrefs& store = world.prefs();
};

}  // namespace

TEST_F(PrefsFixture, KeySchemeAndEncodings) {
  const engine::DateTime when = engine::DateTime::FromCivil(2017, 1, 1, 0, 1, 40, engine::DateTimeKind::Utc);
  PlayerPrefsManager::SetInt("cnt_unknown", 5);
  PlayerPrefsManager::SetFloat("f", 2.5f);
  PlayerPrefsManager::SetString("s", "text");
  PlayerPrefsManager::SetBool("yes", true);
  PlayerPrefsManager::SetBool("no", false);
  PlayerPrefsManager::SetDouble("d", 0.1);
  PlayerPrefsManager::SetDateTime("adnmc_time", when);

  struct Raw {
    const char* storedKey;
    engine::PrefValue value;
  };
  // Bools are stored as the integers 1 and 0, doubles as text and dates as their tick count in
  // decimal text.
  const Raw expected[] = {
      {"__cnt_unknown", int32_t{5}},
      {"__f", 2.5f},
      {"__s", std::string("text")},
      {"__yes", int32_t{1}},
      {"__no", int32_t{0}},
      {"__d", std::string("0.1")},
      {"__adnmc_time_dt", std::to_string(when.ticks)},
  };
  for (const Raw& r : expected) {
    EXPECT_EQ(store.backend().Get(r.storedKey), r.value) << r.storedKey;
  }
  EXPECT_FALSE(store.HasKey("cnt_unknown"));
  // HasKey adds the prefix but not the date suffix, so a stored date is found by its name with
  // "_dt" appended.
  EXPECT_FALSE(PlayerPrefsManager::HasKey("adnmc_time"));
  EXPECT_TRUE(PlayerPrefsManager::HasKey("adnmc_time_dt"));

  EXPECT_EQ(PlayerPrefsManager::GetInt("cnt_unknown", 0), 5);
  EXPECT_EQ(PlayerPrefsManager::GetFloat("f", 0), 2.5f);
  EXPECT_EQ(PlayerPrefsManager::GetString("s", ""), "text");
  // The defaults here are the opposite of the stored values, so a read that fell back to its
  // default would fail.
  EXPECT_TRUE(PlayerPrefsManager::GetBool("yes", false));
  EXPECT_FALSE(PlayerPrefsManager::GetBool("no", true));
  EXPECT_EQ(PlayerPrefsManager::GetDouble("d", 0), 0.1);
  const engine::DateTime back = PlayerPrefsManager::GetDateTime("adnmc_time");
  EXPECT_EQ(back.ticks, when.ticks);
  EXPECT_EQ(back.kind, engine::DateTimeKind::Unspecified) << "the kind is not stored";
}

TEST_F(PrefsFixture, DefaultsAndStoredTextThatDoesNotParse) {
  EXPECT_EQ(PlayerPrefsManager::GetInt("absent", 9), 9);
  EXPECT_TRUE(PlayerPrefsManager::GetBool("absent", true));
  EXPECT_FALSE(PlayerPrefsManager::GetBool("absent", false));
  EXPECT_EQ(PlayerPrefsManager::GetDouble("absent", 1.25), 1.25);
  const engine::DateTime fallback = engine::DateTime::FromCivil(2020, 5, 5);
  EXPECT_EQ(PlayerPrefsManager::GetDateTime("absent", fallback), fallback);
  // Without a fallback argument, an absent date reads as the world clock's current UTC time.
  EXPECT_EQ(PlayerPrefsManager::GetDateTime("absent"), world.clock().UtcNow());

  store.SetInt("__two", 2);
  EXPECT_FALSE(PlayerPrefsManager::GetBool("two", true)) << "only exactly 1 reads as true";
  store.SetString("__d", "abc");
  // A double that does not parse yields the default, whereas a date that does not parse raises
  // even when a fallback is given.
  EXPECT_EQ(PlayerPrefsManager::GetDouble("d", 3.5), 3.5);
  store.SetString("__when_dt", "yesterday");
  EXPECT_THROW(PlayerPrefsManager::GetDateTime("when", fallback), engine::FormatError);
  // This text is a number, but a negative tick count is refused like any other bad text.
  store.SetString("__when_dt", "-1");
  EXPECT_THROW(PlayerPrefsManager::GetDateTime("when", fallback), engine::FormatError);
}

TEST_F(PrefsFixture, DoublesFollowTheDeviceCulture) {
  // The comma is the decimal separator here. Reading uses the same culture as writing, so 1.5
  // survives the trip through "1,5".
  world.culture() = engine::Culture{",", "."};
  PlayerPrefsManager::SetDouble("d", 1.5);
  EXPECT_EQ(store.GetString("__d"), "1,5");
  EXPECT_EQ(PlayerPrefsManager::GetDouble("d", 0), 1.5);
}

TEST_F(PrefsFixture, DeleteKeyAndDeleteAll) {
  PlayerPrefsManager::SetInt("k", 1);
  store.SetInt("raw", 1);
  PlayerPrefsManager::DeleteAll();
  EXPECT_TRUE(PlayerPrefsManager::HasKey("k")) << "DeleteAll deletes nothing";
  PlayerPrefsManager::DeleteKey("k");
  EXPECT_FALSE(PlayerPrefsManager::HasKey("k"));
  // DeleteKey worked on "__k"; the entry stored without the prefix is untouched.
  EXPECT_TRUE(store.HasKey("raw"));
}

namespace {

// A World (a process) opened on `store`, which outlives it as the device's file does.
engine::WorldOptions OpenedOn(const std::shared_ptr<engine::MemoryPrefsBackend>& store) {
  engine::WorldOptions options;
  options.prefs = std::make_unique<testing_support::SharedPrefs>(store);
  return options;
}

}  // namespace

TEST(PlayerPrefsManagerCached, BoolsAreReadOnceAndKeptForTheProcess) {
  const auto store = std::make_shared<engine::MemoryPrefsBackend>();
  {
    engine::World world(OpenedOn(store));
    store->Set("__flag", int32_t{1});
    EXPECT_TRUE(PlayerPrefsManagerCached::GetBool("flag", false));
    store->Set("__flag", int32_t{0});  // changed behind the cache's back
    EXPECT_TRUE(PlayerPrefsManagerCached::GetBool("flag", false)) << "the store is read once per key";
    // Set back to 1 so that the second world can tell a real deletion from a leftover entry: a
    // stored 0 would read as false either way.
    store->Set("__flag", int32_t{1});

    PlayerPrefsManagerCached::DeleteKey("flag");
    EXPECT_FALSE(world.prefs().HasKey("__flag"));
    EXPECT_TRUE(PlayerPrefsManagerCached::GetBool("flag", false)) << "deleting does not clear the cache";

    PlayerPrefsManagerCached::SetBool("other", false);
    EXPECT_EQ(store->Get("__other"), engine::PrefValue(int32_t{0}));
    // The default is true, so the false must come from the value just set.
    EXPECT_FALSE(PlayerPrefsManagerCached::GetBool("other", true));
    PlayerPrefsManagerCached::SetBool("kept", true);
  }

  // The next process opens the same store: the deleted key (stored as 1 until it was deleted, and
  // cached as true) reads the default, and what was set is read back.
  engine::World fresh(OpenedOn(store));
  // The cached true ended with the first world and the entry is gone, so the default is returned.
  EXPECT_FALSE(PlayerPrefsManagerCached::GetBool("flag", false));
  EXPECT_FALSE(PlayerPrefsManagerCached::GetBool("other", true));
  EXPECT_TRUE(PlayerPrefsManagerCached::GetBool("kept", false));
}
