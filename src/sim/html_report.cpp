/*
 * Builds two HTML pages as strings: one session's timeline with its revenue, refusals and
 * monitors, and a fleet run's comparison of variants. SessionPageHtml places events on lanes, has
 * SpanBuilder turn start and end events into intervals, and writes both into a JSON block that the
 * page's script draws; the charts and tables of both pages are finished here. Names and messages
 * pass through Html, the data block through ScriptJson. Lanes, rows and violations are joined by
 * index between this code, the JSON and the script, so their orders must agree.
 */
#include "sim/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/text_encoding.h"

namespace sim {

namespace {

// ---------------------------------------------------------------------------------------------
// Text and numbers

// `text` with each character that `escapes` names replaced by its escape.
template <size_t N>
std::string Escaped(std::string_view text, const std::pair<char, std::string_view> (&escapes)[N]) {
  // The input is walked once and the output is not scanned again, so the "&" of an inserted entity
  // stays as it is: "<" becomes "&lt;" and not "&amp;lt;".
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto* escape =
        std::find_if(std::begin(escapes), std::end(escapes), [c](const auto& e) { return e.first == c; });
    if (escape == std::end(escapes)) {
      out += c;
    } else {
      out += escape->second;
    }
  }
  return out;
}

// Text for an HTML element or a quoted attribute: valid UTF-8, control characters made visible
// (as the timeline shows them), and the five markup characters as entities.
std::string Html(std::string_view text) {
  static constexpr std::pair<char, std::string_view> kEntities[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  // The entities go on last, so that whatever the two earlier steps write is covered as well. The
  // result fits both element text and attributes in either kind of quotes.
  return Escaped(EscapeControls(QzKit::DecodeUtf8(text)), kEntities);
}

// Lines of text for a <pre>: each line as Html, the line breaks kept.
std::string HtmlLines(std::string_view text) {
  // The text is split before Html sees it, because a line break inside a piece would be treated as
  // a control character and made visible instead of breaking the line.
  std::string out;
  size_t from = 0;
  // The test is "<=" so that text ending in a line break still gets its last, empty piece: "a\n"
  // gives "a", the break and nothing more. Empty text gives an empty result after one round.
  while (from <= text.size()) {
    const size_t nl = text.find('\n', from);
    const size_t to = nl == std::string_view::npos ? text.size() : nl;
    out += Html(text.substr(from, to - from));
    if (nl == std::string_view::npos) break;
    out += '\n';
    from = nl + 1;
  }
  return out;
}

// JSON for the page's data block: invalid UTF-8 replaced, and "<", ">" and "&" written as
// escapes, so that no text in it can close the block or open a comment.
std::string ScriptJson(const nlohmann::ordered_json& j) {
  static constexpr std::pair<char, std::string_view> kEscapes[] = {{'<', "\\u003c"},
                                                                   {'>', "\\u003e"},
                                                                   {'&', "\\u0026"}};
  // Minus one asks for compact output without line breaks. The replace handler matters because
  // dump throws on invalid UTF-8 by default, and one odd byte in an event would then cost the
  // whole page.
  return Escaped(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), kEscapes);
}

// `v` with `decimals` digits after the point, never in the locale's form, never "-0.00".
std::string Fixed(double v, int decimals) {
  // Infinities and NaN are written as 0, since "inf" or "nan" in a coordinate would spoil the
  // drawing that it belongs to.
  if (!std::isfinite(v)) v = 0;
  // The largest double has 309 digits before the point, so 400 bytes leave room for the sign, the
  // point and the few decimals used here.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  std::string text(buffer, result.ptr);
  // A tiny negative value rounds to a signed zero: -0.04 with one decimal comes out as "-0.0" and
  // loses its sign here. Text with any other digit, such as "-0.1", keeps it.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// A coordinate of the SVG drawings (a tenth of a unit is finer than a pixel).
std::string Coord(double v) { return Fixed(v, 1); }
std::string Money(double v) { return "$" + Fixed(v, 4); }
// A figure of any size with about four significant digits, fixed notation.
std::string Amount(double v) {
  // The size picks the number of decimals: 1234.6 gives "1235", 123.46 gives "123.5", 12.3456
  // gives "12.346" and 0.01234 gives "0.0123".
  const double a = std::fabs(v);
  return Fixed(v, a >= 1000 ? 0 : a >= 100 ? 1 : a >= 1 ? 3 : 4);
}
std::string Signed(double v) {
  // The sign is decided on the rounded text and not on the value: 0.00001 prints as "0.0000" and
  // gets no plus, while 0.5 becomes "+0.5000".
  const std::string text = Amount(v);
  return text[0] == '-' || text.find_first_not_of("0.") == std::string::npos ? text : "+" + text;
}

// Times in the data block are rounded to whole milliseconds, so 1.23456 becomes 1.235; unrounded
// doubles could take up to 17 digits each in the JSON.
double Millis(double t) { return std::round(t * 1000.0) / 1000.0; }

// Event fields are text. Empty or unreadable text and values that are not finite give 0, while a
// leading number is enough: "12 ms" gives 12. Callers rely on 0 meaning that there is no usable
// figure.
double Number(std::string_view text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

// A tick of the page's time axes, `step` apart: "45 s", "0.5 s", "12 min", "2 h 30 min".
std::string TimeLabel(double seconds, double step) {
  // Below a minute the step sets the decimals: a step of 0.5 has -log10 = 0.30, rounded up to 1
  // decimal, and 0.02 has 1.70, so 2. Taking off 1e-9 keeps a step of 0.1 from getting a second
  // decimal through a rounding error.
  if (seconds < 60) return Fixed(seconds, step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9))) + " s";
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  if (whole < 3600) {
    return std::to_string(whole / 60) + " min" + (whole % 60 != 0 ? " " + std::to_string(whole % 60) + " s" : "");
  }
  // From an hour on the seconds are dropped, and the minutes too when they are zero: 9000 gives "2
  // h 30 min" and 7200 gives "2 h".
  return std::to_string(whole / 3600) + " h" +
         (whole % 3600 / 60 != 0 ? " " + std::to_string(whole % 3600 / 60) + " min" : "");
}

// A step between axis ticks for `span` seconds and about `count` ticks: 1, 2 or 5 times a power
// of ten below a minute, then whole minutes and hours.
double TickStep(double span, int count) {
  // The raw step is rounded up to a round one, so there are about as many ticks as asked for or
  // fewer: 20 s with 8 ticks gives 2.5 and then 5. The script's tickStep follows the same rule for
  // the lanes' axis; change both together.
  const double raw = span / std::max(count, 1);
  static constexpr double kLong[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
  // From 45 s on the minute table takes over, so a raw step of 50 becomes 60 and one of 75 becomes
  // 120. Just below it, 44 still goes by the powers of ten and becomes 50.
  if (raw >= 45) {
    for (const double step : kLong) {
      if (step >= raw) return step;
    }
    // Past the table's last entry the step is a whole number of days: a raw step of 100000 s gives
    // 172800, two days.
    return std::ceil(raw / 86400) * 86400;
  }
  // The lower bound of a millisecond keeps log10 away from zero, where it would be minus infinity.
  const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-3))));
  // The factor 10 serves raw steps between 5 and 10 times the power: 7 gives 10. The return after
  // the loop catches the case where rounding in pow leaves even that just short.
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// ---------------------------------------------------------------------------------------------
// The page's frame: head, style and script

