/*
 * Covers the remote config controller from registering defaults to delivering the update. Once the
 * platform is ready, the controller hands its defaults to the client, fetches once and activates;
 * the main thread then runs the matching triggers, onUpdated and the queued work, in that order.
 * Most tests build a Rig, step its world until the update or past it, and compare the client's
 * records, the log and the values read. Tables hold the cases for type conversion, value source
 * and failed fetches.
 */
#include "remote_identity/firebase_remote_config_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "remote_config_rig.h"
#include "remote_identity/firebase_remote_cached_value.h"

namespace {

using remote_rig::Options;
using remote_rig::Rig;
using Strings = std::vector<std::string>;

// The prefix keeps a boolean default apart from a string with the same text: false gives
// "bool:false", while the string "false" stays as it is. A variant holding neither type would make
// std::get throw.
std::string TextOf(const platform::RemoteDefault& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "bool:true" : "bool:false";
  return std::get<std::string>(value);
}

// Turns the variants into plain text in a sorted map, which gtest can compare and print whatever
// order the defaults came in.
std::map<std::string, std::string> Texts(const platform::RemoteDefaults& defaults) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : defaults) out[key] = TextOf(value);
  return out;
}

}  // namespace

TEST(FirebaseRemoteConfigController, RegistersDefaultsWhenThePlatformIsReadyThenFetchesOnceAndActivates) {
  // The lambda runs while the Rig is being built, so the default data is in place before the test
  // steps a frame. The service's 7 and the default 5 differ, so the read further down shows which
  // one won.
  Rig rig(Options({{"continue_per_round", "7"}}), [](FirebaseRemoteConfigController& c) {
    c.defaultData = {{"continue_per_round", "5"}, {"rate_review_show_percentage", "100"}};
  });
  // Another service registers its default at its start, before the platform is ready.
  rig.remote->AddDefault("app_resume_interstitial", "True");
  int updates = 0;
  bool updateOnMain = false;
  const engine::Connection updated = rig.remote->onUpdated.Subscribe([&] {
    ++updates;
    updateOnMain = std::this_thread::get_id() == rig.mainThread;
  });

  ASSERT_TRUE(rig.RunUntilUpdated());
  // The order is part of the test: defaults go in before the fetch starts, and the fetch result is
  // reported before the data counts as loaded. Just the two entries of defaultData appear as "Add
  // Def" lines, although six defaults are registered.
  EXPECT_EQ(rig.RemoteLines(), (Strings{
                                   "InitializeFirebase",
                                   "Add Def continue_per_round 5",
                                   "Add Def rate_review_show_percentage 100",
                                   "RemoteConfig configured and ready!",
                                   "Fetching data...",
                                   "Fetch completed successfully!",
                                   "Remote data loaded and ready (last fetch time 2026-01-01 09:00:00).",
                                   "Data loaded!",
                                   "CallOnFetched",
                               }))
      << "the platform thread's lines, then the main thread's in the same frame";
  // One default comes from the other service, two from defaultData and three from the controller
  // itself. The map sorts them by key, not by registration.
  const std::map<std::string, std::string> expectedDefaults{
      {"app_resume_interstitial", "True"},    {"continue_per_round", "5"}, {"isPartOfBonusExperiment", "bool:false"},
      {"rate_review_show_percentage", "100"}, {"rewarded_count_1", "2"},   {"sessionLenghtToInvokeBonusMessage", "10"},
  };
  EXPECT_EQ(Texts(rig.analytics.defaults()), expectedDefaults) << "the whole map reaches the client";
  EXPECT_EQ(Texts(rig.remote->defaults()), expectedDefaults);
  ASSERT_EQ(rig.analytics.fetchRequests().size(), 1u);
  // An expiration of zero asks for fresh data, so values cached by an earlier fetch are not
  // accepted in its place.
  EXPECT_EQ(rig.analytics.fetchRequests()[0].cacheExpirationSeconds, 0.0);
  EXPECT_EQ(rig.analytics.activations(), 1);

  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(updateOnMain);
  EXPECT_EQ(rig.remote->GetValue<int>("continue_per_round", 0), 7) << "the remote value, once activated";
  EXPECT_EQ(rig.remote->GetValue<int>("rewarded_count_1", 0), 2) << "the registered default";

  // Twenty more seconds would expose a repeated fetch or a second onUpdated.
  rig.world->StepSeconds(20);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(rig.analytics.fetchRequests().size(), 1u) << "one fetch per run";
}

