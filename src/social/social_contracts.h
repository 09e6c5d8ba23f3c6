#pragma once
// The service contracts of a social login, a player service and leaderboards. No class of the
// system implements them: the template's social features stay inactive without one. The
// operations named Get... are asynchronous and deliver their result through the callback; the
// thread they call it on is the implementation's to state.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "social/social_records.h"

// The mark of every social service.
class IManager {
 public:
  virtual ~IManager() = default;
};

class ILoginManager : public virtual IManager {
 public:
  // A Facebook access token and the player service's title id.
  virtual void LoginWithFB(const std::string& accessToken, const std::string& titleId) = 0;
  virtual void UpdateName(const std::string& userName) = 0;
  // Whether the player id is the signed-in player's.
  virtual bool IsYou(const std::string& playFabId) = 0;
};

class ICurrencyManager : public virtual IManager {
 public:
  virtual void IncBalance(int amount) = 0;
  virtual void DecBalance(int amount) = 0;
  virtual void SetBalance(int newbalance) = 0;
  virtual void GetBalance(std::function<void(int)> Callback) = 0;
};

class IDataManager : public virtual IManager {
 public:
  virtual void SetPlayerScore(int level, int score) = 0;
  virtual void SetPlayerLevel(int level) = 0;
  virtual void GetPlayerLevel(std::function<void(int)> Callback) = 0;
  virtual void GetPlayerScore(std::function<void(int)> Callback) = 0;
  virtual void SetStars(int Stars, int Level) = 0;
  virtual void GetStars(std::function<void(const std::map<std::string, int>&)> Callback) = 0;
  virtual void SetTotalStars() = 0;
  virtual void SetBoosterData(const std::map<std::string, std::string>& dic) = 0;
  virtual void GetBoosterData(std::function<void(const std::map<std::string, int>&)> Callback) = 0;
  virtual void Logout() = 0;
};

class IFriendsManager : public virtual IManager {
 public:
  virtual void GetFriends(std::function<void(const std::map<std::string, std::string>&)> Callback) = 0;
  virtual void PlaceFriendsPositionsOnMap(std::function<void(const std::map<std::string, int>&)> Callback) = 0;
  virtual void GetLeadboardOnLevel(int LevelNumber,
                                   std::function<void(const std::vector<LeadboardPlayerData>&)> Callback) = 0;
  virtual void Logout() = 0;
};