constexpr std::string_view kStyle = R"css(
:root{color-scheme:light;--ink:#1d232b;--mute:#5c6773;--line:#d5dae0;--bg:#fff;--soft:#f4f6f8;
--asked:#3b6fd8;--refused:#d2492f;--loading:#9aa4ae;--shown:#2c9a5a;--impression:#c98a00;--bad:#d2492f;
--viol:#b0006d}
*{box-sizing:border-box}
body{margin:0;padding:16px 20px 40px;font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;
color:var(--ink);background:var(--bg)}
h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:28px 0 8px}h3{font-size:14px;margin:12px 0 4px}
p.sub{margin:0;color:var(--mute)}
pre{font:12px/1.35 ui-monospace,"DejaVu Sans Mono",monospace;background:var(--soft);padding:10px;overflow:auto}
table{border-collapse:collapse;font-size:13px}td,th{padding:3px 10px;border-bottom:1px solid var(--line);text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}
.bar{display:inline-block;height:9px;background:var(--refused);vertical-align:middle;margin-left:6px}
#controls{display:flex;gap:10px;align-items:center;margin:4px 0 6px;color:var(--mute);font-size:13px}
button{font:inherit;padding:2px 10px;border:1px solid var(--line);background:var(--soft);border-radius:4px;cursor:pointer}
#plots{user-select:none;touch-action:none;cursor:grab}
#plots.dragging{cursor:grabbing}
.lane,.axis-row{display:grid;grid-template-columns:150px 1fr;border-top:1px solid var(--line)}
.axis-row{border-top:0}
.lane-head{display:flex;font-size:12px;padding:0 6px}.lane-head b{flex:0 0 82px;font-size:13px;line-height:14px}
.lane-head span{display:block;height:14px;line-height:14px;color:var(--mute);font-size:10px}
svg.plot,svg#axis{display:block;width:100%;overflow:hidden}
.mark{fill:var(--loading)}
.r-asked{fill:var(--asked)}.r-refused{fill:var(--refused)}.r-shown{fill:var(--shown)}
.r-impression{fill:var(--impression)}.r-loading{fill:var(--loading)}
.mark.bad{fill:var(--bad)}
.mark.violation{fill:var(--viol);stroke:var(--viol);stroke-width:3}
.span{fill:#e7ebf0}.span.background,.span.not-running{fill:#eceff3}.span.not-running{fill:#dde1e6}
.span.offline,.span.blocked{fill:#f7dcd6}.span.tunnel{fill:#efe0f7}.span.panel,.span.overlay{fill:#fdf0cc}
.span.level{fill:#e2f1e7}.span.on-screen{fill:#d9f0e1}
.vwin{fill:var(--viol);opacity:.12}
#axis text,.chart text{font-size:11px;fill:var(--mute)}
#axis line,.chart line.grid{stroke:var(--line)}
.chart{width:100%;max-width:1000px;height:auto;display:block}
.revenue-line{fill:none;stroke-width:2}
.revenue-line[data-format=banner]{stroke:var(--asked)}.revenue-line[data-format=interstitial]{stroke:var(--shown)}
.revenue-line[data-format=rewarded]{stroke:var(--impression)}.revenue-line[data-format=total]{stroke:var(--ink);stroke-width:2.5}
#revenue-window{fill:var(--asked);opacity:.08}
.legend{font-size:12px;color:var(--mute)}.legend i{display:inline-block;width:14px;height:3px;margin:0 4px 3px 10px;vertical-align:middle}
ul.monitors{list-style:none;padding:0;margin:0}
li.monitor{padding:4px 0;border-bottom:1px solid var(--line)}
li.monitor .state{display:inline-block;width:66px;font-weight:600;color:var(--shown)}
li.monitor.violated .state{color:var(--viol)}
li.monitor ol{margin:4px 0 4px 66px;padding-left:18px}
li.monitor ol pre{margin:4px 0}
#tooltip{position:fixed;z-index:10;max-width:min(720px,90vw);pointer-events:none;background:#1d232bee;color:#fff;
font:12px/1.35 ui-monospace,"DejaVu Sans Mono",monospace;padding:6px 8px;border-radius:4px;white-space:pre-wrap}
.variant{margin:6px 0 14px}.variant svg .bin{fill:var(--asked)}.variant svg .mean{stroke:var(--refused);stroke-width:2}
.variant svg .median{stroke:var(--ink);stroke-dasharray:3 2}
.diff .ci{stroke:var(--ink);stroke-width:2}.diff .mid{fill:var(--ink)}.diff .significant .ci{stroke:var(--refused)}
.diff .significant .mid{fill:var(--refused)}.diff line.zero{stroke:var(--mute);stroke-dasharray:4 3}
)css";

// The page's own script. The session page's lanes are drawn from the data block for the visible
// time window: events closer than a few pixels on one row become one mark (its tooltip lists
// them), so the number of elements stays bounded by the width whatever the length of the run.
constexpr std::string_view kScript = R"js(
(function () {
  "use strict";
  var body = document.body;
  var tip = document.getElementById("tooltip");
  var tipFor = null;
  function place(e) {
    var w = tip.offsetWidth, h = tip.offsetHeight;
    var x = Math.min(e.clientX + 14, window.innerWidth - w - 8);
    var y = e.clientY + 16;
    if (y + h > window.innerHeight - 8) y = Math.max(8, e.clientY - h - 12);
    tip.style.left = Math.max(8, x) + "px";
    tip.style.top = y + "px";
  }
  function show(text, e) { tip.textContent = text; tip.hidden = false; place(e); }
  function hide() { tip.hidden = true; tipFor = null; }
  var markText = null;
  document.addEventListener("pointermove", function (e) {
    if (body.classList.contains("dragging")) return;
    var t = e.target;
    var mark = t.closest ? t.closest(".mark,.span") : null;
    if (mark && markText) {
      if (tipFor !== mark) { tipFor = mark; show(markText(mark), e); } else { place(e); }
      return;
    }
    var el = t.closest ? t.closest("[data-tip]") : null;
    if (el) {
      if (tipFor !== el) { tipFor = el; show(el.getAttribute("data-tip"), e); } else { place(e); }
      return;
    }
    if (!tip.hidden) hide();
  });
  document.addEventListener("pointerleave", hide);

  var block = document.getElementById("page-data");
  if (block && body.dataset.page === "session") session(JSON.parse(block.textContent));
  body.dataset.ready = "1";

  function session(data) {
    var NS = "http://www.w3.org/2000/svg";
    var ROW = 14, PX = 3, MIN_SPAN = 0.05;
    var start = data.start, end = data.end > data.start ? data.end : data.start + 1;
    var view = { t0: start, t1: end };
    var plots = document.getElementById("plots");
    var axis = document.getElementById("axis");
    var range = document.getElementById("view-range");
    var win = document.getElementById("revenue-window");
    var lanes = data.lanes.map(function (def) {
      var el = document.querySelector('.lane[data-lane="' + def.name + '"]');
      return { def: def, el: el, svg: el.querySelector("svg.plot"), groups: [], spans: [] };
    });
    var viols = data.violations;
    function fmt(t, step) {
      var s = Math.abs(t) < 1e-9 ? 0 : t;
      if (step >= 3600) { var h = Math.floor(s / 3600), m = Math.round((s - h * 3600) / 60); return h + " h" + (m ? " " + m + " min" : ""); }
      if (step >= 60) { var mm = Math.floor(s / 60), ss = Math.round(s - mm * 60); return mm + " min" + (ss ? " " + ss + " s" : ""); }
      var d = step >= 1 ? 0 : Math.min(3, Math.ceil(-Math.log10(step) - 1e-9));
      return s.toFixed(d) + " s";
    }
    function tickStep(span, count) {
      var raw = span / Math.max(count, 1);
      var long = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];
      if (raw >= 45) {
        for (var i = 0; i < long.length; i++) if (long[i] >= raw) return long[i];
        return Math.ceil(raw / 86400) * 86400;
      }
      var p = Math.pow(10, Math.floor(Math.log10(Math.max(raw, 1e-3))));
      var ms = [1, 2, 5, 10];
      for (var k = 0; k < ms.length; k++) if (ms[k] * p >= raw) return ms[k] * p;
      return 10 * p;
    }
    function node(name, attrs, text) {
      var n = document.createElementNS(NS, name);
      for (var a in attrs) n.setAttribute(a, attrs[a]);
      if (text !== undefined) n.textContent = text;
      return n;
    }
    function lowerBound(events, t) {
      var lo = 0, hi = events.length;
      while (lo < hi) { var mid = (lo + hi) >> 1; if (events[mid][0] < t) lo = mid + 1; else hi = mid; }
      return lo;
    }
    function width() { return Math.max(200, Math.floor(axis.getBoundingClientRect().width)); }
    function drawAxis(w, scale) {
      var f = document.createDocumentFragment();
      var step = tickStep(view.t1 - view.t0, Math.max(2, Math.floor(w / 110)));
      for (var t = Math.ceil(view.t0 / step) * step; t <= view.t1 + 1e-9; t += step) {
        var x = (t - view.t0) * scale;
        f.appendChild(node("line", { x1: x, x2: x, y1: 14, y2: 20 }));
        f.appendChild(node("text", { x: x + 2, y: 11 }, fmt(t - start, step)));
      }
      axis.setAttribute("viewBox", "0 0 " + w + " 20");
      axis.setAttribute("height", 20);
      axis.replaceChildren(f);
    }
    function drawLane(lane, w, scale) {
      var def = lane.def, h = def.rows.length * ROW, f = document.createDocumentFragment();
      lane.svg.setAttribute("viewBox", "0 0 " + w + " " + h);
      lane.svg.setAttribute("height", h);
      lane.spans = [];
      var last = {};
      def.spans.forEach(function (s, i) {
        if (s[1] < view.t0 || s[0] > view.t1) return;
        var x0 = Math.max(0, (s[0] - view.t0) * scale), x1 = Math.min(w, (s[1] - view.t0) * scale);
        var prev = last[s[2]];
        if (prev && x0 <= prev.x1 + 1) {
          prev.x1 = Math.max(prev.x1, x1); prev.n++;
          prev.rect.setAttribute("width", Math.max(1, prev.x1 - prev.x0));
          return;
        }
        var rect = node("rect", { "class": "span " + s[2], x: x0, y: 0, width: Math.max(1, x1 - x0), height: h, "data-s": lane.spans.length });
        last[s[2]] = { x0: x0, x1: x1, n: 1, rect: rect };
        lane.spans.push({ first: i, info: last[s[2]] });
        f.appendChild(rect);
      });
      var ev = def.events, groups = [], open = {};
      for (var i = lowerBound(ev, view.t0); i < ev.length && ev[i][0] <= view.t1; i++) {
        var e = ev[i], b = Math.floor((e[0] - view.t0) * scale / PX), g = open[e[1]];
        if (!g || g.b !== b) { g = { b: b, row: e[1], first: i, last: i, n: 0, bad: false, viol: false }; open[e[1]] = g; groups.push(g); }
        g.n++; g.last = i;
        if (e[2]) g.bad = true;
        if (e[4]) g.viol = true;
      }
      groups.forEach(function (g, k) {
        var cls = "mark r-" + def.rows[g.row] + (g.bad ? " bad" : "") + (g.viol ? " violation" : "");
        var x = Math.max(0, Math.min(w - 2, (ev[g.first][0] - view.t0) * scale - 1));
        f.appendChild(node("rect", { "class": cls, x: x, y: g.row * ROW + 2, width: Math.max(2, PX - 1), height: ROW - 4, "data-t": ev[g.first][0].toFixed(3), "data-g": k }));
      });
      lane.groups = groups;
      lane.svg.replaceChildren(f);
    }
    function drawWindow() {
      if (!win) return;
      var x0 = +win.getAttribute("data-x0"), pw = +win.getAttribute("data-w");
      win.setAttribute("x", x0 + (view.t0 - start) / (end - start) * pw);
      win.setAttribute("width", Math.max(1, (view.t1 - view.t0) / (end - start) * pw));
    }
    var pending = false;
    function draw() {
      pending = false;
      var w = width(), scale = w / (view.t1 - view.t0);
      drawAxis(w, scale);
      lanes.forEach(function (lane) { drawLane(lane, w, scale); });
      drawWindow();
      var whole = view.t0 <= start && view.t1 >= end;
      range.textContent = fmt(view.t0 - start, 0.001) + " to " + fmt(view.t1 - start, 0.001) + (whole ? " (the whole run)" : "");
    }
    function redraw() { if (!pending) { pending = true; requestAnimationFrame(draw); } }
    function setView(t0, t1) {
      var span = Math.min(end - start, Math.max(MIN_SPAN, t1 - t0));
      t0 = Math.min(Math.max(start, t0), end - span);
      view = { t0: t0, t1: t0 + span };
      redraw();
    }
    markText = function (el) {
      var lane = lanes.filter(function (l) { return l.el.contains(el); })[0];
      if (!lane) return "";
      if (el.classList.contains("span")) {
        var sp = lane.spans[+el.getAttribute("data-s")], s = lane.def.spans[sp.first];
        return s[3] + "\n" + fmt(s[0] - start, 0.001) + " to " + fmt(s[1] - start, 0.001) + (sp.info.n > 1 ? "\n(and " + (sp.info.n - 1) + " more: zoom in)" : "");
      }
      var g = lane.groups[+el.getAttribute("data-g")], ev = lane.def.events, lines = [], more = 0;
      for (var i = g.first; i <= g.last; i++) {
        if (ev[i][1] !== g.row) continue;
        if (lines.length >= 12) { more++; continue; }
        var line = ev[i][3];
        if (ev[i][4]) line += "\n    ! broke " + ev[i][4].map(function (v) { return viols[v].monitor; }).join(", ");
        lines.push(line);
      }
      if (more) lines.push("(and " + more + " more: zoom in)");
      return lane.def.name + " / " + lane.def.rows[g.row] + "\n" + lines.join("\n");
    };
    function timeAt(clientX) {
      var r = axis.getBoundingClientRect();
      var f = Math.min(1, Math.max(0, (clientX - r.left) / r.width));
      return { f: f, t: view.t0 + f * (view.t1 - view.t0) };
    }
    plots.addEventListener("wheel", function (e) {
      e.preventDefault();
      var at = timeAt(e.clientX), span = (view.t1 - view.t0) * Math.exp(e.deltaY * 0.002);
      span = Math.min(end - start, Math.max(MIN_SPAN, span));
      setView(at.t - at.f * span, at.t - at.f * span + span);
    }, { passive: false });
    var drag = null;
    plots.addEventListener("pointerdown", function (e) {
      if (e.button !== 0) return;
      drag = { x: e.clientX, view: view, id: e.pointerId };
      plots.setPointerCapture(e.pointerId);
      plots.classList.add("dragging"); body.classList.add("dragging"); hide();
    });
    plots.addEventListener("pointermove", function (e) {
      if (!drag) return;
      var per = (drag.view.t1 - drag.view.t0) / axis.getBoundingClientRect().width;
      var dt = (drag.x - e.clientX) * per;
      setView(drag.view.t0 + dt, drag.view.t1 + dt);
    });
    function endDrag() { if (!drag) return; drag = null; plots.classList.remove("dragging"); body.classList.remove("dragging"); }
    plots.addEventListener("pointerup", endDrag);
    plots.addEventListener("pointercancel", endDrag);
    plots.addEventListener("dblclick", function () { setView(start, end); });
    document.getElementById("zoom-reset").addEventListener("click", function () { setView(start, end); });
    document.getElementById("zoom-in").addEventListener("click", function () { var m = (view.t0 + view.t1) / 2, s = (view.t1 - view.t0) / 4; setView(m - s, m + s); });
    document.getElementById("zoom-out").addEventListener("click", function () { var m = (view.t0 + view.t1) / 2, s = view.t1 - view.t0; setView(m - s, m + s); });
    Array.prototype.forEach.call(document.querySelectorAll("button.goto"), function (b) {
      b.addEventListener("click", function () {
        var v = viols[+b.getAttribute("data-v")], pad = Math.max(2, (v.to - v.from) * 0.25);
        setView(v.from - pad, v.to + pad);
        document.getElementById("lanes").scrollIntoView();
      });
    });
    window.addEventListener("resize", redraw);
    draw();
  }
})();
)js";