TEST(FirebaseRemoteConfigController, TypedReadsConvertTheClientsValueOrGiveTheCallersDefault) {
  enum class As { String, Int64, Double, Bool, Int, Float };
  // Values, defaults and results are all text, so one table can serve six types; the read lambda
  // converts the default on the way in and the result on the way out.
  struct Case {
    const char* key;
    const char* remote;  // on the service; null: the service does not know the key
    As as;
    const char* defValue;
    const char* expected;
  };
  // Where a conversion is expected to fail, the caller's default differs from the result, so 0 or
  // false cannot be mistaken for it. In "+2,5E-1" the comma is a decimal point, giving 2.5 times
  // 0.1, or 0.25; "1,000.5" would then have two decimal points and gives 0. The 64-bit value
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
  // show.
  const Case cases[] = {
      // Keys the client does not know give the caller's default, whatever the type.
      {"adShowCap_unit", nullptr, As::Int, "999999", "999999"},
      {"inter_delay", nullptr, As::Float, "2.5", "2.5"},
      {"max_placement", nullptr, As::String, "fallback", "fallback"},
      {"early_inter", nullptr, As::Bool, "true", "true"},
      {"big_unknown", nullptr, As::Int64, "-5", "-5"},
      {"ratio_unknown", nullptr, As::Double, "1.5", "1.5"},
      // 32-bit int: a decimal integer, else 0 (not the default).
      {"int_plain", "42", As::Int, "1", "42"},
      {"int_spaced_signed", "  -17 ", As::Int, "1", "-17"},
      {"int_decimal", "3.5", As::Int, "1", "0"},
      {"int_letters", "many", As::Int, "1", "0"},
      {"int_empty", "", As::Int, "1", "0"},
      {"int_too_big", "4294967296", As::Int, "1", "0"},
      // float: decimal comma, white space, sign and exponent; else 0.
      {"float_comma", "0,75", As::Float, "9", "0.75"},
      {"float_point", "0.75", As::Float, "9", "0.75"},
      {"float_spaced_exponent", " -1.5e3 ", As::Float, "9", "-1500"},
      {"float_plus_sign", "+2,5E-1", As::Float, "9", "0.25"},
      {"float_letters", "abc", As::Float, "9", "0"},
      {"float_grouped", "1,000.5", As::Float, "9", "0"},
      {"float_nan", "NaN", As::Float, "9", "0"},
      {"float_overflow", "1e60", As::Float, "9", "0"},
      // The client's own forms.
      {"text", " Hello, world ", As::String, "x", " Hello, world "},
      {"long_big", "9007199254740993", As::Int64, "0", "9007199254740993"},
      {"long_letters", "x", As::Int64, "7", "0"},
      {"double_value", "2.25", As::Double, "0", "2.25"},
      {"bool_true", "true", As::Bool, "false", "true"},
      {"bool_one", "1", As::Bool, "false", "true"},
      {"bool_false", "false", As::Bool, "true", "false"},
      {"bool_other", "nope", As::Bool, "true", "false"},
  };
  std::map<std::string, std::string> remote;
  // Keys with a null remote are left out of the service's map, which is what makes them unknown to
  // the client.
  for (const Case& c : cases) {
    if (c.remote) remote[c.key] = c.remote;
  }
  Rig rig(Options(remote));
  ASSERT_TRUE(rig.RunUntilUpdated());

  // Reads through the typed overload the case names and formats the result. Nine significant
  // digits are enough to tell any two floats apart, and 0.75 still prints as 0.75.
  auto read = [&](const Case& c) -> std::string {
    FirebaseRemoteConfigController& r = *rig.remote;
    char buf[64];
    switch (c.as) {
      case As::String: return r.GetValue<std::string>(c.key, c.defValue);
      case As::Int64: return std::to_string(r.GetValue<int64_t>(c.key, std::stoll(c.defValue)));
      case As::Double:
        std::snprintf(buf, sizeof buf, "%.9g", r.GetValue<double>(c.key, std::stod(c.defValue)));
        return buf;
      case As::Bool: return r.GetValue<bool>(c.key, std::string(c.defValue) == "true") ? "true" : "false";
      case As::Int: return std::to_string(r.GetValue<int>(c.key, std::stoi(c.defValue)));
      case As::Float:
        std::snprintf(buf, sizeof buf, "%.9g", double{r.GetValue<float>(c.key, std::stof(c.defValue))});
        return buf;
    }
    // Reached just for a value outside the enumeration; it gives the lambda a result on that path
    // as well.
    return "?";
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c), c.expected) << c.key << " = " << (c.remote ? c.remote : "(unknown)");
  }
  EXPECT_TRUE(rig.log->Contains("### [FirebaseRemote]: ### getvalue int_plain"));
}

