// The social contracts have no implementation in the system; this one, made here, shows that
// they can be implemented together and used through the marker interface, and that the records
// carry what a leaderboard row needs.
#include "social/social_contracts.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/world.h"
#include "social/facebook_manager.h"
#include "social/leadboard_object.h"

namespace {

// Joins both contracts in one object, so the name set through the login side appears in the rows
// of the friends side. Callbacks run before the method returns, which lets a test check results
// straight after the call.
class FakeSocialService final : public ILoginManager, public IFriendsManager {
 public:
  void LoginWithFB(const std::string& accessToken, const std::string& titleId) override {
    // IsYou compares against this joined form, so "token" and "title" match as "token@title";
    // Logout clears it.
    player = accessToken + "@" + titleId;
  }
  void UpdateName(const std::string& userName) override { name = userName; }
  bool IsYou(const std::string& playFabId) override { return playFabId == player; }
  void GetFriends(std::function<void(const std::map<std::string, std::string>&)> Callback) override {
    Callback({{"u1", "fb1"}});
  }
  void PlaceFriendsPositionsOnMap(std::function<void(const std::map<std::string, int>&)> Callback) override {
    Callback({{"u1", 12}});
  }
  void GetLeadboardOnLevel(int LevelNumber,
                           std::function<void(const std::vector<LeadboardPlayerData>&)> Callback) override {
    LeadboardPlayerData row;
    row.Name = name;
    row.position = 1;
    // Makes the score depend on the requested level, so level 7 gives 700 and shows that the
    // argument arrived.
    row.score = LevelNumber * 100;
    FriendData buddy;
    buddy.userID = "u1";
    buddy.level = 12;
    row.friendData = buddy;
    // The second row stays default-constructed, to show what a row holds when nobody fills it in:
    // no friend record and a null picture.
    Callback({row, LeadboardPlayerData{}});
  }
  void Logout() override { player.clear(); }

  std::string player;
  std::string name;
};

TEST(SocialContracts, AnImplementationDeliversRowsThroughItsCallbacks) {
  auto service = std::make_unique<FakeSocialService>();
  ILoginManager& login = *service;
  login.LoginWithFB("token", "title");
  login.UpdateName("Ana");
  EXPECT_TRUE(login.IsYou("token@title"));

  std::vector<LeadboardPlayerData> rows;
  IFriendsManager& friends = *service;
  // Copies the rows, because the vector passed to the callback is a temporary that is gone once
  // the callback returns.
  friends.GetLeadboardOnLevel(7, [&](const std::vector<LeadboardPlayerData>& r) { rows = r; });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "Ana");
  EXPECT_EQ(rows[0].score, 700);
  // Asserts instead of expecting, since the next line dereferences the optional.
  ASSERT_TRUE(rows[0].friendData.has_value());
  EXPECT_EQ(rows[0].friendData->level, 12);
  EXPECT_FALSE(rows[1].friendData.has_value()) << "a player who is no friend has no friend record";
  EXPECT_EQ(rows[1].picture, nullptr);

  const MyHashObject pair("booster", "3");
  EXPECT_EQ(pair.Key, "booster");
  EXPECT_EQ(pair.Value, "3");

  // Ownership moves to the marker pointer, so the object is now deleted through IManager. The
  // conversion compiles only while IManager is an unambiguous base of the class that joins both
  // contracts.
  std::unique_ptr<IManager> asManager(service.release());  // one marker for every contract
  EXPECT_NE(dynamic_cast<IFriendsManager*>(asManager.get()), nullptr);
}

TEST(SocialContracts, TheRowAndTheLoginServiceAreSceneComponents) {
  engine::World world;
  engine::GameObject* row = world.CreateGameObject("Row");
  auto* place = row->AddComponent<engine::Text>();
  // The lambda receives the new component to wire its fields; icon is left unset on purpose and
  // must read as null.
  auto* board = row->AddComponent<LeadboardObject>([&](LeadboardObject& o) { o.place = place; });
  EXPECT_EQ(board->place.get(), place);
  EXPECT_EQ(board->icon.get(), nullptr);
  EXPECT_NE(world.CreateGameObject("Facebook")->AddComponent<FacebookManager>(), nullptr);
  // Nothing is asserted afterwards: the test passes if a frame runs with the row only partly
  // wired.
  world.RunFrames(1);
}

}  // namespace
