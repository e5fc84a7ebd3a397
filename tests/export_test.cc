// tests/export_test.cc: navblend-export, its files read back with GDAL as a
// map program or GIS would read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace nb::test {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = NAVBLEND_SOURCE_DIR;
const std::string export_tool = source_dir + "/tools/navblend-export";

bool on_path(const char* program) {
  return run_program("/bin/sh", {"-c", "command -v \"$0\"", program}, ".", "").status == 0;
}

// CI installs GDAL, so there its absence fails the tests that need it.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// The fields of a result record as printed, cut by column.
std::vector<std::string> fields_of(const std::string& line) {
  static constexpr int cols[][2] = {{1, 10}, {11, 12}, {23, 13}, {36, 10},
                                    {46, 8}, {54, 8},  {62, 9}};
  std::vector<std::string> f;
  for (const auto& c : cols) f.push_back(trim(line.substr(c[0], c[1])));
  return f;
}

// One feature as ogrinfo shows it: its layer, fields by name, geometry as
// well-known text (empty when it has none).
struct feature {
  std::string layer;
  std::map<std::string, std::string> fields;
  std::string geometry;
};

std::vector<feature> read_back(const std::string& file, std::vector<std::string> args = {}) {
  // Through the shell, which finds ogrinfo on the PATH.
  args.insert(args.begin(), {"-c", "exec ogrinfo \"$@\"", "ogrinfo", "-ro", "-q", "-al"});
  // GeoJSON strings that look like times would be read as times.
  if (file.ends_with(".geojson")) args.insert(args.end(), {"-oo", "DATE_AS_STRING=YES"});
  args.push_back(file);
  run_result r = run_program("/bin/sh", args, ".", "");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<feature> features;
  for (const auto& l : lines_of(r.out)) {
    if (l.starts_with("OGRFeature(")) {
      features.push_back({l.substr(11, l.find(')') - 11), {}, ""});
    } else if (!features.empty() && l.starts_with("  ")) {
      const auto eq = l.find(") = ");
      const auto open = l.find(" (");
      if (eq != std::string::npos && open != std::string::npos && open < eq)
        features.back().fields[l.substr(2, open - 2)] = l.substr(eq + 4);
      else
        features.back().geometry = l.substr(2);
    }
  }
  return features;
}

std::vector<feature> layer(const std::vector<feature>& all, std::string_view name) {
  std::vector<feature> out;
  for (const auto& f : all)
    if (f.layer == name) out.push_back(f);
  return out;
}