TEST(FirebaseRemoteConfigController, ReadsTellWhereTheirValueCameFromBeforeAndAfterTheUpdate) {
  enum class As { String, Bool, Int, Float };
  struct Seen {
    const char* value;
    RemoteValueSource source;
  };
  // Each key is read twice on the same rig, so a case needs two expectations: one for the defaults
  // alone and one with the service's data activated.
  struct Case {
    const char* key;
    const char* remote;      // on the service; null: the service does not have the key
    const char* registered;  // registered with AddDefault; null: none
    As as;
    const char* defValue;
    Seen before;  // before the first activation
    Seen after;
  };
  using enum RemoteValueSource;
  // For the first key the service has 7, the registered default is 5 and the caller passes 1.
  // Before the update the read gives 5 as RegisteredDefault, afterwards 7 as Remote; the caller's
  // 1 loses both times.
  const Case cases[] = {
      {"remote_and_default", "7", "5", As::Int, "1", {"5", RegisteredDefault}, {"7", Remote}},
      {"remote_only", "0,25", nullptr, As::Float, "9", {"9", CallerDefault}, {"0.25", Remote}},
      {"default_only", nullptr, "4", As::Int, "1", {"4", RegisteredDefault}, {"4", RegisteredDefault}},
      {"neither", nullptr, nullptr, As::String, "fallback", {"fallback", CallerDefault}, {"fallback", CallerDefault}},
      // A text that does not read as the asked type gives 0, not the caller's default, and keeps
      // the source of the text.
      {"remote_not_an_int", "many", "3", As::Int, "1", {"3", RegisteredDefault}, {"0", Remote}},
      {"default_not_a_float", nullptr, "fast", As::Float, "9", {"0", RegisteredDefault}, {"0", RegisteredDefault}},
      // The controller's own boolean default, registered once the platform is ready.
      {"isPartOfBonusExperiment",
       nullptr,
       nullptr,
       As::Bool,
       "true",
       {"true", CallerDefault},
       {"false", RegisteredDefault}},
  };
  std::map<std::string, std::string> remote;
  for (const Case& c : cases) {
    if (c.remote) remote[c.key] = c.remote;
  }
  Rig rig(Options(remote));
  // Registered before a frame is stepped, so the "before" reads already find these defaults. The
  // controller's own ones arrive later, which is why the isPartOfBonusExperiment case changes its
  // source.
  for (const Case& c : cases) {
    if (c.registered) rig.remote->AddDefault(c.key, c.registered);
  }

  // Like the reader in the previous test, but it uses Read, which returns the source along with
  // the value.
  auto read = [&](const Case& c) -> std::pair<std::string, RemoteValueSource> {
    FirebaseRemoteConfigController& r = *rig.remote;
    switch (c.as) {
      case As::String: {
        const RemoteRead<std::string> got = r.Read<std::string>(c.key, c.defValue);
        return {got.value, got.source};
      }
      case As::Bool: {
        const RemoteRead<bool> got = r.Read<bool>(c.key, std::string(c.defValue) == "true");
        return {got.value ? "true" : "false", got.source};
      }
      case As::Int: {
        const RemoteRead<int> got = r.Read<int>(c.key, std::stoi(c.defValue));
        return {std::to_string(got.value), got.source};
      }
      case As::Float: {
        const RemoteRead<float> got = r.Read<float>(c.key, std::stof(c.defValue));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", double{got.value});
        return {buf, got.source};
      }
    }
    return {"?", CallerDefault};
  };
  auto check = [&](const char* when, bool after) {
    for (const Case& c : cases) {
      const Seen& seen = after ? c.after : c.before;
      const auto [value, source] = read(c);
      EXPECT_EQ(value, seen.value) << when << ": " << c.key;
      // Compares the names, not the enum values, so a failure prints a readable source.
      EXPECT_STREQ(RemoteValueSourceName(source), RemoteValueSourceName(seen.source)) << when << ": " << c.key;
    }
  };
  // Reading each key before the update also shows that an early read does not pin its answer: the
  // second pass has to see the remote values.
  check("before", false);
  ASSERT_TRUE(rig.RunUntilUpdated());
  check("after", true);
}

