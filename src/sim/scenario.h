#pragma once
// A scenario: everything a simulated session is made of — the device, the services, the scene,
// the player's actions and the seed. Read from a JSON file (comments and trailing commas
// allowed); every field is checked when the file is read, and a bad file gives a ScenarioError
// that names the field and its line. The format is documented in docs/scenarios.md.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/application.h"
#include "sim/device.h"
#include "sim/sim_native_dialogs.h"

namespace sim {

// A bad scenario file. what(): "<source>:<line>: <field path>: <message>".
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(std::string source, int line, std::string path, std::string message);
  const std::string& source() const { return source_; }
  int line() const { return line_; }
  const std::string& path() const { return path_; }
  const std::string& message() const { return message_; }

 private:
  std::string source_;
  int line_;
  std::string path_;
  std::string message_;
};

struct ReachabilityChange {
  double at = 0;  // real seconds since boot
  engine::NetworkReachability reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
};

struct InterfacesChange {
  double at = 0;
  std::vector<std::string> names;
};

// The phone's screen changes (a rotation, a resize, another safe area).
struct ScreenChange {
  double at = 0;  // seconds on the phone's timeline
  engine::Screen screen;
};

// What the player does with the native dialogs whose title or message contains `match` (empty:
// every dialog no other rule takes).
struct DialogRule {
  std::string match;
  DialogScript script;
};

enum class PlayerActionKind {
  Wait,            // seconds
  Play,            // a level: level, win, playSeconds, revive, winAfterRevive, afterReviveSeconds,
                   // killAfter, leaveAfter
  Consent,         // answer the consent panel when it shows: ads, analytics, after
  RewardedButton,  // press a rewarded-ads button of the menus
  Offer,           // open a menu with a reward offer and press the offer when it shows: offer
  Background,      // send the app to the background for `seconds`
  Quit,            // quit the app; the launch ends
  Kill,            // the system ends the app at once; the launch ends
  Launch,          // start the app again after an absence of `seconds`: launches[launch]
  Score,           // the game submits `score` through the statistics sender's cool-down
  Multiplier,      // the game sets the statistics sender's score multiplier (for `seconds`)
};

const char* PlayerActionName(PlayerActionKind kind);

enum class ReviveChoice { None, Video, Gems, Decline };
// The reward offers of the template's menus: the currency shop's gems, the life shop's life, the
// pre-failure screen's extra moves.
enum class OfferKind { Gems, Life, Continue };
// "gems", "life", "continue": the offer's name in scenario files and events.
const char* OfferKindName(OfferKind kind);

struct PlayerAction {
  PlayerActionKind kind = PlayerActionKind::Wait;
  int line = 0;  // in the scenario file, for messages
  double seconds = 0;
  // Play
  int level = 1;
  bool win = true;
  double playSeconds = 20;
  ReviveChoice revive = ReviveChoice::None;
  bool winAfterRevive = true;
  double afterReviveSeconds = 10;
  // The system ends the app this many real seconds after the play began (negative: never), a
  // kill in the middle of the level; the launch ends there.
  double killAfter = -1;
  // The player sends the app to the background this many real seconds after the play began
  // (negative: never), and the system ends it there; the launch ends there.
  double leaveAfter = -1;
  // The player presses the continue offer this many real seconds after the play began, while the
  // level is played (negative: never).
  double continueOfferAfter = -1;
  // Offer
  OfferKind offer = OfferKind::Gems;
  // Background: the system ends the app while it is away, once `seconds` have passed; it does
  // not come back, and the launch ends there.
  bool killedInBackground = false;
  // Consent
  bool consentAds = true;
  bool consentAnalytics = true;
  double after = 2;      // seconds the player takes to answer
  double timeout = 120;  // the player gives up waiting for the panel after this long
  // Launch: its index in Scenario::launches.
  size_t launch = 0;
  // Score: the score and its new-record flag; `forced` sends the held sum instead.
  int score = 0;
  bool newRecord = false;
  bool forced = false;
  // Multiplier: the factor; `seconds` < 0 keeps it for the rest of the run.
  int multiplier = 1;

  // A quit, a kill, or a play the system ends: the app is gone after it.
  bool EndsLaunch() const {
    return kind == PlayerActionKind::Quit || kind == PlayerActionKind::Kill ||
           (kind == PlayerActionKind::Play && (killAfter >= 0 || leaveAfter >= 0)) ||
           (kind == PlayerActionKind::Background && killedInBackground);
  }
};