// Opens the document up to the body tag; PageEnd closes it, so the two must be used as a pair.
// `page` goes in without escaping and has to be a plain word.
std::string PageStart(std::string_view page, std::string_view title) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The policy lets the page run its inline style and script and show data: images, and forbids
  // every other load. A font, library or picture fetched by address would be blocked by the
  // browser until this line allows it.
  html +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
      "style-src 'unsafe-inline'; img-src data:\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>" + Html(title) + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n";
  // The script reads data-page and sets up the lanes only for "session"; the fleet page gets
  // tooltips alone from the same script.
  html += "<body data-page=\"" + std::string(page) + "\">\n";
  return html;
}

// The script must stay behind the content: it runs as soon as it is parsed and looks up the
// tooltip, the data block and the lanes by id at once.
std::string PageEnd() {
  return "<div id=\"tooltip\" hidden></div>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
}

// ---------------------------------------------------------------------------------------------
// The session's lanes

constexpr const char* kFormats[] = {"banner", "interstitial", "rewarded"};

// One lane of the session page. `name` is the key by which the script finds the lane's element. A
// row's name is its label and also makes the CSS class of its marks ("r-" and the name), so
// renaming a row can cost it its colour.
struct LaneDef {
  const char* name;
  const char* title;
  std::vector<const char*> rows;
};

// clang-format off
const std::vector<LaneDef>& Lanes() {
  // The order is a contract: LaneIndex numbers the lanes, FormatRow numbers the rows of the three
  // advert lanes, and PlaceOf uses plain row numbers for the others. A lane or row put in the
  // middle shifts everything behind it, so the enums and PlaceOf must change with it.
  static const std::vector<LaneDef> lanes = {
      {"launches", "launches", {"app", "dialogs", "notifications"}},
      {"network", "network", {"reachability", "http", "remote"}},
      {"consent", "consent", {"consent", "identifier"}},
      {"vpn", "VPN test", {"vpn"}},
      {"game", "game", {"status", "levels", "player"}},
      {"banner", "banner", {"asked", "refused", "loading", "shown", "impression"}},
      {"interstitial", "interstitial", {"asked", "refused", "loading", "shown", "impression"}},
      {"rewarded", "rewarded", {"asked", "refused", "loading", "shown", "impression"}},
  };
  return lanes;
}
// clang-format on