TEST(FirebaseRemoteConfigController, AddDefaultKeepsTheFirstRegistrationIncludingTheScenesDefaultData) {
  // With a fetch that never answers, no remote value can hide which default won.
  Rig rig(Options({}, sim::FetchScript::NeverAnswers()), [](FirebaseRemoteConfigController& c) {
    c.defaultData = {{"continue_per_round", "5"}};
  });
  rig.remote->AddDefault("rewarded_count_1", "9");
  rig.remote->AddDefault("rewarded_count_1", "8");
  EXPECT_EQ(rig.remote->GetValue<int>("rewarded_count_1", 0), 9) << "reads see the default before any fetch";

  // One second is enough for the platform to become ready, and with that the controller registers
  // defaultData and its own defaults. From here on continue_per_round is taken, so the
  // registration of 3 below is refused and reads stay at 5.
  rig.world->StepSeconds(1);
  ASSERT_TRUE(rig.initializer->isFirebaseInitialized());
  const int handOvers = rig.analytics.setDefaultsCalls();
  rig.remote->AddDefault("continue_per_round", "3");
  EXPECT_EQ(rig.analytics.setDefaultsCalls(), handOvers) << "a refused registration hands nothing over";
  EXPECT_EQ(rig.remote->GetValue<int>("continue_per_round", 0), 5);
  EXPECT_EQ(rig.remote->GetValue<int>("rewarded_count_1", 0), 9) << "the controller's own default does not replace it";

  // A new key after that point is handed over at once, and the client then holds the complete set,
  // not just the addition.
  rig.remote->AddDefault("rate_review_delay", "4");
  EXPECT_EQ(Texts(rig.analytics.defaults()), (std::map<std::string, std::string>{
                                                 {"continue_per_round", "5"},
                                                 {"isPartOfBonusExperiment", "bool:false"},
                                                 {"rate_review_delay", "4"},
                                                 {"rewarded_count_1", "9"},
                                                 {"sessionLenghtToInvokeBonusMessage", "10"},
                                             }))
      << "each hand-over carries every default";
}

namespace {

// Asks for waiting work from its Update in the frame in which the update lands, before the
// controller's task has delivered it.
class LateAsker : public engine::Component {
 public:
  // Belongs to the test, which sets it when adding the component and must keep it alive while the
  // world runs.
  std::vector<std::string>* journal = nullptr;
  bool asked = false;
  void Update() override {
    FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
    // isUpdated turns true before the controller has delivered anything, and this component acts
    // in that gap. The asked flag limits it to one request.
    if (asked || !remote->isUpdated()) return;
    asked = true;
    journal->push_back("late asks");
    // The lambda copies the journal pointer and not this, so the queued work does not depend on
    // the component. It has to be queued although isUpdated is already true; running it at once
    // would put "late" ahead of the triggers.
    remote->ExecuteWhenInited([j = journal] { j->push_back("late"); });
  }
};

}  // namespace

