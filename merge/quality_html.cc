// merge/quality_html.cc: the report as one page that needs no network: the
// table, zoomable time series and the plan view, the charting library and
// the data inlined.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "merge/decisions.h"
#include "merge/quality.h"
#include "merge/quality_library.h"

namespace nb {

namespace {

// The plan view draws at most this many points a track: more than a
// screen's pixels along it, a small part of a full log.
constexpr int plan_points = 20000;

// v to `decimals` places without trailing zeros; NaN and the infinities
// (which a chart cannot place) as null.
void put(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  char* end = r.ptr;
  if (decimals > 0) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  // "-0" draws as 0 and reads better so.
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {
    out += '0';
    return;
  }
  out.append(buf, end);
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// n values of f(i), i = 1..n, as a JS call that makes them an array:
// their IEEE bytes, little end first, in base64 (times as doubles, the
// rest as floats, which keep a micrometre on a kilometre). A browser reads
// such a string many times faster than the same numbers as text.
template <class F>
void put_array(std::string& out, int n, bool doubles, F&& f) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(n) * (doubles ? 8 : 4));
  for (int i = 1; i <= n; ++i) {
    const double v = f(i);
    std::uint64_t bits = 0;
    int width = 8;
    if (doubles) {
      std::memcpy(&bits, &v, 8);
    } else {
      const auto narrow = static_cast<float>(v);
      std::uint32_t b32 = 0;
      std::memcpy(&b32, &narrow, 4);
      bits = b32;
      width = 4;
    }
    for (int k = 0; k < width; ++k) bytes += static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  out += doubles ? "f64(\"" : "f32(\"";
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const auto byte = [&bytes](std::size_t at) {
      return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
    };
    const unsigned group = byte(k) << 16 | byte(k + 1) << 8 | byte(k + 2);
    const std::size_t left = bytes.size() - k;
    out += base64_digits[group >> 18 & 63];
    out += base64_digits[group >> 12 & 63];
    out += left > 1 ? base64_digits[group >> 6 & 63] : '=';
    out += left > 2 ? base64_digits[group & 63] : '=';
  }
  out += "\")";
}

void put_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
}

// A JS string literal of s: nothing in it ends the script.
void put_js_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '<') {
      out += "\\x3c";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
}