// The numbers of a geometry's text, in order.
std::vector<double> coordinates(const std::string& wkt) {
  std::vector<double> v;
  std::string s = wkt.substr(std::min(wkt.find('('), wkt.size()));
  for (char& c : s)
    if (c == '(' || c == ')' || c == ',') c = ' ';
  std::istringstream in(s);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Seconds of the day and the date of a time as ogrinfo shows a DateTime
// ("2026/06/12 14:12:00.010+00") or as written in ISO 8601
// ("2026-06-12T14:12:00.010Z"), the date always with dashes.
struct stamp {
  std::string date;
  double seconds = -1;
};
stamp parse_stamp(std::string s) {
  if (s.size() < 19) return {};
  stamp t{s.substr(0, 10), 0};
  for (char& c : t.date)
    if (c == '/') c = '-';
  t.seconds = std::stod(s.substr(11, 2)) * 3600 + std::stod(s.substr(14, 2)) * 60 +
              std::stod(s.substr(17, s.find_first_of("Z+", 17) - 17));
  return t;
}

// "14:12:00.0101" as seconds.
double time_of_day(const std::string& s) {
  return std::stod(s.substr(0, 2)) * 3600 + std::stod(s.substr(3, 2)) * 60 + std::stod(s.substr(6));
}

class Export : public testing::Test {
 protected:
  void SetUp() override {
    if (on_path("ogr2ogr") && on_path("ogrinfo")) return;
    const char* why = "GDAL is not installed (Debian: apt-get install gdal-bin)";
    if (in_ci()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // The correction is reported by the navblend under test.
  run_result exporter(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", NAVBLEND_BIN});
    return run_program(export_tool, args, work.path(), "");
  }
  void write_run(std::string_view coo, std::string_view dif = {}) {
    fs::create_directories(run);
    write_file(run + "/navblend.coo", coo);
    if (!dif.empty()) write_file(run + "/navblend.dif", dif);
  }
  scratch_dir work;
  std::string run = work.file("run");
};

// The example journey merged, then written in every format and read back:
// each point where navblend.coo puts it, to the digits it prints, with its
// height, channels and time.
TEST_F(Export, WritesTheExampleRunInEveryFormat) {
  copy_example(run);
  run_result merge = run_navblend(run, read_file(run + "/dialogue.txt"));
  ASSERT_EQ(merge.status, 0) << merge.err;
  std::vector<std::vector<std::string>> coo;
  for (const auto& l : lines_of(read_file(run + "/navblend.coo"))) coo.push_back(fields_of(l));
  ASSERT_GT(coo.size(), 9000u);

  struct row {
    const char* format;
    const char* points;  // the layer of the points
    const char* time;    // the field of the date and time
    const char* alt;     // the field of the height
    const char* prefix;  // what the reader puts before the names of the channels
    bool track;          // a track line besides the points
  };
  // GPX has the height as a field of its own, not in the geometry, and the
  // channels as extensions. The CSV opens as points through its .csvt.
  const row rows[] = {
      {"csv", "navblend", "time", "alt", "", false},
      {"geojson", "navblend", "time", "alt", "", true},
      {"gpx", "track_points", "time", "ele", "ogr_", false},
      {"kml", "points", "timestamp", "alt", "", true},
      {"gpkg", "points", "time", "alt", "", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    std::vector<std::string> args = {"-f", r.format, "--date", "2026-06-12", "run"};
    // KML has the track alone unless the points are asked for.
    if (std::string_view(r.format) == "kml") args.insert(args.begin(), "--points");
    run_result res = exporter(args);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    const std::string file = run + "/navblend." + r.format;
    std::string want = "navblend-export: wrote run/navblend." + std::string(r.format) + ": " +
                       std::to_string(coo.size()) + " records";
    if (std::string_view(r.format) != "csv")
      want += ", " + std::to_string(coo.size()) + " on the track";
    EXPECT_EQ(res.out, want + "\n");

    auto all = read_back(file);
    auto points = layer(all, r.points);
    auto track = layer(all, "track");
    // GeoJSON has one layer: the points, then the track line.
    if (std::string_view(r.format) == "geojson" && !points.empty()) {
      track = {points.back()};
      points.pop_back();
    }
    ASSERT_EQ(points.size(), coo.size());
    int wrong = 0;
    std::string first;
    auto check = [&](bool ok, std::size_t k, const std::string& what) {
      if (ok) return;
      if (wrong++ == 0) first = "record " + std::to_string(k + 1) + ": " + what;
    };
    for (std::size_t k = 0; k < coo.size(); ++k) {
      const auto& c = coo[k];
      auto& f = points[k].fields;
      // Longitude first, then latitude and height, to the printed digits.
      auto xyz = coordinates(points[k].geometry);
      if (xyz.size() == 2) xyz.push_back(std::stod(f[r.alt]));
      check(xyz.size() == 3 && std::fabs(xyz[0] - std::stod(c[2])) <= 0.5e-7 &&
                std::fabs(xyz[1] - std::stod(c[1])) <= 0.5e-7 &&
                std::fabs(xyz[2] - std::stod(c[3])) <= 0.5e-3,
            k, "geometry " + points[k].geometry);
      check(std::fabs(std::stod(f[r.alt]) - std::stod(c[3])) <= 0.5e-3, k, r.alt);
      const char* names[] = {"ch5", "ch6", "heading"};
      for (int i = 0; i < 3; ++i) {
        const std::string& v = f[r.prefix + std::string(names[i])];
        check(!v.empty() && std::fabs(std::stod(v) - std::stod(c[4 + i])) <= 0.5e-3, k, names[i]);
      }
      // The time to the millisecond: no more than half of one off the
      // printed hours.
      const double seconds = std::stod(c[0]) * 3600;
      stamp t = parse_stamp(f[r.time]);
      check(t.date == "2026-06-12" && std::fabs(t.seconds - seconds) <= 0.5e-3 + 1e-9, k,
            std::string(r.time) + " " + f[r.time]);
      const std::string& v = f[r.prefix + std::string("time_of_day")];
      check(v.size() == 13 && std::fabs(time_of_day(v) - seconds) <= 0.5e-4 + 1e-9, k,
            "time_of_day " + v);
    }
    EXPECT_EQ(wrong, 0) << first;
    if (std::string_view(r.format) == "csv") {
      // The rows hold every field as the run's file prints it.
      const auto rows_text = lines_of(read_file(file));
      ASSERT_EQ(rows_text.size(), coo.size() + 1);
      for (std::size_t k = 0; k < coo.size(); ++k) {
        const auto& c = coo[k];
        // The channels, then the correction's fields.
        check(rows_text[k + 1].starts_with(c[0] + ",") &&
                  rows_text[k + 1].find("," + c[1] + "," + c[2] + "," + c[3] + "," + c[4] + "," +
                                        c[5] + "," + c[6] + ",") != std::string::npos,
              k, "row " + rows_text[k + 1]);
      }
      EXPECT_EQ(wrong, 0) << first;
    }

    if (r.track) {
      ASSERT_EQ(track.size(), 1u);
      EXPECT_TRUE(track[0].geometry.starts_with("LINESTRING Z ("));
      EXPECT_EQ(coordinates(track[0].geometry).size(), 3 * coo.size());
    }
  }
  // GeoJSON by RFC 7946: longitude first, no coordinate system named.
  std::string geojson = read_file(run + "/navblend.geojson");
  EXPECT_TRUE(geojson.starts_with(
      "{\"type\":\"FeatureCollection\",\"features\":[\n{\"type\":\"Feature\",\"geometry\":{"
      "\"type\":\"Point\",\"coordinates\":[" +
      coo[0][2] + "," + coo[0][1] + "," + coo[0][3] + "]}"))
      << geojson.substr(0, 200);
  EXPECT_EQ(geojson.find("\"crs\""), std::string::npos);
}

// Times of 24 hours and more are on the days after --date, across the end of
// a month, a year and a leap day.
TEST_F(Export, DatesEveryTimeFromTheDayTheRunStarts) {
  const double hours[] = {23.9999972, 24.0, 24.0002778, 48.0000028};
  std::string coo;
  for (int k = 0; k < 4; ++k) coo += result_line(hours[k], 52 + k * 1e-5, 4, 40 + k, 0, 0, 0);
  write_run(coo);
  struct row {
    const char* date;
    const char* want[4];
  };
  const row rows[] = {
      {"2026-12-31",
       {"2026-12-31T23:59:59.990Z", "2027-01-01T00:00:00.000Z", "2027-01-01T00:00:01.000Z",
        "2027-01-02T00:00:00.010Z"}},
      {"2028-02-28",
       {"2028-02-28T23:59:59.990Z", "2028-02-29T00:00:00.000Z", "2028-02-29T00:00:01.000Z",
        "2028-03-01T00:00:00.010Z"}},
      {"2100-02-28",
       {"2100-02-28T23:59:59.990Z", "2100-03-01T00:00:00.000Z", "2100-03-01T00:00:01.000Z",
        "2100-03-02T00:00:00.010Z"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.date);
    for (const char* format : {"csv", "gpx", "kml"}) {
      SCOPED_TRACE(format);
      const std::string out = std::string("out.") + format;
      std::vector<std::string> args = {"--date", r.date, "-o", out, "run"};
      if (std::string_view(format) == "kml") args.push_back("--points");
      run_result res = exporter(args);
      ASSERT_EQ(res.status, 0) << res.err;
      auto points = read_back(work.file(out));
      if (std::string_view(format) == "gpx") points = layer(points, "track_points");
      if (std::string_view(format) == "kml") points = layer(points, "points");
      ASSERT_EQ(points.size(), 4u);
      const char* field = std::string_view(format) == "kml" ? "timestamp" : "time";
      for (int k = 0; k < 4; ++k) {
        // ogrinfo's own way of showing a DateTime, leaving out zero
        // milliseconds.
        std::string want = r.want[k];
        std::string shown = want.substr(0, 4) + "/" + want.substr(5, 2) + "/" + want.substr(8, 2) +
                            " " + want.substr(11, 8);
        if (want.substr(19, 4) != ".000") shown += want.substr(19, 4);
        EXPECT_EQ(points[k].fields[field], shown + "+00") << k;
      }
    }
  }
  // The time of day goes round; the hours stay as printed.
  run_result res = exporter({"-f", "csv", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(read_file(run + "/navblend.csv"),
            "time_h,time_of_day,lat,lon,alt,ch5,ch6,heading\n"
            "23.9999972,23:59:59.9899,52.0000000,4.0000000,40.000,0.000,0.000,0.000\n"
            "24.0000000,00:00:00.0000,52.0000100,4.0000000,41.000,0.000,0.000,0.000\n"
            "24.0002778,00:00:01.0001,52.0000200,4.0000000,42.000,0.000,0.000,0.000\n"
            "48.0000028,00:00:00.0101,52.0000300,4.0000000,43.000,0.000,0.000,0.000\n");

  // Without a date a map program has no time line to play: said, and the
  // track written without times.
  for (const char* format : {"gpx", "kml"}) {
    SCOPED_TRACE(format);
    res = exporter({"-f", format, "run"});
    ASSERT_EQ(res.status, 0) << res.err;
    const std::string name = std::string_view(format) == "gpx" ? "GPX" : "KML";
    EXPECT_EQ(res.err, "navblend-export: no --date: the " + name +
                           " has no times; give the day of the run with --date YYYY-MM-DD\n");
    EXPECT_EQ(read_file(run + "/navblend." + format).find("2026"), std::string::npos);
  }
}

// A value that shows as asterisks, NaN or Inf is left empty; without a
// position the record has no place in the geometry. Each is named with its
// line.
TEST_F(Export, LeavesOutWhatCannotBeReadAndSaysWhere) {
  std::string coo = result_line(10, 52, 4, 40, 1, 2, 3);
  coo += " 10.0002778  52.0000100*************    40.500   1.000   2.000    3.000\r\n";
  coo += " 10.0005556  52.0000200    4.0000200NaN          1.000   2.000-NaN     \r\n";
  coo += " 10.0008333  52.0000300    4.0000300    41.000Inf        2.000    3.000\r\n";
  coo += result_line(10.0011111, 52.00004, 4.00004, 41.5, 1, 2, 3);
  ASSERT_EQ(coo.size(), 5 * 73u);
  write_run(coo);
  const std::string said =
      "navblend-export: navblend.coo line 2: cannot read lon '*************': %s\n"
      "navblend-export: navblend.coo line 3: cannot read alt 'NaN', heading '-NaN': %s\n"
      "navblend-export: navblend.coo line 4: cannot read ch5 'Inf': left empty\n";
  auto with = [&said](const char* what) {
    std::string s = said;
    for (int k = 0; k < 2; ++k) s.replace(s.find("%s"), 2, what);
    return s;
  };
  struct row {
    const char* format;
    const char* left;    // what is said of a record without a position
    const char* points;  // the layer of the points
    std::size_t count;   // points written
    bool kept;           // a record without a position is a feature without geometry
  };
  const row rows[] = {
      {"csv", "left empty", "navblend", 5, false},
      {"geojson", "left out of the geometry", "navblend", 5, true},
      {"gpkg", "left out of the geometry", "points", 5, true},
      {"gpx", "left out", "track_points", 3, false},
      {"kml", "left out", "points", 3, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    run_result res = exporter({"-f", r.format, "--date", "2026-06-12", "run"});
    if (std::string_view(r.format) == "kml")
      res = exporter({"-f", r.format, "--points", "--date", "2026-06-12", "run"});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, with(r.left));
    auto all = read_back(run + "/navblend." + r.format);
    auto points = layer(all, r.points);
    if (std::string_view(r.format) == "geojson") points.pop_back();  // the track
    ASSERT_EQ(points.size(), r.count);
    if (std::string_view(r.format) == "csv") {
      EXPECT_EQ(points[1].fields["lon"], "");
      EXPECT_EQ(points[2].fields["alt"], "");
      EXPECT_EQ(points[2].fields["heading"], "");
      EXPECT_EQ(points[3].fields["ch5"], "");
      EXPECT_EQ(points[3].fields["ch6"], "2");
      continue;
    }
    // The readable records keep their place and time.
    const double lat[] = {52, 52.00001, 52.00002, 52.00003, 52.00004};
    const int placed[] = {0, 3, 4};
    if (r.kept) {
      EXPECT_EQ(points[1].geometry, "");
      EXPECT_EQ(points[2].geometry, "");
      points = {points[0], points[3], points[4]};
    }
    for (std::size_t k = 0; k < 3; ++k) {
      auto xyz = coordinates(points[k].geometry);
      ASSERT_EQ(xyz.size(), std::string_view(r.format) == "gpx" ? 2u : 3u) << k;
      EXPECT_NEAR(xyz[1], lat[placed[k]], 1e-9) << k;
    }
    if (std::string_view(r.format) != "gpx") {
      auto track =
          std::string_view(r.format) == "geojson" ? layer(all, r.points) : layer(all, "track");
      ASSERT_FALSE(track.empty());
      EXPECT_EQ(coordinates(track.back().geometry).size(), 9u);
    }
  }
}

// Transverse Mercator, zone 32 north of WGS 84 (EPSG:32632), by the series
// in the third flattening n: three terms are good to a twentieth of a
// millimetre within a few degrees of the central meridian.
std::pair<double, double> utm32(double lat, double lon) {
  const double pi = std::acos(-1.0);
  const double a = 6378137, f = 1 / 298.257223563, k0 = 0.9996;
  const double n = f / (2 - f), e = std::sqrt(f * (2 - f));
  const double A = a / (1 + n) * (1 + n * n / 4 + std::pow(n, 4) / 64);
  const double alpha[] = {n / 2 - 2 * n * n / 3 + 5 * std::pow(n, 3) / 16,
                          13 * n * n / 48 - 3 * std::pow(n, 3) / 5, 61 * std::pow(n, 3) / 240};
  const double phi = lat * pi / 180, dl = (lon - 9) * pi / 180;
  const double t = std::sinh(std::atanh(std::sin(phi)) - e * std::atanh(e * std::sin(phi)));
  const double xi = std::atan2(t, std::cos(dl));
  const double eta = std::atanh(std::sin(dl) / std::sqrt(1 + t * t));
  double east = eta, north = xi;
  for (int j = 1; j <= 3; ++j) {
    east += alpha[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
    north += alpha[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
  }
  return {500000 + k0 * A * east, k0 * A * north};
}

// Plane coordinates in UTM, logged with an origin taken off so that they
// fit the result file's columns, come back as latitude and longitude. The
// tolerance, 1e-8 degrees (about a millimetre): the series above is good to
// 5e-10 degrees here, GeoJSON carries nine decimals, the run's file holds
// the metres to 1e-7.
TEST_F(Export, MovesPlaneCoordinatesToLatitudeAndLongitude) {
  const double places[][2] = {{52.0, 9.45}, {52.02, 9.5}, {52.04, 9.55}};
  const double origin_north = 5761000, origin_east = 534000;
  std::string coo;
  double north[3], east[3];
  for (int k = 0; k < 3; ++k) {
    auto [e, n] = utm32(places[k][0], places[k][1]);
    north[k] = n - origin_north;
    east[k] = e - origin_east;
    coo += result_line(10 + k / 3600.0, north[k], east[k], 100 + k, 0, 0, 0);
  }
  ASSERT_EQ(coo.find('*'), std::string::npos) << coo;
  write_run(coo);
  const std::vector<std::string> plane = {"-P", "--crs", "EPSG:32632", "--origin",
                                          "5761000,534000"};
  for (const char* format : {"geojson", "gpx", "kml"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = plane;
    args.insert(args.end(), {"-f", format, "--date", "2026-06-12", "run"});
    if (std::string_view(format) == "kml") args.push_back("--points");
    run_result res = exporter(args);
    ASSERT_EQ(res.status, 0) << res.err;
    auto all = read_back(run + "/navblend." + format);
    if (std::string_view(format) == "gpx") all = layer(all, "track_points");
    if (std::string_view(format) == "kml") all = layer(all, "points");
    ASSERT_GE(all.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      auto xyz = coordinates(all[k].geometry);
      if (xyz.size() == 2) xyz.push_back(std::stod(all[k].fields["ele"]));
      ASSERT_EQ(xyz.size(), 3u) << all[k].geometry;
      EXPECT_NEAR(xyz[0], places[k][1], 1e-8) << k;
      EXPECT_NEAR(xyz[1], places[k][0], 1e-8) << k;
      EXPECT_NEAR(xyz[2], 100 + k, 0.5e-3) << k;
    }
  }
  // A GeoPackage keeps the plane system, the origin put back; the fields
  // hold what the run's file holds.
  std::vector<std::string> args = plane;
  args.insert(args.end(), {"-f", "gpkg", "run"});
  run_result res = exporter(args);
  ASSERT_EQ(res.status, 0) << res.err;
  auto points = layer(read_back(run + "/navblend.gpkg"), "points");
  ASSERT_EQ(points.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    auto xyz = coordinates(points[k].geometry);
    ASSERT_EQ(xyz.size(), 3u);
    EXPECT_NEAR(xyz[0], east[k] + origin_east, 0.5e-7 + 1e-9) << k;
    EXPECT_NEAR(xyz[1], north[k] + origin_north, 0.5e-7 + 1e-9) << k;
    EXPECT_NEAR(std::stod(points[k].fields["north"]), north[k], 0.5e-7 + 1e-9) << k;
  }
  run_result info = run_program(
      "/bin/sh", {"-c", "exec ogrinfo -ro -so \"$0\" points", run + "/navblend.gpkg"}, ".", "");
  EXPECT_NE(info.out.find("ID[\"EPSG\",32632]"), std::string::npos) << info.out;
}

// Each difference sits where the corrected track was at its time: on the
// straight line between the two records around it, the end records beyond.
TEST_F(Export, PlacesTheDifferencesAlongTheTrack) {
  std::string coo = result_line(10, 52, 4, 40, 0, 0, 0);
  coo += result_line(10.0002778, 52.00001, 4.00002, 41, 0, 0, 0);
  coo += result_line(10.0005556, 52.00002, 4.00004, 42, 0, 0, 0);
  std::string dif = result_line(9.9999, 1e-7, 0, 0.5, 0, 0, 0);
  dif += result_line(10.0001389, 2e-7, 0, 0.5, 0, 0, 0);
  dif += result_line(10.0004167, 3e-7, 0, 0.5, 0, 0, 0);
  dif += result_line(10.001, 4e-7, 0, 0.5, 0, 0, 0);
  write_run(coo, dif);
  run_result res = exporter({"-D", "-f", "geojson", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "navblend-export: wrote run/navblend-dif.geojson: 4 differences, 4 placed along "
            "navblend.coo\n");
  auto all = read_back(run + "/navblend-dif.geojson");
  ASSERT_EQ(all.size(), 4u);  // no track line
  const double where[][3] = {
      {52, 4, 40}, {52.000005, 4.00001, 40.5}, {52.000015, 4.00003, 41.5}, {52.00002, 4.00004, 42}};
  for (int k = 0; k < 4; ++k) {
    auto xyz = coordinates(all[k].geometry);
    ASSERT_EQ(xyz.size(), 3u);
    EXPECT_NEAR(xyz[1], where[k][0], 0.5e-7) << k;
    EXPECT_NEAR(xyz[0], where[k][1], 0.5e-7) << k;
    EXPECT_NEAR(xyz[2], where[k][2], 0.5e-3) << k;
    EXPECT_NEAR(std::stod(all[k].fields["d_lat"]), (k + 1) * 1e-7, 1e-12) << k;
  }
  // A CSV of the differences is the file's columns.
  res = exporter({"--differences", "-o", "d.csv", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(lines_of(read_file(work.file("d.csv")))[0],
            "time_h,time_of_day,d_lat,d_lon,d_alt,d_ch5,d_ch6,d_heading");
}

// CSV, GeoJSON and KML need no GDAL: with none on the PATH they are written
// as they are with it, and the formats that need it say what to install.
TEST_F(Export, WritesCsvAndGeoJsonWithoutGdal) {
  write_run(result_line(10, 52, 4, 40, 1, 2, 3) +
            result_line(10.0002778, 52.00001, 4, 41, 1, 2, 3));
  // A PATH of everything the tool uses besides GDAL.
  const std::string bin = work.file("bin");
  fs::create_directories(bin);
  for (const char* tool : {"awk", "sed", "grep", "mktemp", "rm", "mv", "cp", "wc", "cat"}) {
    run_result where = run_program("/bin/sh", {"-c", "command -v \"$0\"", tool}, ".", "");
    ASSERT_EQ(where.status, 0) << tool;
    fs::create_symlink(trim(where.out.substr(0, where.out.find('\n'))), bin + "/" + tool);
  }
  auto without_gdal = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"PATH=" + bin, export_tool});
    return run_program("/usr/bin/env", args, work.path(), "");
  };
  for (const char* format : {"csv", "geojson", "kml"}) {
    SCOPED_TRACE(format);
    run_result with = exporter({"-f", format, "--date", "2026-06-12", "-o", "with", "run"});
    ASSERT_EQ(with.status, 0) << with.err;
    run_result res = without_gdal({"-f", format, "--date", "2026-06-12", "-o", "without", "run"});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(read_file(work.file("without")), read_file(work.file("with")));
  }
  EXPECT_EQ(read_file(work.file("without.csvt")), read_file(work.file("with.csvt")));
  struct row {
    std::vector<std::string> args;
    const char* what;
    const char* tool;
  };
  const row rows[] = {
      {{"-f", "gpx"}, "GPX", "ogr2ogr"},
      {{"-f", "gpkg"}, "GeoPackage", "ogr2ogr"},
      {{"-f", "geojson", "-P", "--crs", "EPSG:32632"},
       "GeoJSON of plane coordinates",
       "gdaltransform"},
      {{"-f", "kml", "-P", "--crs", "EPSG:32632"}, "KML of plane coordinates", "gdaltransform"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> args = r.args;
    args.push_back("run");
    run_result res = without_gdal(args);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "navblend-export: " + std::string(r.what) + " needs " + r.tool +
                           " from GDAL, which is not installed: install gdal-bin (Debian, "
                           "Ubuntu), gdal (Fedora, Homebrew) or GDAL from https://gdal.org; CSV, "
                           "GeoJSON and KML of latitude and longitude need no GDAL\n");
  }
  EXPECT_EQ(fs::directory_iterator(run)->path().filename(), "navblend.coo");
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), 1);
}

// The run folder as -C, as an argument or the working directory; the
// format by name or by the output's extension.
TEST_F(Export, FindsTheRunAndTheFormat) {
  write_run(result_line(10, 52, 4, 40, 1, 2, 3));
  struct row {
    std::vector<std::string> args;
    const char* dir;  // where the tool runs, under the scratch directory
    const char* written;
  };
  const row rows[] = {
      {{"-C", "run", "-f", "csv"}, "", "run/navblend.csv"},
      // Neither -f nor -o: the format web maps and GIS read alike.
      {{"run"}, "", "run/navblend.geojson"},
      {{"--format=geojson", "run"}, "", "run/navblend.geojson"},
      {{"-f", "gpx"}, "run", "run/navblend.gpx"},
      {{"-o", "track.KML", "run"}, "", "track.KML"},
      {{"-o", "a.json", "run"}, "", "a.json"},
      {{"-D", "-f", "csv", "run"}, "", "run/navblend-dif.csv"},
  };
  write_file(run + "/navblend.dif", result_line(10, 0, 0, 0, 0, 0, 0));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.written);
    run_result res = run_program(export_tool, r.args, work.file(r.dir), "");
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_TRUE(file_exists(work.file(r.written)));
  }
  // An existing output is replaced.
  write_file(work.file("a.json"), "old");
  ASSERT_EQ(exporter({"-o", "a.json", "run"}).status, 0);
  EXPECT_TRUE(read_file(work.file("a.json")).starts_with("{\"type\":\"FeatureCollection\""));
}

// A drive across the 180th meridian: each format cuts its track line there
// into two parts that end on the meridian, and a longitude printed past 180
// comes back from -180 to 180. The crossing lies halfway between the
// second and third records, so its latitude, height and time are the
// means of theirs.
TEST_F(Export, CutsTheTrackAtTheAntimeridian) {
  write_run(result_line(10, 52, 179.99992, 40, 0, 0, 0) +
            result_line(10.0002778, 52.00001, 179.99996, 41, 0, 0, 0) +
            result_line(10.0005556, 52.00003, 180.00004, 43, 0, 0, 0) +
            result_line(10.0008333, 52.00004, -179.99992, 44, 0, 0, 0));
  const double lon[] = {179.99992, 179.99996, -179.99996, -179.99992};
  // The two parts, one after the other, and where the first ends.
  const std::vector<double> parts = {179.99992,  52,       40, 179.99996,  52.00001, 41,
                                     180,        52.00002, 42, -180,       52.00002, 42,
                                     -179.99996, 52.00003, 43, -179.99992, 52.00004, 44};
  struct row {
    const char* format;
    const char* points;  // the layer of the points
    const char* track;   // the layer of the track line
  };
  const row rows[] = {
      {"csv", "navblend", nullptr},      {"geojson", "navblend", "navblend"},
      {"gpx", "track_points", "tracks"}, {"kml", "points", "track"},
      {"gpkg", "points", "track"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    std::vector<std::string> args = {"-f", r.format, "--date", "2026-06-12", "run"};
    if (std::string_view(r.format) == "kml") args.insert(args.begin(), "--points");
    run_result res = exporter(args);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    const std::string file = run + "/navblend." + r.format;
    auto all = read_back(file);
    auto points = layer(all, r.points);
    if (std::string_view(r.format) == "geojson" && !points.empty()) points.pop_back();
    ASSERT_EQ(points.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      auto xy = coordinates(points[k].geometry);
      ASSERT_GE(xy.size(), 2u) << points[k].geometry;
      EXPECT_NEAR(xy[0], lon[k], 1e-9) << k;
    }
    if (r.track == nullptr) {
      // The CSV's column too, to the printed digits.
      EXPECT_NE(read_file(file).find(",52.0000300,-179.9999600,43.000,"), std::string::npos);
      continue;
    }
    const std::string track = layer(all, r.track).back().geometry;
    std::vector<double> want = parts;
    if (std::string_view(r.format) == "gpx") {
      // GPX has a segment per part, its points as they are, no heights.
      want = {179.99992, 52, 179.99996, 52.00001, -179.99996, 52.00003, -179.99992, 52.00004};
      EXPECT_TRUE(track.starts_with("MULTILINESTRING ((")) << track;
    } else {
      EXPECT_TRUE(track.starts_with("MULTILINESTRING Z ((")) << track;
    }
    EXPECT_EQ(track.find("),("), track.rfind("),(")) << "two parts: " << track;
    EXPECT_NE(track.find("),("), std::string::npos) << track;
    const auto got = coordinates(track);
    ASSERT_EQ(got.size(), want.size()) << track;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  }
  // The time-stamped track of KML: the crossing's time ends one part and
  // begins the next.
  const std::string kml = read_file(run + "/navblend.kml");
  const std::string crossing = "<when>2026-06-12T10:00:01.500Z</when>";
  EXPECT_NE(kml.find(crossing), kml.rfind(crossing)) << kml;
  EXPECT_NE(kml.find("<gx:MultiTrack>"), std::string::npos);
}

// The heights keep their values; what they are measured from is said
// where the format has a place for it, and KML draws them at their height
// unless told to clamp them to the ground.
TEST_F(Export, SaysWhatTheHeightsAreMeasuredFrom) {
  write_run(result_line(10, 52, 4, 40.5, 0, 0, 0) +
            result_line(10.0002778, 52.00001, 4.00001, 41.5, 0, 0, 0));
  struct row {
    std::vector<std::string> args;
    const char* gpkg_system;  // in the GeoPackage's coordinate system
    const char* member;       // the GeoJSON's member
    const char* description;  // the KML document's
    const char* mode;         // KML's altitude mode
  };
  const row rows[] = {
      {{},
       "ID[\"EPSG\",4979]",
       "\"height_reference\":\"ellipsoidal\"",
       "heights above the WGS 84 ellipsoid",
       "absolute"},
      {{"--heights", "ellipsoidal", "--clamp"},
       "ID[\"EPSG\",4979]",
       "\"height_reference\":\"ellipsoidal\"",
       "heights above the WGS 84 ellipsoid",
       "clampToGround"},
      {{"--heights=msl"},
       "EGM96 height",
       "\"height_reference\":\"msl\"",
       "heights above mean sea level",
       "absolute"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode + std::string(" ") + r.member);
    const bool clamp = std::string_view(r.mode) == "clampToGround";
    for (const char* format : {"geojson", "gpkg", "kml"}) {
      SCOPED_TRACE(format);
      if (clamp && std::string_view(format) != "kml") continue;
      std::vector<std::string> args = r.args;
      args.insert(args.end(), {"-f", format, "--date", "2026-06-12", "run"});
      if (std::string_view(format) == "kml") args.push_back("--points");
      run_result res = exporter(args);
      ASSERT_EQ(res.status, 0) << res.err;
      const std::string file = run + "/navblend." + format;
      auto all = read_back(file);
      ASSERT_GE(all.size(), 3u);
      for (const auto& f : all) {
        if (!f.geometry.starts_with("POINT")) continue;
        EXPECT_EQ(coordinates(f.geometry).size(), 3u);
      }
      std::vector<std::string> points;
      for (const auto& f : all)
        if (f.geometry.starts_with("POINT")) points.push_back(f.geometry);
      ASSERT_EQ(points.size(), 2u);
      EXPECT_NEAR(coordinates(points[1]).back(), 41.5, 1e-9) << points[1];
      if (std::string_view(format) == "gpkg") {
        run_result info =
            run_program("/bin/sh", {"-c", "exec ogrinfo -ro -so \"$0\" points", file}, ".", "");
        EXPECT_NE(info.out.find(r.gpkg_system), std::string::npos) << info.out;
      } else if (std::string_view(format) == "geojson") {
        EXPECT_NE(read_file(file).find(r.member), std::string::npos);
      } else {
        const std::string text = read_file(file);
        EXPECT_NE(text.find("<description>" + std::string(r.description) + "</description>"),
                  std::string::npos);
        // The track's mode, and each point's as GDAL reads it.
        EXPECT_NE(text.find("<gx:Track><altitudeMode>" + std::string(r.mode) + "</altitudeMode>"),
                  std::string::npos);
        auto placemarks = layer(all, "points");
        ASSERT_EQ(placemarks.size(), 2u);
        for (auto& p : placemarks) EXPECT_EQ(p.fields["altitudeMode"], r.mode);
      }
    }
  }
}

// Logs in GPS time or local time come out in UTC: the leap seconds GPS
// time was ahead on the run's day (15 in 2011, 17 in 2016, 18 since 2017),
// or the zone's offset; the day goes back or on with them.
TEST_F(Export, TakesTheTimesToUtc) {
  write_run(result_line(0.0005556, 52, 4, 40, 0, 0, 0) +
            result_line(23.9998611, 52, 4, 40, 0, 0, 0));
  struct row {
    std::vector<std::string> args;
    const char* first;  // the date and time of each record, as written
    const char* second;
  };
  const row rows[] = {
      {{"--date", "2026-06-12"}, "2026-06-12T00:00:02.000Z", "2026-06-12T23:59:59.500Z"},
      {{"--date", "2026-06-12", "--time-base", "utc"},
       "2026-06-12T00:00:02.000Z",
       "2026-06-12T23:59:59.500Z"},
      {{"--date", "2026-06-12", "--time-base", "gps"},
       "2026-06-11T23:59:44.000Z",
       "2026-06-12T23:59:41.500Z"},
      {{"--date", "2011-03-01", "--time-base=gps"},
       "2011-02-28T23:59:47.000Z",
       "2011-03-01T23:59:44.500Z"},
      {{"--date", "2016-12-31", "--time-base", "gps"},
       "2016-12-30T23:59:45.000Z",
       "2016-12-31T23:59:42.500Z"},
      {{"--date", "2017-01-01", "--time-base", "gps"},
       "2016-12-31T23:59:44.000Z",
       "2017-01-01T23:59:41.500Z"},
      {{"--date", "1980-01-06", "--time-base", "gps"},
       "1980-01-06T00:00:02.000Z",
       "1980-01-06T23:59:59.500Z"},
      {{"--date", "2026-06-12", "--utc-offset", "+02:00"},
       "2026-06-11T22:00:02.000Z",
       "2026-06-12T21:59:59.500Z"},
      {{"--date", "2026-12-31", "--utc-offset=-05:30"},
       "2026-12-31T05:30:02.000Z",
       "2027-01-01T05:29:59.500Z"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    for (const char* format : {"csv", "gpx", "kml"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> args = r.args;
      args.insert(args.end(), {"-f", format, "run"});
      if (std::string_view(format) == "kml") args.push_back("--points");
      run_result res = exporter(args);
      ASSERT_EQ(res.status, 0) << res.err;
      auto all = read_back(run + "/navblend." + format);
      auto points = std::string_view(format) == "csv"
                        ? all
                        : layer(all, std::string_view(format) == "gpx" ? "track_points" : "points");
      ASSERT_EQ(points.size(), 2u);
      const char* field = std::string_view(format) == "kml" ? "timestamp" : "time";
      const char* want[] = {r.first, r.second};
      for (int k = 0; k < 2; ++k) {
        stamp got = parse_stamp(points[k].fields[field]);
        stamp expected = parse_stamp(want[k]);
        EXPECT_EQ(got.date, expected.date) << k;
        EXPECT_NEAR(got.seconds, expected.seconds, 1e-9) << k;
      }
      if (std::string_view(format) == "csv") {
        // The time of day in UTC too; the hours as the log has them.
        const auto text = lines_of(read_file(run + "/navblend.csv"));
        ASSERT_EQ(text.size(), 3u);
        EXPECT_TRUE(text[1].starts_with(std::string("0.0005556,") +
                                        std::string(r.first).substr(11, 8) + ".0002," + r.first +
                                        ","))
            << text[1];
      }
    }
  }
}

// A CSV opens in GDAL as points with typed fields and no open options: by
// its .csvt, or by a WKT column on request, which also carries plane
// coordinates with their origin put back. The differences are no places.
TEST_F(Export, OpensTheCsvAsPointsWithoutOptions) {
  write_run(
      result_line(10, 52, 4, 40.5, 1, 2, 3) + result_line(10.0002778, 12.5, 345.25, 41, 1, 2, 3),
      result_line(10, 1e-7, 0, 0.5, 0, 0, 0));
  struct row {
    std::vector<std::string> args;
    const char* out;
    const char* point;  // the second record's geometry, "": none
    const char* types;  // the .csvt
  };
  const row rows[] = {
      {{},
       "a.csv",
       "POINT Z (4 52 40.5)",
       "\"Real\",\"String\",\"CoordY\",\"CoordX\",\"CoordZ\",\"Real\",\"Real\",\"Real\"\n"},
      {{"--wkt"},
       "b.csv",
       "POINT Z (4 52 40.5)",
       "\"WKT\",\"Real\",\"String\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\"\n"},
      {{"-P", "--crs", "EPSG:32632"},
       "c.csv",
       "POINT Z (4 52 40.5)",
       "\"Real\",\"String\",\"CoordY\",\"CoordX\",\"CoordZ\",\"Real\",\"Real\",\"Real\"\n"},
      {{"-P", "--crs", "EPSG:32632", "--origin", "5761000,534000", "--wkt"},
       "d.csv",
       "POINT Z (534004 5761052 40.5)",
       "\"WKT\",\"Real\",\"String\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\"\n"},
      // Without the WKT the origin has no place: plain numbers.
      {{"-P", "--crs", "EPSG:32632", "--origin", "5761000,534000"},
       "e.csv",
       "",
       "\"Real\",\"String\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\"\n"},
      {{"-D"},
       "f.csv",
       "",
       "\"Real\",\"String\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\",\"Real\"\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.out);
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"-f", "csv", "-o", r.out, "run"});
    run_result res = exporter(args);
    ASSERT_EQ(res.status, 0) << res.err;
    const std::string base = std::string(r.out).substr(0, std::string(r.out).find('.'));
    EXPECT_EQ(read_file(work.file(base + ".csvt")), r.types);
    auto rows_read = read_back(work.file(r.out));
    ASSERT_FALSE(rows_read.empty());
    EXPECT_EQ(rows_read[0].geometry, r.point);
    EXPECT_EQ(rows_read[0].fields["time_h"], "10");
  }
  // A longitude past 180 is written in range, in the column and the point.
  auto second = read_back(work.file("b.csv"))[1];
  EXPECT_EQ(second.geometry, "POINT Z (-14.75 12.5 41)");
  EXPECT_EQ(second.fields["lon"], "-14.75");
}

// Each exported point carries the correction the merge applied to it, as
// navblend's report gives it for that record: the same numbers in every
// format (ogrinfo shows 15 digits, the text formats hold the report's own).
TEST_F(Export, CarriesTheCorrectionOfEachPoint) {
  copy_example(run);
  run_result merge = run_navblend(run, read_file(run + "/dialogue.txt"));
  ASSERT_EQ(merge.status, 0) << merge.err;
  run_result report = run_program(
      NAVBLEND_BIN, {"-C", run, "--report", "--format=points", "dialogue.txt"}, ".", "");
  ASSERT_EQ(report.status, 0) << report.err;
  auto want = lines_of(report.out);
  ASSERT_FALSE(want.empty());
  for (auto& l : want)
    if (l.ends_with('\r')) l.pop_back();
  ASSERT_EQ(want[0], "time_h,north_m,east_m,up_m,ch5,ch6,heading_deg");
  const char* names[] = {"corr_north_m", "corr_east_m", "corr_up_m",
                         "corr_ch5",     "corr_ch6",    "corr_heading_deg"};
  struct row {
    const char* format;
    const char* points;  // the layer of the points
    const char* prefix;  // before the field names
  };
  const row rows[] = {
      {"csv", "navblend", ""}, {"geojson", "navblend", ""}, {"gpx", "track_points", "ogr_"},
      {"kml", "points", ""},   {"gpkg", "points", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    std::vector<std::string> args = {"-f", r.format, "--date", "2026-06-12", "run"};
    if (std::string_view(r.format) == "kml") args.insert(args.begin(), "--points");
    run_result res = exporter(args);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    auto points = layer(read_back(run + "/navblend." + r.format), r.points);
    if (std::string_view(r.format) == "geojson" && !points.empty()) points.pop_back();
    ASSERT_EQ(points.size() + 1, want.size());
    int wrong = 0;
    std::string first;
    for (std::size_t k = 0; k < points.size(); ++k) {
      std::vector<std::string> cells;
      std::istringstream in(want[k + 1]);
      for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
      ASSERT_EQ(cells.size(), 7u) << want[k + 1];
      for (int i = 0; i < 6; ++i) {
        const std::string& got = points[k].fields[r.prefix + std::string(names[i])];
        const double w = std::stod(cells[i + 1]);
        if (!got.empty() && std::fabs(std::stod(got) - w) <= 1e-14 * std::max(1.0, std::fabs(w)))
          continue;
        if (wrong++ == 0) first = std::to_string(k + 1) + " " + names[i] + ": " + got;
      }
    }
    EXPECT_EQ(wrong, 0) << first;
  }
  // The text formats hold the report's numbers as it writes them.
  const auto csv = lines_of(read_file(run + "/navblend.csv"));
  ASSERT_EQ(csv.size(), want.size());
  for (std::size_t k = 1; k < csv.size(); ++k) {
    const std::string tail = want[k].substr(want[k].find(','));
    ASSERT_TRUE(csv[k].ends_with(tail)) << k << ": " << csv[k] << " / " << tail;
  }
  // -D has no correction: the differences are not records of navblend.coo.
  run_result dif = exporter({"-D", "-f", "csv", "run"});
  ASSERT_EQ(dif.status, 0) << dif.err;
  EXPECT_EQ(read_file(run + "/navblend-dif.csv").find("corr_"), std::string::npos);
  // Without the dialogue there is no report: the fields are left out, and
  // so they are when navblend cannot report the run, which is said.
  fs::rename(run + "/dialogue.txt", run + "/made-with-options.txt");
  run_result none = exporter({"-f", "csv", "run"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(read_file(run + "/navblend.csv").find("corr_"), std::string::npos);
  write_file(run + "/dialogue.txt", "egi.txt\nno-such-oxts.txt\n0 0 T 10\n");
  run_result failed = exporter({"-f", "csv", "run"});
  ASSERT_EQ(failed.status, 0) << failed.err;
  EXPECT_TRUE(failed.err.starts_with(
      "navblend-export: the correction is left out: navblend gives no report of the run: "))
      << failed.err;
  EXPECT_EQ(read_file(run + "/navblend.csv").find("corr_"), std::string::npos);
}

// The README's commands of the example, as written, in a fresh clone: the
// source tree with its build, no navblend installed. Taken from the page
// itself, so that a command changed there is the command tested.
TEST_F(Export, ReadmeCommandsRunAsWritten) {
  if (!on_path("gnuplot")) {
    const char* why = "gnuplot is not installed (Debian: apt-get install gnuplot-nox)";
    if (in_ci()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const std::string clone = work.file("clone");
  for (const char* d : {"tools", "build"}) fs::create_directories(clone + "/" + d);
  fs::copy_file(source_dir + "/CMakeLists.txt", clone + "/CMakeLists.txt");
  for (const char* tool : {"navblend-plot", "navblend-export", "navblend-batch"})
    fs::copy_file(source_dir + "/tools/" + tool, clone + "/tools/" + tool);
  fs::create_symlink(NAVBLEND_BIN, clone + "/build/navblend");
  copy_example(clone + "/examples");

  // The lines of the shell blocks above the first section and in the one
  // on maps, the merge of the example first.
  std::vector<std::string> commands = {"(cd examples && ../build/navblend < dialogue.txt)"};
  std::string section = "top";
  bool in_block = false;
  for (const auto& l : lines_of(read_file(source_dir + "/README.md"))) {
    if (l.starts_with("## ")) section = l;
    if (l.starts_with("```")) in_block = l == "```sh";
    if (!in_block || !l.starts_with("tools/")) continue;
    if (section != "top" && section != "## Maps and GIS") continue;
    commands.push_back(l.substr(0, l.find("  #")));
  }
  ASSERT_GE(commands.size(), 7u) << "the plot and five exports";
  for (const auto& c : commands) {
    SCOPED_TRACE(c);
    run_result res = run_program("/bin/sh", {"-c", "PATH=/usr/bin:/bin; " + c}, clone, "");
    EXPECT_EQ(res.status, 0) << res.err;
  }
  for (const char* made : {"navblend.coo", "navblend.png", "navblend.geojson", "navblend.csv",
                           "navblend.gpx", "navblend.kml", "navblend.gpkg"}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(file_exists(clone + "/examples/" + made));
  }
}

TEST_F(Export, RefusesBadOptions) {
  write_run(result_line(10, 52, 4, 40, 1, 2, 3));
  struct row {
    std::vector<std::string> args;
    int status;
    const char* err;  // the first line on standard error
  };
  const row rows[] = {
      {{"-f", "shp", "run"}, 2, "unknown format 'shp': csv, geojson, gpx, kml or gpkg"},
      {{"-o", "out.txt", "run"},
       2,
       "cannot tell the format from the name out.txt: give -f FORMAT (csv, geojson, gpx, kml, "
       "gpkg)"},
      {{"-f", "csv", "--date", "2026-13-01", "run"},
       2,
       "--date wants a day as YYYY-MM-DD, not '2026-13-01'"},
      {{"-f", "csv", "--date", "2026-02-29", "run"},
       2,
       "--date wants a day as YYYY-MM-DD, not '2026-02-29'"},
      {{"-f", "csv", "--date=26-6-12", "run"},
       2,
       "--date wants a day as YYYY-MM-DD, not '26-6-12'"},
      {{"-f", "csv", "-P", "run"},
       2,
       "-P needs the coordinate system of the plane coordinates: give --crs EPSG:CODE"},
      {{"-f", "csv", "-P", "--crs", "UTM32", "run"},
       2,
       "--crs wants an EPSG code such as EPSG:32632, not 'UTM32'"},
      {{"-f", "gpkg", "-P", "--crs", "EPSG:999999", "run"},
       2,
       "--crs EPSG:999999 is not a coordinate system that GDAL knows"},
      {{"-f", "csv", "--crs", "EPSG:32632", "run"},
       2,
       "--crs is for plane coordinates: give -P too"},
      {{"-f", "csv", "--origin", "1,2", "run"},
       2,
       "--origin is for plane coordinates: give -P too"},
      {{"-f", "csv", "-P", "--crs", "32632", "--origin", "1", "run"},
       2,
       "--origin wants NORTH,EAST as two numbers, not '1'"},
      {{"-f", "csv", "-q", "run"}, 2, "unknown option -q"},
      {{"-f", "csv", "--time-base", "tai", "run"}, 2, "--time-base wants utc or gps, not 'tai'"},
      {{"-f", "csv", "--time-base", "gps", "run"},
       2,
       "--time-base gps needs --date: the leap seconds depend on the day"},
      {{"-f", "csv", "--time-base", "gps", "--date", "1980-01-05", "run"},
       2,
       "--time-base gps: GPS time starts on 1980-01-06, not on 1980-01-05"},
      {{"-f", "csv", "--utc-offset", "2", "run"},
       2,
       "--utc-offset wants +HH:MM or -HH:MM up to 14 hours, not '2'"},
      {{"-f", "csv", "--utc-offset", "+15:00", "run"},
       2,
       "--utc-offset wants +HH:MM or -HH:MM up to 14 hours, not '+15:00'"},
      {{"-f", "csv", "--heights", "geoid", "run"},
       2,
       "--heights wants ellipsoidal or msl, not 'geoid'"},
      {{"-f", "csv", "--clamp", "run"}, 2, "--clamp is for KML: give -f kml"},
      {{"-f", "gpx", "--points", "run"}, 2, "--points is for KML: give -f kml"},
      {{"--wkt", "run"}, 2, "--wkt is for CSV: give -f csv"},
      {{"-f", "csv", "run", "other"}, 2, "one run folder only"},
      {{"-f", "csv", "-C", "run", "other"}, 2, "one run folder only"},
      {{"-f", "csv", "-o"}, 2, "-o needs a value"},
      {{"-f", "csv", "missing"}, 1, "missing is not a directory"},
      {{"-f", "csv", "-D", "run"}, 1, "no navblend.dif in run: run navblend there first"},
      {{"-f", "csv", "."}, 1, "no navblend.coo in .: run navblend there first"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.err);
    run_result res = exporter(r.args);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(lines_of(res.err).at(0), "navblend-export: " + std::string(r.err)) << res.err;
    if (r.status == 2) {
      EXPECT_EQ(lines_of(res.err).at(1), "Try 'navblend-export --help'.");
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), 1);

  run_result help = exporter({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: navblend-export ")) << help.out;
}

}  // namespace
}  // namespace nb::test