TEST(FirebaseRemoteConfigController, DeliversTriggersThenOnUpdatedThenQueuedWorkOnceInOrderOnTheMainThread) {
  std::vector<std::string> journal;
  std::vector<int64_t> frames;
  bool allOnMain = true;
  // note needs the world, but the Rig's setup lambda needs note, so the pointer is filled in once
  // the Rig exists. note must not be called before that.
  Rig* rigPtr = nullptr;
  auto note = [&](std::string what) {
    journal.push_back(std::move(what));
    frames.push_back(rigPtr->world->frameCount());
    allOnMain = allOnMain && std::this_thread::get_id() == rigPtr->mainThread;
  };
  std::vector<engine::Connection> triggers;
  Rig rig(Options({{"mode", "on"}, {"mode_case", "On"}, {"padded", "1 "}}), [&](FirebaseRemoteConfigController& c) {
    c.onUpdatedAct.resize(4);
    // Just the first pair matches. The others differ by letter case, by a trailing space and by a
    // key the service does not have.
    const char* keys[][2] = {{"mode", "on"}, {"mode_case", "on"}, {"padded", "1"}, {"absent", "x"}};
    for (size_t i = 0; i < 4; ++i) {
      c.onUpdatedAct[i].key = keys[i][0];
      c.onUpdatedAct[i].valueCheck = keys[i][1];
      // The key is copied into the listener as a string, since the listener runs long after this
      // setup has returned.
      triggers.push_back(
          c.onUpdatedAct[i].action->Subscribe([&note, key = std::string(keys[i][0])] { note("trigger " + key); }));
    }
  });
  rigPtr = &rig;
  rig.world->CreateGameObject("LateAsker")->AddComponent<LateAsker>([&](LateAsker& a) { a.journal = &journal; });
  const engine::Connection updated = rig.remote->onUpdated.Subscribe([&] { note("onUpdated"); });
  rig.remote->ExecuteWhenInited([&] { note("a1"); });
  // An empty callable is accepted and leaves no trace: nothing in the journal and no raised error
  // in the log.
  rig.remote->ExecuteWhenInited(nullptr);
  // Sits between a1 and a2 to show that a failing action is logged and the queue goes on.
  rig.remote->ExecuteWhenInited([] { throw std::runtime_error("a client failed"); });
  // a2 queues a3 while the queue is being worked off. It joins the end and still runs in the same
  // frame.
  rig.remote->ExecuteWhenInited([&] {
    note("a2");
    rig.remote->ExecuteWhenInited([&] { note("a3"); });
  });
  rig.world->StepSeconds(0.5);
  EXPECT_TRUE(journal.empty()) << "nothing before the update";

  ASSERT_TRUE(rig.RunUntilUpdated());
  const int64_t updateFrame = rig.world->frameCount();
  // "late" was queued before a2 queued a3: first in, first out.
  EXPECT_EQ(journal, (Strings{"late asks", "trigger mode", "onUpdated", "a1", "a2", "late", "a3"}));
  for (int64_t f : frames) EXPECT_EQ(f, updateFrame) << "all in the frame whose task sees the update";
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(rig.log->Count("a waiting action raised: a client failed"), 1u);
  EXPECT_TRUE(rig.log->Contains("event mode is triggered! Value OK!"));
  EXPECT_TRUE(rig.log->Contains("event mode_case is NOT triggered! Value mismatch")) << "ordinal comparison";
  EXPECT_TRUE(rig.log->Contains("event padded is NOT triggered! Value mismatch")) << "no trimming";
  EXPECT_TRUE(rig.log->Contains("event absent is NOT triggered! Value mismatch"));
  EXPECT_EQ(rig.log->Count("CallOnFetched"), 1u);

  journal.clear();
  rig.remote->ExecuteWhenInited([&] { journal.push_back("now"); });
  // Checked before another step, so "now" can be there just because ExecuteWhenInited called it
  // directly.
  EXPECT_EQ(journal, Strings{"now"}) << "after the update, work runs in the caller's frame";
  rig.world->StepSeconds(5);
  EXPECT_EQ(journal, Strings{"now"}) << "everything ran once";
}

TEST(FirebaseRemoteConfigController, EveryFailedFetchLeavesItNotUpdatedForTheRunWithItsLogLine) {
  using platform::FetchFailureReason;
  using platform::FetchOutcome;
  using platform::LastFetchStatus;
  // Each case pairs a scripted fetch with the result lines it must log; a line from the common
  // list that is absent here must not appear.
  struct Case {
    const char* what;
    sim::FetchScript fetch;
    Strings lines;
  };
  const Strings allResultLines{"Fetch canceled.",
                               "Fetch encountered an error.",
                               "Fetch completed successfully!",
                               "Fetch throttled until 2026-01-01 10:30:00",
                               "Fetch failed for unknown reason",
                               "Latest Fetch call still pending.",
                               "Data loaded!"};
  // A general error logs a second line for its reason, while a fault with another reason logs just
  // the first. The pending case shows that a completed fetch is not enough: with its status still
  // pending, nothing is activated.
  const Case cases[] = {
      {"cancelled", sim::FetchScript::Cancelled(), {"Fetch canceled."}},
      {"error", sim::FetchScript::Error(), {"Fetch encountered an error.", "Fetch failed for unknown reason"}},
      {"throttled",
       sim::FetchScript::Throttled(engine::DateTime::FromCivil(2026, 1, 1, 10, 30, 0)),
       {"Fetch encountered an error.", "Fetch throttled until 2026-01-01 10:30:00"}},
      {"faulted, other reason",
       {FetchOutcome::Faulted, LastFetchStatus::Failure, FetchFailureReason::Other, {}, true},
       {"Fetch encountered an error."}},
      {"completed but pending",
       {FetchOutcome::Completed, LastFetchStatus::Pending, FetchFailureReason::Other, {}, true},
       {"Fetch completed successfully!", "Latest Fetch call still pending."}},
      {"never answers", sim::FetchScript::NeverAnswers(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service does hold the banner height and a mode that matches the trigger, so an update
    // slipping through would show in the counter and in the values.
    Rig rig(Options({{"amazon_banner_height", "90"}, {"mode", "on"}}, c.fetch), [](FirebaseRemoteConfigController& r) {
      r.onUpdatedAct.resize(1);
      r.onUpdatedAct[0].key = "mode";
      r.onUpdatedAct[0].valueCheck = "on";
    });
    // Shared by the trigger, onUpdated and the queued action, so a single zero rules out all
    // three.
    int ran = 0;
    const engine::Connection trigger = rig.remote->onUpdatedAct[0].action->Subscribe([&] { ++ran; });
    const engine::Connection updated = rig.remote->onUpdated.Subscribe([&] { ++ran; });
    rig.remote->ExecuteWhenInited([&] { ++ran; });
    FirebaseRemoteCachedValue<int> height("amazon_banner_height", 50);

    rig.world->StepSeconds(20);
    EXPECT_FALSE(rig.remote->isUpdated());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(height.Value(), 50);
    EXPECT_FALSE(height.IsSet());
    EXPECT_EQ(rig.analytics.fetchRequests().size(), 1u) << "no second fetch in the run";
    EXPECT_EQ(rig.analytics.activations(), 0);
    EXPECT_EQ(rig.remote->GetValue<int>("amazon_banner_height", 50), 50) << "readers stay on their defaults";
    const Strings lines = rig.RemoteLines();
    // Goes through the whole list and not just the expected lines, so an extra result line fails
    // as surely as a missing or doubled one.
    for (const std::string& line : allResultLines) {
      const bool expected = std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), expected ? 1 : 0) << line;
    }
  }
}