constexpr char page_style[] = R"(body{font:14px sans-serif;margin:16px;color:#222}
pre{font:12px monospace;background:#f6f6f6;padding:8px;overflow:auto}
h2{font-size:16px;margin:20px 0 4px}.note{color:#555;font-size:12px}
#plan{border:1px solid #ccc}#errors{color:#b00}
)";

// Draws every chart from the data above it, then writes what it drew into
// #drawn (points per chart), so a browser without a screen can tell.
constexpr char page_script[] = R"(
(function(){
var errs=document.getElementById('errors');
window.addEventListener('error',function(e){errs.textContent+=' '+e.message;});
var t0=nb.t0, W=Math.min(1200,document.body.clientWidth-40);
function clock(s){s=s+t0;var h=Math.floor(s/3600),m=Math.floor(s/60)%60,x=s-60*Math.floor(s/60);
 return (h<10?'0':'')+h+':'+(m<10?'0':'')+m+':'+(x<10?'0':'')+x.toFixed(x%1?2:0);}
var sync=uPlot.sync('nb');
var drawn={};
function chart(id,title,unit,x,ys,labels,styles){
 var el=document.getElementById(id);
 var series=[{label:'time',value:function(u,v){return v==null?'-':clock(v);}}];
 for(var k=0;k<ys.length;k++)series.push({label:labels[k],stroke:styles[k][0],
  width:styles[k][1]?2:1,points:{size:4,fill:styles[k][0]},spanGaps:false});
 var u=new uPlot({title:title,width:W,height:260,
  cursor:{sync:{key:sync.key},drag:{x:true,y:false}},
  scales:{x:{time:false}},
  axes:[{values:function(u,v){return v.map(clock);},space:90},{label:unit,size:70}],
  series:series},[x].concat(ys),el);
 drawn[id]=u.data[0].length;
 return u;
}
// Raw series draw thin and light, their points showing once zoomed in:
// hundreds of thousands of dots would take the browser seconds.
var dot=false,line=true;
for(var c=0;c<nb.channels.length;c++){
 var ch=nb.channels[c];
 chart('ch'+c,ch.name+': OXTS - EGI before (blue), smoothed (red), corrected - EGI after (green)',
  ch.unit,nb.egi_t,[ch.dif,ch.smooth,ch.after],['OXTS - EGI','smoothed','corrected - EGI'],
  [['#1f77b488',dot],['#d62728',line],['#2ca02c88',dot]]);
}
chart('corr','correction applied (corrected - OXTS) at every corrected record',nb.corr_unit,
 nb.coo_t,nb.corr,nb.corr_names,[['#1f77b4',line],['#ff7f0e',line],['#2ca02c',line]]);
var cv=document.getElementById('plan'),g=cv.getContext('2d');
cv.width=Math.min(900,W);cv.height=cv.width;
var p=nb.plan,lo=[Infinity,Infinity],hi=[-Infinity,-Infinity];
[p.oxts,p.egi,p.coo].forEach(function(s){for(var i=0;i<s[0].length;i++)for(var a=0;a<2;a++){
 var v=s[a][i];if(v==null)continue;if(v<lo[a])lo[a]=v;if(v>hi[a])hi[a]=v;}});
var span=Math.max(hi[0]-lo[0],hi[1]-lo[1])||1,k=(cv.width-40)/span;
function X(e){return 20+(e-lo[0])*k;}function Y(n){return cv.height-20-(n-lo[1])*k;}
function track(s,colour){g.strokeStyle=colour;g.beginPath();var on=false;
 for(var i=0;i<s[0].length;i++){if(s[0][i]==null){on=false;continue;}
  if(on)g.lineTo(X(s[0][i]),Y(s[1][i]));else g.moveTo(X(s[0][i]),Y(s[1][i]));on=true;}g.stroke();}
track(p.oxts,'#999');track(p.coo,'#1f77b4');
g.fillStyle='#d62728';for(var i=0;i<p.egi[0].length;i++)if(p.egi[0][i]!=null)
 g.fillRect(X(p.egi[0][i])-1.5,Y(p.egi[1][i])-1.5,3,3);
g.fillStyle='#222';g.fillText(nb.plan_unit+': '+span.toPrecision(3)+' across',24,14);
drawn.ms=Math.round(performance.now());
drawn.plan_oxts=p.oxts[0].length;drawn.plan_coo=p.coo[0].length;drawn.plan_egi=p.egi[0].length;
document.getElementById('drawn').textContent=JSON.stringify(drawn);
})();
)";

// Every step-th index of 1..n, the last one always.
std::vector<int> thinned(int n, int most) {
  std::vector<int> at;
  const int step = std::max(1, (n + most - 1) / std::max(1, most));
  for (int i = 1; i <= n; i += step) at.push_back(i);
  if (n > 0 && at.back() != n) at.push_back(n);
  return at;
}

// A plan-view track: east and north of the centre in the frame's units.
template <class F>
void put_track(std::string& out, const std::vector<int>& at, const local_frame& f, F&& pos) {
  for (int a = 0; a < 2; ++a) {
    out += a == 0 ? "[[" : ",[";
    const int c = a == 0 ? 1 : 0;  // east first, along the page
    const double centre = c == 0 ? f.centre_lat : f.centre_lon;
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (i > 0) out += ',';
      put(out, (pos(at[i], c) - centre) * f.per_unit[c], 3);
    }
    out += ']';
  }
  out += ']';
}

}  // namespace

