/*
 * Turns one session's events and report into a row of figures for one player, and lists of rows
 * into bytes and back. The events serve just to measure time in the background: Observe adds up
 * the pauses per launch, and Finish subtracts them from the launch's length and takes the other
 * figures from the report. Observe must therefore see the events in time order before Finish is
 * called. EncodeRows and DecodeRows handle the same fields in the same order, so a change to one
 * needs the same change in the other.
 */
#include "sim/fleet_row.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>

namespace sim {

namespace {

constexpr double kDay = 24 * 3600.0;

// The encoding: a version tag, the row count, then each row's fields in declaration order.
// Numbers are decimal text ending in ' ' (doubles in their shortest exact form), strings their
// length, ':' and their bytes.
constexpr std::string_view kTag = "rows1 ";

class Writer {
 public:
  void Number(double v) {
    // Room for every double in shortest form, at most 24 characters as in
    // -1.7976931348623157e+308, so ec needs no check.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    out_ += ' ';
  }
  void Integer(int64_t v) {
    out_ += std::to_string(v);
    out_ += ' ';
  }
  void String(std::string_view s) {
    out_ += std::to_string(s.size());
    out_ += ':';
    out_ += s;
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  double Number() {
    double v = 0;
    const auto [end, ec] = std::from_chars(in_.data() + at_, in_.data() + in_.size(), v);
    return Advance(end, ec, v);
  }
  int64_t Integer() {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(in_.data() + at_, in_.data() + in_.size(), v);
    return Advance(end, ec, v);
  }
  int Int() {
    const int64_t v = Integer();
    if (v < 0 || v > std::numeric_limits<int>::max()) Bad();
    return static_cast<int>(v);
  }
  // The bound stops a damaged count before the caller allocates for it: with 10 bytes left a count
  // of 5 passes and 6 is refused.
  size_t Count() {
    const int64_t n = Integer();
    // Every element takes at least two bytes.
    if (n < 0 || static_cast<size_t>(n) > (in_.size() - at_) / 2) Bad();
    return static_cast<size_t>(n);
  }
  std::string String() {
    size_t n = 0;
    const auto [end, ec] = std::from_chars(in_.data() + at_, in_.data() + in_.size(), n);
    if (ec != std::errc() || end == in_.data() + in_.size() || *end != ':') Bad();
    at_ = static_cast<size_t>(end - in_.data()) + 1;
    // Compared with what is left, since at_ + n could wrap around for a huge n.
    if (n > in_.size() - at_) Bad();
    std::string s(in_.substr(at_, n));
    at_ += n;
    return s;
  }
  void Tag(std::string_view tag) {
    if (in_.substr(at_, tag.size()) != tag) Bad();
    at_ += tag.size();
  }
  bool AtEnd() const { return at_ == in_.size(); }
  [[noreturn]] static void Bad() { throw std::runtime_error("the rows' bytes are damaged"); }

 private:
  template <class T>
  T Advance(const char* end, std::errc ec, T v) {
    if (ec != std::errc() || end == in_.data() + in_.size() || *end != ' ') Bad();
    at_ = static_cast<size_t>(end - in_.data()) + 1;
    return v;
  }
  std::string_view in_;
  size_t at_ = 0;
};

}  // namespace

double PlayerRow::revenueTotal() const {
  double total = 0;
  for (const double r : revenue) total += r;
  return total;
}

double PlayerRow::interstitialsPerHour() const {
  return foregroundSeconds > 0 ? interstitialsShown * 3600.0 / foregroundSeconds : 0;
}

void PlayerRowBuilder::Observe(const SessionEvent& e) {
  if (e.category != ev::kApp) return;
  if (e.name == "boot") {  // every launch boots, the first one included
    ++launch_;
    backgroundSeconds_.push_back(0);
    // A pause still open belongs to the launch before, so it must not run on into this one.
    backgroundSince_ = -1;
    return;
  }
  if (launch_ < 0 || e.Has("advert")) return;  // a pause around a full-screen advert is time on screen
  if (e.name == "pause") {
    // A second pause without a resume keeps the first one's time, so the stretch is counted whole.
    if (backgroundSince_ < 0) backgroundSince_ = e.time;
  } else if ((e.name == "resume" || e.name == "killed" || e.name == "quit") && backgroundSince_ >= 0) {
    backgroundSeconds_[static_cast<size_t>(launch_)] += e.time - backgroundSince_;
    backgroundSince_ = -1;
  }
}

PlayerRow PlayerRowBuilder::Finish(uint64_t player, const SessionReport& report) const {
  PlayerRow row;
  row.player = player;
  const SessionSummary& s = report.summary;
  for (size_t f = 0; f < kRowFormats.size(); ++f) {
    const auto it = s.ads.find(kRowFormats[f]);
    if (it == s.ads.end()) continue;
    row.revenue[f] = it->second.revenue;
    row.impressions += it->second.impressions;
    row.rewards += it->second.rewards;
    for (const auto& [reason, n] : it->second.refusedBy) row.refusals[std::string(kRowFormats[f]) + ":" + reason] += n;
  }
  if (const auto it = s.ads.find("interstitial"); it != s.ads.end()) row.interstitialsShown = it->second.displayed;
  row.levelsStarted = s.levelsStarted;
  row.levelsWon = s.levelsWon;
  row.levelsFailed = s.levelsFailed;
  std::set<int64_t> days;
  for (size_t i = 0; i < report.launches.size(); ++i) {
    const LaunchLine& launch = report.launches[i];
    // Launches without a recorded boot count as having no background time. For the last launch an
    // open pause is added below: started at 1000 for 300 s and paused at 1200, it gets 1000 + 300
    // - 1200 = 100 s, which leaves 200 s in the foreground.
    double background = i < backgroundSeconds_.size() ? backgroundSeconds_[i] : 0;
    // Still away when the launch ended.
    if (static_cast<int>(i) == launch_ && backgroundSince_ >= 0)
      background += launch.at + launch.seconds - backgroundSince_;
    row.foregroundSeconds += std::max(0.0, launch.seconds - background);
    // A start at 90000 s gives 90000 / 86400 = 1.04, so day 1; the set counts several starts on
    // one day once.
    days.insert(static_cast<int64_t>(std::floor(launch.at / kDay)));
  }
  row.daysPlayed = static_cast<int>(days.size());
  row.returnedDay1 = days.count(1) > 0;
  row.returnedDay7 = days.count(7) > 0;
  std::set<std::string> monitors;
  for (const ViolationLine& v : report.violations) monitors.insert(v.monitor);
  row.monitorsViolated.assign(monitors.begin(), monitors.end());
  return row;
}

std::string EncodeRows(const std::vector<PlayerRow>& rows) {
  Writer w;
  w.out() += kTag;
  w.Integer(static_cast<int64_t>(rows.size()));
  for (const PlayerRow& r : rows) {
    w.Integer(static_cast<int64_t>(r.player));
    for (const double v : r.revenue) w.Number(v);
    w.Integer(r.impressions);
    w.Number(r.foregroundSeconds);
    for (const int v : {r.daysPlayed, r.levelsStarted, r.levelsWon, r.levelsFailed, r.interstitialsShown}) {
      w.Integer(v);
    }
    w.Integer(static_cast<int64_t>(r.refusals.size()));
    for (const auto& [reason, n] : r.refusals) {
      w.String(reason);
      w.Integer(n);
    }
    w.Integer(r.rewards);
    // Both flags share one number: 1 for day 1, 2 for day 7, 3 for both. DecodeRows refuses
    // anything above 3.
    w.Integer((r.returnedDay1 ? 1 : 0) | (r.returnedDay7 ? 2 : 0));
    w.Integer(static_cast<int64_t>(r.monitorsViolated.size()));
    for (const std::string& m : r.monitorsViolated) w.String(m);
    w.String(r.error);
  }
  return std::move(w.out());
}

std::vector<PlayerRow> DecodeRows(std::string_view bytes) {
  Reader r(bytes);
  r.Tag(kTag);
  std::vector<PlayerRow> rows(r.Count());
  for (PlayerRow& row : rows) {
    // Written through int64_t, so a player number above its maximum comes back negative and is
    // refused here.
    const int64_t player = r.Integer();
    if (player < 0) Reader::Bad();
    row.player = static_cast<uint64_t>(player);
    for (double& v : row.revenue) v = r.Number();
    row.impressions = r.Int();
    row.foregroundSeconds = r.Number();
    for (int* v : {&row.daysPlayed, &row.levelsStarted, &row.levelsWon, &row.levelsFailed, &row.interstitialsShown}) {
      *v = r.Int();
    }
    const size_t refusals = r.Count();
    for (size_t i = 0; i < refusals; ++i) {
      std::string reason = r.String();
      row.refusals[std::move(reason)] = r.Int();
    }
    row.rewards = r.Int();
    const int returned = r.Int();
    if (returned > 3) Reader::Bad();
    row.returnedDay1 = (returned & 1) != 0;
    row.returnedDay7 = (returned & 2) != 0;
    row.monitorsViolated.resize(r.Count());
    for (std::string& m : row.monitorsViolated) m = r.String();
    row.error = r.String();
  }
  // Bytes after the last row mean that the count and the content disagree.
  if (!r.AtEnd()) Reader::Bad();
  return rows;
}

}  // namespace sim