enum LaneIndex { kLaunches, kNetwork, kConsent, kVpn, kGame, kBanner, kInterstitial, kRewarded };
// The format lanes' rows.
enum FormatRow { kAsked, kRefused, kLoading, kShown, kImpression };

struct Place {
  int lane = -1;
  int row = 0;
};

// Works because kFormats and the last three lanes of LaneIndex have the same order: "rewarded" is
// at index 2, so it gives kBanner + 2, which is kRewarded. Any other text gives -1.
int FormatLane(std::string_view format) {
  for (int i = 0; i < 3; ++i) {
    if (format == kFormats[i]) return kBanner + i;
  }
  return -1;
}

// The row of an advert event on its format's lane.
int AdRow(std::string_view name) {
  // Names not listed fall through to the "shown" row, so a new kind of advert event appears there
  // until it gets a line of its own.
  if (name == "asked") return kAsked;
  if (name == "refused" || name == "display_failed" || name == "refresh_failed") return kRefused;
  if (name == "load" || name == "loaded" || name == "load_failed") return kLoading;
  if (name == "impression" || name == "reward") return kImpression;
  return kShown;  // show, displayed, shown, hidden, banner
}

// Where an event is drawn; lane -1 for the events no lane shows (the analytics events, which
// repeat the impressions; "ads" "blocked" and "unblocked", drawn as spans on the format lanes).
Place PlaceOf(const SessionEvent& e) {
  // The category decides first and the event's name refines it. Categories without a line here
  // reach the end and get the default Place with lane -1, which SessionPageHtml leaves out unless
  // a violation needs the event.
  const std::string& c = e.category;
  const std::string& n = e.name;
  if (c == ev::kApp || c == ev::kScreen) return {kLaunches, 0};
  if (c == ev::kDialog || c == ev::kReview) return {kLaunches, 1};
  if (c == ev::kNotification) return {kLaunches, 2};
  if (c == ev::kNetwork) return {kNetwork, 0};
  if (c == ev::kHttp || c == ev::kStats) return {kNetwork, 1};
  if (c == ev::kRemote) return {kNetwork, 2};
  if (c == ev::kConsent) return {kConsent, 0};
  if (c == ev::kIdentity || c == ev::kCrash) return {kConsent, 1};
  if (c == ev::kVpn) return {kVpn, 0};
  if (c == ev::kGame) return {kGame, n == "status" ? 0 : 1};
  if (c == ev::kPlayer) return {kGame, 2};
  if (c == ev::kEarly) return {kInterstitial, kAsked};
  // An offer is drawn like an advert request: "offered" is the asking, "hidden" the refusal, and
  // every other outcome goes to the impression row.
  if (c == ev::kOffer) return {kRewarded, n == "offered" ? kAsked : n == "hidden" ? kRefused : kImpression};
  if (c == ev::kAds) {
    // These three names have a fixed place, so they are settled before the format is looked at; a
    // later "resume" test would depend on the event carrying a known format.
    if (n == "reward_callback") return {kRewarded, kImpression};
    if (n == "overlay") return {kBanner, kShown};
    if (n == "resume") return {kInterstitial, kAsked};
    const int lane = FormatLane(e.Field("format"));
    if (lane >= 0) return {lane, AdRow(n)};
  }
  return {};
}

// An event that reports something going wrong, drawn in the warning colour.
bool IsBad(const SessionEvent& e) {
  // The category is tested before the name because names repeat: "answer" means one thing for the
  // VPN test and another for HTTP. The result becomes the third element of the event's JSON entry,
  // and one such event colours the whole mark it is merged into.
  const std::string& n = e.name;
  if (e.category == ev::kAds)
    return n == "refused" || n == "display_failed" || n == "load_failed" || n == "refresh_failed";
  if (e.category == ev::kVpn)
    return (n == "test" && e.Field("passed") == "false") || (n == "answer" && e.Has("reason"));
  if (e.category == ev::kConsent) return e.Field("value") == "false" || n == "download";
  // An answer is bad with an error field or a status of 400 and above. A status that is not a
  // number reads as 0 and does not count as bad.
  if (e.category == ev::kHttp) return n == "answer" && (e.Has("error") || Number(e.Field("status")) >= 400);
  if (e.category == ev::kNetwork) return e.Field("state") == "none";
  if (e.category == ev::kApp) return n == "killed";
  if (e.category == ev::kGame) return n == "level_failed";
  if (e.category == ev::kOffer) return n == "hidden";
  return false;
}

// A key that tells an event apart from every other event of a run.
std::string EventKey(const SessionEvent& e) {
  // A violation holds events of its own, separate from the timeline's, so they are matched by
  // content. The time is cut to milliseconds on both sides alike; frame, category, name and all
  // fields then have to be equal too.
  std::string key = Fixed(e.time, 3) + '|' + std::to_string(e.frame) + '|' + e.category + '|' + e.name;
  for (const auto& [k, v] : e.fields) key += '|' + k + '=' + v;
  return key;
}

// A plain substring search, so it serves for a single interface name as well as for the joined
// list in an event's "names" field.
bool HasTunnel(std::string_view names) { return names.find("tun0") != std::string_view::npos; }

// One interval behind a lane's marks. `cls` is the CSS class, and the script also merges
// neighbouring spans of equal class when they touch on screen; `label` is the tooltip's first
// line.
struct Span {
  double from = 0;
  double to = 0;
  std::string cls;
  std::string label;
};

// The intervals drawn behind the marks: the app in the background or not running, the network
// offline or through a tunnel, the consent panel and the VPN overlay up, a level in play, the
// adverts held back, a banner or a full-screen advert on screen.
class SpanBuilder {
 public:
  // A tunnel that is up from the beginning has no event to open it, so its span starts at time 0
  // here and ends with the first interface list without a tunnel, or at the end of the run.
  explicit SpanBuilder(bool tunnelAtBoot) {
    if (tunnelAtBoot) Open(kNetwork, "tunnel", 0, "tunnel", "VPN tunnel (tun0) up");
  }

  // Takes the events one by one in time order and opens or closes the spans they stand for.
  // Closing something that is not open does nothing, so the branches need not know what came
  // before.
  void Observe(const SessionEvent& e) {
    const std::string& c = e.category;
    const std::string& n = e.name;
    const double t = e.time;
    if (c == ev::kApp) {
      // Both names end the gap between two runs of the app; whichever comes first closes it and
      // the other finds nothing open.
      if (n == "launch" || n == "boot") Close(kLaunches, "not-running", t);
      if (n == "pause") Open(kLaunches, "background", t, "background", "in the background");
      if (n == "resume") Close(kLaunches, "background", t);
      if (n == "quit" || n == "killed") {
        // With the app gone, its panels, adverts, level and background state end as well. The
        // network lane is left out, since being offline or in a tunnel belongs to the phone and
        // lasts across launches.
        for (int lane = 0; lane < static_cast<int>(open_.size()); ++lane) {
          if (lane != kNetwork) CloseAll(lane, t);
        }
        // Opened after the loop, which would otherwise close it again at once.
        Open(kLaunches, "not-running", t, "not-running", "the app is not running");
      }
    } else if (c == ev::kNetwork && n == "reachability") {
      if (e.Field("state") == "none") {
        Open(kNetwork, "offline", t, "offline", "offline");
      } else {
        Close(kNetwork, "offline", t);
      }
    } else if (c == ev::kNetwork && n == "interfaces") {
      if (HasTunnel(e.Field("names"))) {
        Open(kNetwork, "tunnel", t, "tunnel", "VPN tunnel (tun0) up");
      } else {
        Close(kNetwork, "tunnel", t);
      }
    } else if (c == ev::kConsent && n == "panel") {
      // Any state other than "shown" closes the panel, so a new state value would count as hidden.
      Toggle(kConsent, "panel", t, e.Field("state") == "shown", "panel", "consent panel shown");
    } else if (c == ev::kVpn && n == "overlay") {
      Toggle(kVpn, "overlay", t, e.Field("state") == "shown", "overlay", "VPN overlay up");
    } else if (c == ev::kGame && n == "level_start") {
      Open(kGame, "level", t, "level", "level " + std::string(e.Field("level")));
    } else if (c == ev::kGame && (n == "level_won" || n == "level_failed")) {
      Close(kGame, "level", t);
    } else if (c == ev::kAds && (n == "blocked" || n == "unblocked")) {
      // Blocking concerns all three formats, so one event changes three lanes. A second "blocked"
      // ends the running span and starts another, which lets each span show its own reason.
      for (const int lane : {kBanner, kInterstitial, kRewarded}) {
        Close(lane, "blocked", t);
        if (n == "blocked")
          Open(lane, "blocked", t, "blocked", "every advert held back: " + std::string(e.Field("reason")));
      }
    } else if (c == ev::kAds && n == "banner") {
      Toggle(kBanner, "on-screen", t, e.Field("state") == "shown", "on-screen", "banner up");
    } else if (c == ev::kAds && (n == "displayed" || n == "hidden")) {
      const int lane = FormatLane(e.Field("format"));
      // Full-screen formats only: a banner's time on screen follows the "banner" event's state in
      // the branch above, and a "displayed" or "hidden" for it must not disturb that span.
      if (lane == kInterstitial || lane == kRewarded) {
        Toggle(lane, "on-screen", t, n == "displayed", "on-screen", std::string(e.Field("format")) + " on screen");
      }
    }
  }