std::string quality_html(const quality& q, const merge_inputs& in, const merge_series& s,
                         std::string_view library) {
  const local_frame& f = q.frame;
  const int negi = in.negi(), ncoo = s.ncoo(), nox = in.nox();
  // Seconds from the first OXTS record keep the numbers short.
  const double t0 = nox > 0 ? in.tox[1] * seconds_per_hour : 0;
  auto seconds = [t0](double hours) { return hours * seconds_per_hour - t0; };

  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>navblend report</title>\n<style>";
  page += quality_library_css();
  page += page_style;
  page += "</style>\n<script>";
  page += library;
  page += "</script>\n</head><body>\n<h1>navblend report</h1>\n<pre>";
  for (const std::string& line : quality_text(q)) {
    put_escaped(page, line);
    page += '\n';
  }
  page +=
      "</pre>\n<p class=\"note\">Drag across a chart to zoom in on its time span; a double "
      "click zooms out. The charts share one cursor.</p>\n<p id=\"errors\"></p>\n";
  // The three positions and the heading; channels 5 and 6 are in the table.
  const int shown[4] = {0, 1, 2, 5};
  for (int k = 0; k < 4; ++k) page += "<div id=\"ch" + std::to_string(k) + "\"></div>\n";
  page +=
      "<h2>The correction</h2><div id=\"corr\"></div>\n<h2>Plan view</h2>"
      "<p class=\"note\">grey: the OXTS track; blue: the corrected track; red: the EGI "
      "records</p><canvas id=\"plan\"></canvas>\n<p id=\"drawn\"></p>\n<script>\n"
      "function bytes(s){var b=atob(s),u=new Uint8Array(b.length);"
      "for(var i=0;i<b.length;i++)u[i]=b.charCodeAt(i);return u.buffer;}\n"
      "function plain(a){var r=new Array(a.length);"
      "for(var i=0;i<a.length;i++)r[i]=isNaN(a[i])?null:a[i];return r;}\n"
      "function f64(s){return plain(new Float64Array(bytes(s)));}\n"
      "function f32(s){return plain(new Float32Array(bytes(s)));}\n"
      "var nb={t0:";
  put(page, t0, 3);
  page += ",\negi_t:";
  put_array(page, negi, true, [&](int j) { return seconds(in.tegi[static_cast<std::size_t>(j)]); });

  std::vector<int> spanned;
  std::vector<double> after[6];
  residual_after(in, s, spanned, after);
  page += ",\nchannels:[";
  for (int k = 0; k < 4; ++k) {
    const int c = shown[k];
    const double scale = f.per_unit[c];
    if (k > 0) page += ",\n";
    page += "{name:";
    put_js_string(page, f.name[c]);
    page += ",unit:";
    put_js_string(page, f.unit[c]);
    page += ",\ndif:";
    put_array(page, negi, false,
              [&](int j) { return s.dif[c][static_cast<std::size_t>(j)] * scale; });
    page += ",\nsmooth:";
    put_array(page, negi, false,
              [&](int j) { return s.smooth[c][static_cast<std::size_t>(j)] * scale; });
    // null where the corrected records do not reach.
    std::vector<double> full(static_cast<std::size_t>(negi) + 1,
                             std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < spanned.size(); ++i)
      full[static_cast<std::size_t>(spanned[i])] = after[c][i] * scale;
    page += ",\nafter:";
    put_array(page, negi, false, [&](int j) { return full[static_cast<std::size_t>(j)]; });
    page += '}';
  }
  page += "],\ncoo_t:";
  put_array(page, ncoo, true, [&](int m) { return seconds(s.tcoo[static_cast<std::size_t>(m)]); });
  page += ",\ncorr_unit:";
  put_js_string(page, f.unit[0]);
  page += ",corr_names:[";
  for (int c = 0; c < 3; ++c) {
    if (c > 0) page += ',';
    put_js_string(page, f.name[c]);
  }
  page += "],\ncorr:[";
  for (int c = 0; c < 3; ++c) {
    if (c > 0) page += ",\n";
    put_array(page, ncoo, false, [&](int m) {
      const auto u = static_cast<std::size_t>(m);
      return (s.coo[c][u] - in.ox[c][static_cast<std::size_t>(s.window[u])]) * f.per_unit[c];
    });
  }
  page += "],\nplan_unit:";
  put_js_string(page, f.unit[0]);
  page += ",plan:{oxts:";
  put_track(page, thinned(nox, plan_points), f,
            [&](int k, int c) { return in.ox[c][static_cast<std::size_t>(k)]; });
  page += ",\ncoo:";
  put_track(page, thinned(ncoo, plan_points), f,
            [&](int m, int c) { return s.coo[c][static_cast<std::size_t>(m)]; });
  page += ",\negi:";
  put_track(page, thinned(negi, plan_points), f,
            [&](int j, int c) { return in.egi[c][static_cast<std::size_t>(j)]; });
  page += "}};\n";
  page += page_script;
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace nb