// The services' answers of one launch (the device options under the scenario's "services").
struct LaunchServices {
  SimMediationOptions mediation;
  SimHeaderBiddingOptions headerBidding;
  SimAnalyticsOptions analytics;
  SimHttpOptions http;
  std::map<std::string, std::vector<RouteAnswer>> serverAnswers;
  SimGaidOptions gaidPlugin;
  SimReviewOptions review;

  static LaunchServices Of(const DeviceOptions& device);
  void ApplyTo(DeviceOptions& device) const;
};

// A launch after the first: a new process on the same phone, whose services answer as those of
// the launch before it with the changes the launch gives.
struct LaunchPlan {
  double after = 0;  // seconds the phone spends without the app before it starts again
  // The player clears the app's stored data before this launch.
  bool clearData = false;
  LaunchServices services;
};

struct Population;

// A spell without network in one launch: from `at` (real seconds since the launch booted) for
// `seconds`; then the phone's own reachability comes back.
struct OfflineSpell {
  double at = 0;
  double seconds = 0;
};

// The player's leaving model, drawn from during the run: the probability of ending a launch
// early once an interstitial has closed, and after a failed level; and of not coming back after
// such an early end. All 0 (the default): the player never leaves early.
struct LeavingModel {
  double afterInterstitial = 0;
  double afterFailedLevel = 0;
  double noReturn = 0;
};

struct Scenario {
  std::string name = "unnamed";
  std::string description;
  std::string source;  // the file it was read from, "<built-in>" for the default
  uint64_t seed = 1;
  // The session ends this long after the last action (unless it quit or was killed first), and
  // at the latest at `maxSeconds` of real time.
  double tailSeconds = 10;
  double maxSeconds = 2 * 24 * 3600.0;  // of each launch
  double frameSeconds = 1.0 / 60.0;

  DeviceOptions device;
  std::vector<ReachabilityChange> reachability;
  std::vector<InterfacesChange> interfaces;
  std::vector<ScreenChange> screenChanges;  // sorted by `at`
  std::vector<DialogRule> dialogs;
  std::optional<DialogScript> defaultDialog;
  // The actions of every launch, in order; a Launch action separates one launch from the next
  // and follows an action that ends the app (PlayerAction::EndsLaunch).
  std::vector<PlayerAction> actions;
  std::vector<LaunchPlan> launches;
  // Per launch (index n - 1), its offline spells in time order; a launch past the end has none.
  std::vector<std::vector<OfflineSpell>> offlineSpells;
  LeavingModel leaving;
  // The `population` section: the players this scenario stands for (sim/population.h). A run
  // plays one of them (PlayedScenario), whose scenario has none.
  std::shared_ptr<const Population> population;
};

// Reads a scenario; raises ScenarioError naming the field and its line.
Scenario ParseScenario(std::string_view text, const std::string& source);
// The largest scenario file read: a hand-written or generated session is far smaller, and the
// reader holds several times the file's size while it parses.
constexpr size_t kMaxScenarioFileBytes = 4 * 1024 * 1024;

// The text of a file of the scenario reader's kind; a file that cannot be read (missing,
// unreadable, a directory, larger than kMaxScenarioFileBytes) is a ScenarioError at line 0.
std::string ReadScenarioFileText(const std::string& path);
// Reads a scenario file; a file that cannot be read (missing, unreadable, a directory, larger than
// kMaxScenarioFileBytes) is a ScenarioError at line 0 that says why.
Scenario LoadScenarioFile(const std::string& path);
// The built-in default scenario (the first session of a new player), the same text as
// scenarios/default.json.
Scenario DefaultScenario();
std::string_view DefaultScenarioText();

// Parts of the reader for files that change a scenario (a fleet's variants), so that a field
// there means what it means in a scenario. Both raise JsonError.
class FieldReader;
// The fields of the "scene" section, from `section` onto `scenario`.
void ReadSceneFields(FieldReader& section, Scenario& scenario);
// Remote values as "services.analytics.remoteValues" takes them (strings, numbers, booleans),
// from the object member `key` of `r` into `values`.
void ReadRemoteValues(FieldReader& r, std::string_view key, std::map<std::string, std::string>& values);

}  // namespace sim