TEST(FirebaseRemoteConfigController, PlatformNeverReadyRegistersNothingOfItsOwnAndRunsNoWaitingWork) {
  sim::SimAnalyticsOptions options = Options({{"continue_per_round", "7"}});
  // A single failing result stands for the whole run: later checks must not succeed either.
  options.dependencyResults = {platform::DependencyStatus::UnavailableMissing};
  Rig rig(options, [](FirebaseRemoteConfigController& c) {
    c._isLog = false;
    c.defaultData = {{"continue_per_round", "5"}};
  });
  rig.remote->AddDefault("rate_review_show_percentage", "100");
  bool ran = false;
  rig.remote->ExecuteWhenInited([&] { ran = true; });

  rig.world->StepSeconds(20);
  // Checks come about three seconds apart, so twenty seconds leave room for at least six.
  EXPECT_GE(rig.analytics.dependencyChecks().size(), 6u);
  // AddDefault reaches the client without waiting for the platform. The controller's defaultData
  // and own defaults wait for it, so they are missing here and continue_per_round falls back to
  // the reader's 0.
  EXPECT_EQ(Texts(rig.analytics.defaults()),
            (std::map<std::string, std::string>{{"rate_review_show_percentage", "100"}}));
  EXPECT_TRUE(rig.analytics.fetchRequests().empty());
  EXPECT_FALSE(ran);
  EXPECT_EQ(rig.remote->GetValue<int>("continue_per_round", 0), 0) << "the reader's default";
  EXPECT_EQ(rig.remote->GetValue<int>("rate_review_show_percentage", 0), 100) << "another service's default";
  EXPECT_TRUE(rig.RemoteLines().empty()) << "the lines are off with _isLog false";
}

TEST(FirebaseRemoteConfigController, StartedAfterThePlatformBecameReadyStillInitialisesOnce) {
  // The controller only appears once the platform is ready.
  sim::SimAnalyticsPlatform analytics(Options({{"continue_per_round", "8"}}));
  platform::Platform platform;
  platform.set_analytics(&analytics);
  engine::WorldOptions w;
  w.platform = &platform;
  engine::World world(std::move(w));
  analytics.Attach(world);
  world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  world.StepSeconds(1);
  ASSERT_TRUE(FirebaseInitializer::instance()->isFirebaseInitialized());
  // The ready event has already fired and does not reach late listeners, so the controller can get
  // to an update just by noticing the state that is already set. The value 8 shows that the fetch
  // and activation followed.
  auto* late = world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
  world.StepSeconds(2);
  EXPECT_TRUE(late->isUpdated());
  EXPECT_EQ(late->GetValue<int>("continue_per_round", 0), 8);
  EXPECT_EQ(analytics.fetchRequests().size(), 1u);
}
