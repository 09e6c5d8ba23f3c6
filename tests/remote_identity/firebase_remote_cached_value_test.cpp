/*
 * Follows one cached remote value from before the first update to after a later activation. Before
 * the update, reads give the caller's default and store nothing; the first read after it fixes
 * both value and source, even when the key is unknown.
 */
#include "remote_identity/firebase_remote_cached_value.h"

#include <gtest/gtest.h>

#include "remote_config_rig.h"

TEST(FirebaseRemoteCachedValue, GivesItsDefaultUncachedBeforeTheUpdateAndKeepsTheFirstReadAfterIt) {
  // Three different numbers tell the sources apart: 90 from the service, 70 registered, 50 from
  // the caller.
  remote_rig::Rig rig(remote_rig::Options({{"amazon_banner_height", "90"}}));
  rig.remote->AddDefault("amazon_banner_height", "70");
  FirebaseRemoteCachedValue<int> height("amazon_banner_height", 50);
  FirebaseRemoteCachedValue<int> width("amazon_banner_width", 320);

  for (int frame = 0; frame < 10; ++frame) {
    EXPECT_EQ(height.Value(), 50) << "not the registered default: nothing is read before the update";
    rig.world->Step();
  }
  EXPECT_FALSE(height.IsSet());
  EXPECT_FALSE(rig.log->Contains("getvalue amazon_banner_height"));

  EXPECT_EQ(height.Read().source, RemoteValueSource::CallerDefault);

  ASSERT_TRUE(rig.RunUntilUpdated());
  EXPECT_EQ(height.Value(), 90);
  EXPECT_TRUE(height.IsSet());
  EXPECT_EQ(height.Read().source, RemoteValueSource::Remote);
  EXPECT_EQ(width.Value(), 320) << "a key the service does not know caches the default";
  EXPECT_TRUE(width.IsSet());
  EXPECT_EQ(width.Read().source, RemoteValueSource::CallerDefault);

  // A later fetch and activation change what the client holds, not the cached value.
  rig.analytics.SetRemoteValue("amazon_banner_height", "120");
  bool fetched = false;
  // Fetching and activating directly on the client bypasses the controller. The direct read then
  // gives 120 while the cached one stays at 90.
  rig.analytics.FetchAsync(0, [&](platform::FetchOutcome) { fetched = true; });
  rig.world->StepSeconds(1);
  ASSERT_TRUE(fetched);
  rig.analytics.ActivateAsync();
  EXPECT_EQ(rig.remote->GetValue<int>("amazon_banner_height", 50), 120);
  EXPECT_EQ(height.Value(), 90);
  EXPECT_EQ(height.Read().source, RemoteValueSource::Remote) << "the source is cached with the value";
  EXPECT_EQ(rig.log->Count("getvalue amazon_banner_height"), 2u) << "one read to cache, one direct read";
}