  // Closes what is still open at `end`; the spans of each lane, in their order of opening.
  std::vector<std::vector<Span>> Finish(double end) {
    // Spans land in done_ when they close, not when they open: one from 5 to 20 comes after one
    // from 8 to 10. Hence the sort by start below. Call this once, after the last event, because
    // the result is moved out.
    for (int lane = 0; lane < static_cast<int>(open_.size()); ++lane) CloseAll(lane, end);
    for (auto& lane : done_) {
      std::stable_sort(lane.begin(), lane.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    }
    return std::move(done_);
  }

 private:
  void Open(int lane, const std::string& key, double t, const std::string& cls, const std::string& label) {
    // A lane has at most one open span per key. Ending the running one first keeps it in the
    // drawing; without this the assignment below would overwrite it and its time so far would be
    // lost.
    Close(lane, key, t);
    open_[static_cast<size_t>(lane)][key] = {t, t, cls, label};
  }
  void Close(int lane, const std::string& key, double t) {
    auto& open = open_[static_cast<size_t>(lane)];
    const auto it = open.find(key);
    if (it == open.end()) return;
    // The end is held at or after the start, so an event with an earlier time gives a span of zero
    // length and not a negative width.
    it->second.to = std::max(t, it->second.from);
    done_[static_cast<size_t>(lane)].push_back(std::move(it->second));
    open.erase(it);
  }
  // Unlike Open, a repeated "on" leaves the running span alone: shown at 3, shown again at 7 and
  // hidden at 9 gives one span from 3 to 9.
  void Toggle(int lane, const std::string& key, double t, bool on, const std::string& cls, const std::string& label) {
    if (on) {
      if (open_[static_cast<size_t>(lane)].count(key) == 0) Open(lane, key, t, cls, label);
    } else {
      Close(lane, key, t);
    }
  }
  // Each Close erases the entry it was given, so the loop ends. The key passed is a reference into
  // that entry, which is why Close must not use it after the erase.
  void CloseAll(int lane, double t) {
    while (!open_[static_cast<size_t>(lane)].empty()) Close(lane, open_[static_cast<size_t>(lane)].begin()->first, t);
  }

  // Open spans by lane and key, and finished spans by lane. Both vectors have one entry per lane
  // from the start, so a LaneIndex can be used as an index without a check.
  std::vector<std::map<std::string, Span>> open_ = std::vector<std::map<std::string, Span>>(Lanes().size());
  std::vector<std::vector<Span>> done_ = std::vector<std::vector<Span>>(Lanes().size());
};

// One event on a lane: the timeline event and the violations it took part in.
struct LaneEvent {
  const SessionEvent* event;
  int row;
  std::vector<int> violations;
};

// Running sums ready for drawing. A format has an entry only once it has earned, so every series
// present holds at least one point, and readers may call back() on it.
struct Revenue {
  // Per format and "total": (time, cumulative dollars) at every impression that earned.
  std::map<std::string, std::vector<std::pair<double, double>>> series;
  double total = 0;
};

// Walks the events once, in the order given, and keeps a running sum per format next to the
// overall one. The points come out in time order only if the events went in that way.
Revenue RevenueOf(const std::vector<const SessionEvent*>& events) {
  Revenue revenue;
  std::map<std::string, double> sums;
  for (const SessionEvent* e : events) {
    if (!e->Is(ev::kAds, "impression")) continue;
    const double value = Number(e->Field("revenue"));
    // Impressions without a readable, positive revenue are left out of the series, so the chart's
    // "paid impressions" can be fewer than the impressions in the summary.
    if (value <= 0) continue;
    const std::string format(e->Field("format"));
    // The sum is raised and stored in one step: impressions of 0.01 and 0.02 dollars give the
    // points 0.01 and 0.03.
    revenue.series[format].emplace_back(e->time, sums[format] += value);
    revenue.total += value;
    revenue.series["total"].emplace_back(e->time, revenue.total);
  }
  return revenue;
}

// The cumulative revenue chart: a step line per format that earned and one for the total.
std::string RevenueSvg(const Revenue& revenue, double start, double end) {
  // The drawing has its own units, 1000 by 260, and scales to the page's width. The margins leave
  // 920 by 220 for the plot: amounts stand in the left margin and times below.
  constexpr double kW = 1000, kH = 260, kLeft = 64, kRight = 16, kTop = 12, kBottom = 28;
  const double plotW = kW - kLeft - kRight;
  const double plotH = kH - kTop - kBottom;
  // A run of no length counts as one second, so the time scale does not divide by zero.
  const double span = end > start ? end - start : 1;
  // Five percent of headroom keeps the total's line off the upper edge. When nothing was earned
  // the scale ends at one cent, since a top of zero would divide by zero in y.
  const double top = revenue.total > 0 ? revenue.total * 1.05 : 0.01;
  auto x = [&](double t) { return kLeft + (std::clamp(t, start, end) - start) / span * plotW; };
  // SVG counts downwards, so the value is subtracted: zero dollars lies at 12 + 220 = 232 and the
  // scale's top at 12.
  auto y = [&](double v) { return kTop + plotH - v / top * plotH; };
  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Coord(kW) + " " + Coord(kH) +
                    "\" role=\"img\" aria-label=\"cumulative revenue over time\">\n";
  for (int i = 0; i <= 4; ++i) {
    const double v = top * i / 4;
    svg += "<line class=\"grid\" x1=\"" + Coord(kLeft) + "\" x2=\"" + Coord(kW - kRight) + "\" y1=\"" + Coord(y(v)) +
           "\" y2=\"" + Coord(y(v)) + "\"/><text x=\"" + Coord(kLeft - 6) + "\" y=\"" + Coord(y(v) + 4) +
           "\" text-anchor=\"end\">" + Money(v) + "</text>\n";
  }
  const double step = TickStep(span, 8);
  // The ticks count from the start of the run and not from time zero. The small allowance keeps
  // the last tick when repeated addition ends slightly above the span.
  for (double t = 0; t <= span + 1e-9; t += step) {
    svg += "<line class=\"grid\" x1=\"" + Coord(x(start + t)) + "\" x2=\"" + Coord(x(start + t)) + "\" y1=\"" +
           Coord(kTop + plotH) + "\" y2=\"" + Coord(kTop + plotH + 5) + "\"/><text x=\"" + Coord(x(start + t)) +
           "\" y=\"" + Coord(kH - 8) + "\" text-anchor=\"middle\">" + Html(TimeLabel(t, step)) + "</text>\n";
  }
  // The shaded part shows which stretch of time the lanes display. It starts as the whole plot;
  // the script later moves it, and takes the plot's left edge and width from data-x0 and data-w,
  // so these must stay the unscaled drawing units.
  svg += "<rect id=\"revenue-window\" x=\"" + Coord(kLeft) + "\" y=\"" + Coord(kTop) + "\" width=\"" + Coord(plotW) +
         "\" height=\"" + Coord(plotH) + "\" data-x0=\"" + Coord(kLeft) + "\" data-w=\"" + Coord(plotW) + "\"/>\n";
  auto path = [&](const std::string& format, const std::vector<std::pair<double, double>>& points) {
    // A step line: it starts at zero on the left, and for each point runs level to the
    // impression's time (H) and then straight up to the new sum (V). Revenue thus stays flat
    // between impressions instead of rising on a slope.
    std::string d = "M" + Coord(x(start)) + " " + Coord(y(0));
    for (const auto& [t, v] : points) d += "H" + Coord(x(t)) + "V" + Coord(y(v));
    // Carries the last sum on to the end of the run, where the line would otherwise stop at the
    // last impression.
    d += "H" + Coord(x(end));
    const double sum = points.empty() ? 0 : points.back().second;
    return "<path class=\"revenue-line\" data-format=\"" + Html(format) + "\" d=\"" + d + "\" data-tip=\"" +
           Html(format + ": " + Money(sum) + " from " + std::to_string(points.size()) + " paid impressions") + "\"/>\n";
  };
  // SVG paints in document order, so the total is held back here and drawn after the formats, on
  // top of them.
  for (const auto& [format, points] : revenue.series) {
    if (format != "total") svg += path(format, points);
  }
  const auto total = revenue.series.find("total");
  // With no revenue at all an empty list still gives a flat line at zero, so the total has its
  // line in every chart.
  svg += path("total", total == revenue.series.end() ? std::vector<std::pair<double, double>>{} : total->second);
  svg += "</svg>\n";
  return svg;
}

std::string RefusalsHtml(const SessionSummary& summary) {
  // The largest single count sets the scale of the bars: it gets 120 pixels, and a reason with 30
  // refusals against a largest of 60 gets 60. Returning early for zero also spares the division
  // further down.
  int most = 0;
  for (const auto& [format, counts] : summary.ads) {
    for (const auto& [reason, n] : counts.refusedBy) most = std::max(most, n);
  }
  if (most == 0) return "<p>No advert request was refused.</p>\n";
  std::string html = "<table>\n<tr><th>format</th><th>reason</th><th>refused</th><th>of asked</th></tr>\n";
  for (const auto& [format, counts] : summary.ads) {
    for (const auto& [reason, n] : counts.refusedBy) {
      html += "<tr data-format=\"" + Html(format) + "\" data-reason=\"" + Html(reason) + "\"><td>" + Html(format) +
              "</td><td>" + Html(reason) + "</td><td class=\"n\">" + std::to_string(n) +
              "<span class=\"bar\" style=\"width:" + Fixed(120.0 * n / most, 0) + "px\"></span></td><td class=\"n\">" +
              std::to_string(counts.asked) + "</td></tr>\n";
    }
  }
  return html + "</table>\n";
}

// Lists every monitor, fired or not, with its violations below it. The outer loop goes by monitor
// and the inner one picks the matching violations, so the report's own order of violations does
// not have to be by monitor.
std::string MonitorsHtml(const SessionReport& report) {
  std::string html = "<ul class=\"monitors\">\n";
  for (const MonitorLine& m : report.monitors) {
    html += "<li class=\"monitor" + std::string(m.violations > 0 ? " violated" : "") + "\" data-monitor=\"" +
            Html(m.id) + "\"><span class=\"state\">" +
            (m.violations > 0 ? "fired " + std::to_string(m.violations) : std::string("ok")) + "</span><b>" +
            Html(m.id) + "</b>: " + Html(m.description);
    std::string list;
    // The index counts over all violations and not just this monitor's. It goes into data-v, with
    // which the script's "show at" button looks up the time range in the data block, where the
    // violations stand in the same order.
    for (size_t i = 0; i < report.violations.size(); ++i) {
      const ViolationLine& v = report.violations[i];
      if (v.monitor != m.id) continue;
      std::string lines;
      // Each event becomes one line ending in a break; HtmlLines then escapes the lines and keeps
      // the breaks for the <pre>.
      for (const SessionEvent& e : v.events) lines += FormatTimelineLine(e) + '\n';
      list += "<li class=\"violation-entry\"><button class=\"goto\" data-v=\"" + std::to_string(i) + "\">show at " +
              Fixed(v.time, 3) + " s</button> " + Html(v.message) + "<pre>" + HtmlLines(lines) + "</pre></li>\n";
    }
    if (!list.empty()) html += "\n<ol>\n" + list + "</ol>";
    html += "</li>\n";
  }
  return html + "</ul>\n";
}

// ---------------------------------------------------------------------------------------------
// The fleet page

struct Distribution {
  std::vector<double> values;  // sorted, finite
  double mean = 0;
  // Interpolates between the two neighbouring values. For 1, 2, 4, 8 the median is at position 0.5
  // * 3 = 1.5, which gives 2 + (4 - 2) * 0.5 = 3. The values must be sorted; the upper neighbour
  // is held at the last one, so q = 1 gives the maximum.
  double Quantile(double q) const {
    if (values.empty()) return 0;
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
  }
};

// Infinities and NaN are dropped before sorting, as NaN has no place in an order and either would
// spoil the mean. The player count in the page's text is therefore that of the finite values.
Distribution DistributionOf(const std::vector<double>& revenue) {
  Distribution d;
  for (const double v : revenue) {
    if (std::isfinite(v)) d.values.push_back(v);
  }
  std::sort(d.values.begin(), d.values.end());
  double sum = 0;
  for (const double v : d.values) sum += v;
  d.mean = d.values.empty() ? 0 : sum / static_cast<double>(d.values.size());
  return d;
}

// A histogram of each variant's revenue per player on the same bins and the same height scale,
// so that the variants compare at a glance; the mean and the median are marked.
std::string DistributionHtml(const FleetPageData& data) {
  constexpr int kBins = 24;
  constexpr double kW = 720, kH = 120, kLeft = 44, kRight = 12, kTop = 8, kBottom = 22;
  std::vector<Distribution> all;
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (const FleetPageVariant& v : data.variants) {
    all.push_back(DistributionOf(v.revenue));
    if (all.back().values.empty()) continue;
    // The first variant with values sets the range and the others widen it. Without `any`, the
    // initial zeros would pull 0 into the range even when every player earned more.
    lo = any ? std::min(lo, all.back().values.front()) : all.back().values.front();
    hi = any ? std::max(hi, all.back().values.back()) : all.back().values.back();
    any = true;
  }
  // When all values are equal there is no range to divide, so the bins get a width of 1 and
  // everybody falls into the first.
  const double width = hi > lo ? (hi - lo) / kBins : 1;
  std::vector<std::vector<int>> counts(all.size(), std::vector<int>(kBins, 0));
  // Starts at 1 because the bar heights are divided by it. It runs over all variants, so a bar of
  // the same height means the same number of players in each histogram.
  int most = 1;
  for (size_t i = 0; i < all.size(); ++i) {
    for (const double v : all[i].values) {
      // The largest value gives exactly 24, one past the last bin, and is put into bin 23. So the
      // last bin includes its upper edge and the others do not.
      const int bin = std::min(kBins - 1, static_cast<int>((v - lo) / width));
      most = std::max(most, ++counts[i][static_cast<size_t>(bin)]);
    }
  }
  const double plotW = kW - kLeft - kRight;
  const double plotH = kH - kTop - kBottom;
  auto x = [&](double v) { return kLeft + (v - lo) / (width * kBins) * plotW; };
  std::string html;
  for (size_t i = 0; i < all.size(); ++i) {
    const Distribution& d = all[i];
    // Escaped once here and used both as attribute and as heading; a second Html would show the
    // entities themselves.
    const std::string name = Html(data.variants[i].name);
    html += "<div class=\"variant\" data-variant=\"" + name + "\"><h3>" + name + "</h3><p class=\"sub\">" +
            std::to_string(d.values.size()) + " players; mean " + Money(d.mean) + ", median " + Money(d.Quantile(0.5)) +
            ", 10th to 90th percentile " + Money(d.Quantile(0.1)) + " to " + Money(d.Quantile(0.9)) +
            " (the solid line is the mean, the dashed one the median)</p>\n<svg class=\"chart\" viewBox=\"0 0 " +
            Coord(kW) + " " + Coord(kH) + "\" role=\"img\" aria-label=\"revenue per player\">\n";
    for (int b = 0; b < kBins; ++b) {
      const int n = counts[i][static_cast<size_t>(b)];
      const double h = plotH * n / most;
      // Bars are shifted by half a unit and made one unit narrower than their bin, which leaves a
      // gap between neighbours. An empty bin still gets a bar of height zero.
      html +=
          "<rect class=\"bin\" x=\"" + Coord(x(lo + b * width) + 0.5) + "\" y=\"" + Coord(kTop + plotH - h) +
          "\" width=\"" + Coord(std::max(1.0, plotW / kBins - 1)) + "\" height=\"" + Coord(h) + "\" data-tip=\"" +
          Html(Money(lo + b * width) + " to " + Money(lo + (b + 1) * width) + ": " + std::to_string(n) + " players") +
          "\"/>\n";
    }
    // Without values the mean and median would both read 0, a figure no player had, so the lines
    // are left out.
    if (!d.values.empty()) {
      for (const auto& [cls, value] : {std::pair{"mean", d.mean}, std::pair{"median", d.Quantile(0.5)}}) {
        html += "<line class=\"" + std::string(cls) + "\" x1=\"" + Coord(x(value)) + "\" x2=\"" + Coord(x(value)) +
                "\" y1=\"" + Coord(kTop) + "\" y2=\"" + Coord(kTop + plotH) + "\" data-tip=\"" +
                Html(std::string(cls) + " " + Money(value)) + "\"/>\n";
      }
    }
    // The scale is labelled at its two ends and in the middle, with the anchors chosen so that the
    // outer labels stay inside the drawing.
    for (const auto& [v, anchor] :
         {std::pair{lo, "start"}, std::pair{lo + width * kBins / 2, "middle"}, std::pair{lo + width * kBins, "end"}}) {
      html += "<text x=\"" + Coord(x(v)) + "\" y=\"" + Coord(kH - 6) + "\" text-anchor=\"" + anchor + "\">" + Money(v) +
              "</text>\n";
    }
    html += "<text x=\"" + Coord(kLeft - 6) + "\" y=\"" + Coord(kTop + 10) + "\" text-anchor=\"end\">" +
            std::to_string(most) + "</text></svg></div>\n";
  }
  return html;
}

// Per figure, each variant after the first against the first: the mean paired difference as a
// dot, its interval as a bar, the zero line dashed; an interval that leaves out zero is marked.
std::string DifferencesHtml(const FleetPageData& data) {
  if (data.variants.size() < 2) return "<p>One variant only: nothing to compare.</p>\n";
  std::vector<std::string> figures;
  // Starts at 1: the first variant is what the others are compared with, and differences stored on
  // it are not read.
  for (size_t i = 1; i < data.variants.size(); ++i) {
    for (const FleetDifference& d : data.variants[i].differences) {
      // Keeps the figures in the order in which they first appear, which a set would sort by name.
      // A figure that just one later variant has gets its chart too.
      if (std::find(figures.begin(), figures.end(), d.figure) == figures.end()) figures.push_back(d.figure);
    }
  }
  if (figures.empty()) return "<p>No paired differences were given.</p>\n";
  constexpr double kW = 900, kRow = 24, kName = 170, kPlot = 380, kText = 570;
  std::string html;
  for (const std::string& figure : figures) {
    // Both ends start at zero, so the zero line lies inside every chart: differences between 2 and
    // 3 give a scale from 0 to 3 and not from 2.
    double lo = 0;
    double hi = 0;
    std::vector<std::pair<const FleetPageVariant*, const FleetDifference*>> rows;
    for (size_t i = 1; i < data.variants.size(); ++i) {
      for (const FleetDifference& d : data.variants[i].differences) {
        if (d.figure != figure) continue;
        // Pointers into `data`, which the caller keeps alive for the whole call; nothing is
        // copied, and `rows` does not outlive this round.
        rows.emplace_back(&data.variants[i], &d);
        for (const double v : {d.low, d.mean, d.high}) {
          if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        }
      }
    }
    // Reached when every finite bound is zero; a scale of length 1 avoids dividing by zero in x.
    if (hi <= lo) hi = lo + 1;
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
    auto x = [&](double v) {
      // A value that is not finite is drawn at zero. The clamp keeps everything between the edges
      // of the plot.
      return kName + (std::clamp(std::isfinite(v) ? v : 0.0, lo, hi) - lo) / (hi - lo) * kPlot;
    };
    const double h = kRow * static_cast<double>(rows.size()) + 8;
    html += "<div class=\"diff\" data-figure=\"" + Html(figure) + "\"><h3>" + Html(figure) +
            "</h3>\n<svg class=\"chart\" viewBox=\"0 0 " + Coord(kW) + " " + Coord(h) +
            "\" role=\"img\" aria-label=\"paired differences\">\n<line class=\"zero\" x1=\"" + Coord(x(0)) +
            "\" x2=\"" + Coord(x(0)) + "\" y1=\"0\" y2=\"" + Coord(h) + "\"/>\n";
    for (size_t r = 0; r < rows.size(); ++r) {
      const auto& [variant, d] = rows[r];
      // The middle of the row, below a margin of 4: row 0 lies at 16 and row 1 at 40.
      const double y = kRow * static_cast<double>(r) + kRow / 2 + 4;
      // The interval has to leave out zero strictly: from 0.1 to 0.5 is marked, from 0 to 0.5 is
      // not.
      const bool significant = d->low > 0 || d->high < 0;
      const std::string text = Signed(d->mean) + " [" + Signed(d->low) + ", " + Signed(d->high) + "]";
      html += "<g class=\"row" + std::string(significant ? " significant" : "") + "\" data-variant=\"" +
              Html(variant->name) + "\" data-tip=\"" +
              Html(variant->name + " against " + data.variants[0].name + ": " + figure + " " + text + " (" +
                   data.confidence + " interval)") +
              "\"><text x=\"0\" y=\"" + Coord(y + 4) + "\">" + Html(variant->name) + "</text><line class=\"ci\" x1=\"" +
              Coord(x(d->low)) + "\" x2=\"" + Coord(x(d->high)) + "\" y1=\"" + Coord(y) + "\" y2=\"" + Coord(y) +
              "\"/><circle class=\"mid\" cx=\"" + Coord(x(d->mean)) + "\" cy=\"" + Coord(y) + "\" r=\"4\"/><text x=\"" +
              Coord(kText) + "\" y=\"" + Coord(y + 4) + "\">" + Html(text) + "</text></g>\n";
    }
    html += "</svg></div>\n";
  }
  return html;
}

std::string FleetRefusalsHtml(const FleetPageData& data) {
  // Collects the rows of the table over all variants first, so that a reason found in one variant
  // gets a line with a figure for each. The set keeps them unique and sorted by format, then
  // reason.
  std::set<std::pair<std::string, std::string>> reasons;
  for (const FleetPageVariant& v : data.variants) {
    for (const auto& [format, byReason] : v.refusals) {
      for (const auto& [reason, n] : byReason) {
        // A count of zero alone makes no row; it still prints as 0 where another variant has
        // refusals for the same reason.
        if (n != 0) reasons.emplace(format, reason);
      }
    }
  }
  if (reasons.empty()) return "<p>No advert request was refused in any variant.</p>\n";
  std::string html = "<table>\n<tr><th>format</th><th>reason</th>";
  for (const FleetPageVariant& v : data.variants) {
    html += "<th data-variant=\"" + Html(v.name) + "\">" + Html(v.name) + "</th>";
  }
  html += "</tr>\n";
  for (const auto& [format, reason] : reasons) {
    html += "<tr data-format=\"" + Html(format) + "\" data-reason=\"" + Html(reason) + "\"><td>" + Html(format) +
            "</td><td>" + Html(reason) + "</td>";
    for (const FleetPageVariant& v : data.variants) {
      // A variant that lacks the format or the reason shows 0. The lookups use find because the
      // data is const and operator[] would have to insert.
      int64_t n = 0;
      if (const auto f = v.refusals.find(format); f != v.refusals.end()) {
        if (const auto r = f->second.find(reason); r != f->second.end()) n = r->second;
      }
      html += "<td class=\"n\" data-variant=\"" + Html(v.name) + "\">" + std::to_string(n) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

// Gathers and sorts the events, fixes the time range, places events and spans on lanes, fills the
// data block and writes the sections. The page keeps no trace of the pointers used on the way, so
// report and timeline need to live only for this call.
std::string SessionPageHtml(const SessionReport& report, const std::vector<SessionEvent>& timeline,
                            const SessionPageContext& context) {
  // Every event the lanes show: the timeline's, and any violation's event the timeline lacks.
  std::unordered_map<std::string, std::vector<int>> violationsOf;
  for (size_t i = 0; i < report.violations.size(); ++i) {
    for (const SessionEvent& e : report.violations[i].events) {
      std::vector<int>& list = violationsOf[EventKey(e)];
      // The indices arrive in rising order, so looking at the last one is enough to list a
      // violation once even if it names equal events twice.
      if (list.empty() || list.back() != static_cast<int>(i)) list.push_back(static_cast<int>(i));
    }
  }
  std::vector<const SessionEvent*> events;
  events.reserve(timeline.size());
  std::set<std::string> found;
  for (const SessionEvent& e : timeline) events.push_back(&e);
  // Building a key for every event costs time on a long timeline and is needed only to match
  // violations, so a run without any skips it and keeps the timeline's own order.
  if (!violationsOf.empty()) {
    for (const SessionEvent& e : timeline) found.insert(EventKey(e));
    for (const ViolationLine& v : report.violations) {
      for (const SessionEvent& e : v.events) {
        // `found` also takes in the added events, so one shared by two violations is added once.
        if (found.insert(EventKey(e)).second) events.push_back(&e);
      }
    }
    // Added events stand at the end and must move to their place in time: SpanBuilder, the revenue
    // line and the script's binary search all need rising times. The stable sort keeps the given
    // order for events at the same time.
    std::stable_sort(events.begin(), events.end(),
                     [](const SessionEvent* a, const SessionEvent* b) { return a->time < b->time; });
  }

  // The range starts at zero or at an earlier event, and ends with the summary's length, the last
  // launch's end or the last event, whichever is latest. So no mark lies outside the whole-run
  // view.
  double start = 0;
  double end = report.summary.seconds;
  for (const LaunchLine& launch : report.launches) end = std::max(end, launch.at + launch.seconds);
  for (const SessionEvent* e : events) {
    start = std::min(start, e->time);
    end = std::max(end, e->time);
  }

  bool tunnelAtBoot = false;
  for (const std::string& name : context.interfacesAtBoot) tunnelAtBoot = tunnelAtBoot || HasTunnel(name);
  SpanBuilder spans(tunnelAtBoot);
  const std::vector<LaneDef>& defs = Lanes();
  std::vector<nlohmann::ordered_json> laneEvents(defs.size(), nlohmann::ordered_json::array());
  for (const SessionEvent* e : events) {
    // Comes before the events without a lane are skipped, because some of them, "blocked" and
    // "unblocked" among them, still open and close spans.
    spans.Observe(*e);
    Place place = PlaceOf(*e);
    const auto v = violationsOf.empty() ? violationsOf.end() : violationsOf.find(EventKey(*e));
    const bool violating = v != violationsOf.end();
    if (place.lane < 0 && !violating) continue;
    // An event that took part in a violation has to be visible even if its kind has no lane, so it
    // goes to the first row of the launches.
    if (place.lane < 0) place = {kLaunches, 0};
    std::string line = FormatTimelineLine(*e);
    // Leading blanks are removed for the tooltip, which keeps white space as written. A line of
    // blanks only becomes empty, as erase then runs to the end.
    line.erase(0, line.find_first_not_of(' '));
    // The script reads these by position: time, row, bad flag, tooltip text and, only when there
    // are any, the indices of the violations. A new element belongs at the end, and the fifth
    // place is taken.
    nlohmann::ordered_json item = {Millis(e->time), place.row, IsBad(*e) ? 1 : 0, line};
    if (violating) item.push_back(v->second);
    laneEvents[static_cast<size_t>(place.lane)].push_back(std::move(item));
  }
  const std::vector<std::vector<Span>> laneSpans = spans.Finish(end);

  nlohmann::ordered_json data;
  data["start"] = Millis(start);
  data["end"] = Millis(end);
  data["lanes"] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < defs.size(); ++i) {
    nlohmann::ordered_json lane;
    // `defs`, laneEvents and laneSpans share one index. The lane's name leads the script to its
    // element, and the order of `rows` gives the row numbers in the events their meaning.
    lane["name"] = defs[i].name;
    lane["rows"] = defs[i].rows;
    lane["events"] = std::move(laneEvents[i]);
    lane["spans"] = nlohmann::ordered_json::array();
    for (const Span& s : laneSpans[i]) lane["spans"].push_back({Millis(s.from), Millis(s.to), s.cls, s.label});
    data["lanes"].push_back(std::move(lane));
  }
  data["violations"] = nlohmann::ordered_json::array();
  for (const ViolationLine& v : report.violations) {
    // The range covers the moment of the violation and all its events. For one at 100 with an
    // event at 60 it is 60 to 100; the script's button adds a quarter of the length on each side,
    // at least 2 s, and shows 50 to 110.
    double from = v.time;
    double to = v.time;
    for (const SessionEvent& e : v.events) {
      from = std::min(from, e.time);
      to = std::max(to, e.time);
    }
    data["violations"].push_back(
        {{"monitor", v.monitor}, {"t", Millis(v.time)}, {"from", Millis(from)}, {"to", Millis(to)}});
  }

  // Taken from the same list as the lanes, so an impression known only through a violation counts
  // here too.
  const Revenue revenue = RevenueOf(events);
  const std::string title = "bubblesim: " + report.scenario + " (seed " + std::to_string(report.seed) + ")";
  std::string html = PageStart("session", title);
  html += "<header><h1>" + Html(title) + "</h1><p class=\"sub\">" + Html(report.endReason) + " after " +
          Fixed(end - start, 3) + " s; " + std::to_string(report.launches.size()) + " launch" +
          (report.launches.size() == 1 ? "" : "es") + "; revenue " + Money(revenue.total) + "; " +
          std::to_string(report.violations.size()) + " monitor violation" + (report.violations.size() == 1 ? "" : "s") +
          "</p></header>\n";

  html += "<section id=\"lanes\">\n<h2>Timeline</h2>\n";
  html +=
      "<div id=\"controls\"><button id=\"zoom-in\" type=\"button\">zoom in</button><button id=\"zoom-out\" "
      "type=\"button\">zoom out</button><button id=\"zoom-reset\" type=\"button\">whole run</button><span "
      "id=\"view-range\"></span><span>wheel: zoom, drag: pan, double-click: whole run</span></div>\n";
  // The axis and the lanes start as empty SVG elements with fixed ids and classes; the script
  // fills them and redraws them on every zoom, drag and resize.
  html += "<div id=\"plots\">\n<div class=\"axis-row\"><div></div><svg id=\"axis\"></svg></div>\n";
  for (const LaneDef& lane : defs) {
    html += "<div class=\"lane\" data-lane=\"" + std::string(lane.name) + "\"><div class=\"lane-head\"><b>" +
            lane.title + "</b>";
    html += "<div>";
    for (const char* row : lane.rows) html += "<span>" + std::string(row) + "</span>";
    html += "</div></div><svg class=\"plot\"></svg></div>\n";
  }
  html += "</div>\n</section>\n";

  html += "<section id=\"revenue\">\n<h2>Cumulative revenue</h2>\n<p class=\"legend\">";
  for (const auto& [format, points] : revenue.series) {
    if (format == "total") continue;
    // The colour names have to match the stylesheet's rules for the revenue lines: banner,
    // interstitial and rewarded borrow the colours of asked, shown and impression. The legend says
    // nothing else about which line is which.
    html += "<i style=\"background:var(--" +
            std::string(format == "banner"         ? "asked"
                        : format == "interstitial" ? "shown"
                        : format == "rewarded"     ? "impression"
                                                   : "mute") +
            ")\"></i>" + Html(format) + " " + Money(points.back().second);
  }
  html += "<i style=\"background:var(--ink)\"></i>total " + Money(revenue.total) + "</p>\n";
  html += RevenueSvg(revenue, start, end) + "</section>\n";

  html += "<section id=\"refusals\">\n<h2>Refusals</h2>\n" + RefusalsHtml(report.summary) + "</section>\n";
  html += "<section id=\"summary\">\n<h2>Summary</h2>\n<pre>" + HtmlLines(FormatSummaryText(report)) +
          "</pre>\n</section>\n";
  html += "<section id=\"monitors\">\n<h2>Monitors</h2>\n" + MonitorsHtml(report) + "</section>\n";
  // Typed as JSON, so the browser keeps the text without running it. It has to stand before
  // PageEnd, whose script parses it right away.
  html += "<script id=\"page-data\" type=\"application/json\">" + ScriptJson(data) + "</script>\n";
  html += PageEnd();
  return html;
}

// Joins three sections made from the same data: the histograms, the paired differences and the
// refusals. Every drawing is complete in the HTML, so there is no data block, and the script adds
// the tooltips alone.
std::string FleetPageHtml(const FleetPageData& data) {
  size_t players = 0;
  // The largest number of revenue values in any variant, which is the common number when all
  // variants have the same players; with no variants it is 0.
  for (const FleetPageVariant& v : data.variants) players = std::max(players, v.revenue.size());
  const std::string title = "bubblesim fleet: " + data.scenario;
  std::string html = PageStart("fleet", title);
  html += "<header><h1>" + Html(title) + "</h1><p class=\"sub\">" + std::to_string(data.variants.size()) + " variant" +
          (data.variants.size() == 1 ? "" : "s") + ", " + std::to_string(players) +
          " players each (the same players in every variant); intervals at " + Html(data.confidence) +
          "</p></header>\n";
  html +=
      "<section id=\"fleet-distribution\">\n<h2>Revenue per player</h2>\n" + DistributionHtml(data) + "</section>\n";
  // The first variant's name stands in the heading as the one compared with. The fallback text is
  // for an empty list, where variants[0] would not exist.
  html += "<section id=\"paired-differences\">\n<h2>Paired differences to " +
          Html(data.variants.empty() ? std::string("the first variant") : data.variants[0].name) + "</h2>\n" +
          DifferencesHtml(data) + "</section>\n";
  html += "<section id=\"fleet-refusals\">\n<h2>Refusals by reason</h2>\n" + FleetRefusalsHtml(data) + "</section>\n";
  html += PageEnd();
  return html;
}

}  // namespace sim
