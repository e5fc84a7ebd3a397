// bench/make_journey.cc: writes a realistic journey for timing whole merges:
// an OXTS log and an EGI log of one drive at 100 Hz, and the dialogue.
//
//   make_journey [records [seed [dir [precision]]]]
//
// records OXTS records (default 250000, the full capacity); the EGI log
// starts half a step before the OXTS log and ends half a step after it, so
// records - 1 of its records lie inside the OXTS span, with its first record
// before the span and its last after it. The same records and seed always
// give the same bytes on one machine. precision "short" (the default) writes
// at most nine decimals a value; "logger" writes as a GNSS/INS logger's
// export does: latitude and longitude with 11 to 13 decimals, trailing zeros
// dropped, so that the widths vary from record to record, and the time with
// ten.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 100.0;              // records per second, both logs
constexpr double start_hours = 12.3456789;  // time of day of the first OXTS record
constexpr double metres_per_degree = 111320.0;

/// A small deterministic generator (splitmix64): the library's
/// distributions may differ between implementations, this does not.
class noise {
 public:
  explicit noise(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [-1, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }
  /// Roughly normal with standard deviation s (a sum of four uniforms).
  double gauss(double s) {
    return s * (uniform() + uniform() + uniform() + uniform()) * 0.8660254037844386;
  }

 private:
  std::uint64_t state_;
};

/// The vehicle's true state at one instant.
struct state {
  double t;        // seconds since the first OXTS record
  double lat;      // degrees
  double lon;      // degrees
  double alt;      // metres
  double roll;     // degrees
  double pitch;    // degrees
  double heading;  // degrees, 0 to 360
};

/// A drive on country roads: speed swells and fades, the turn rate wanders
/// (so the heading crosses north and south again and again), the road
/// climbs and falls.
class drive {
 public:
  drive(std::uint64_t seed, double lat, double lon) : rng_(seed) {
    s_ = {0.0, lat, lon, 95.0, 0.0, 0.0, 170.0};
  }
  const state& now() const { return s_; }
  void step(double dt) {
    s_.t += dt;
    turn_ = 0.998 * turn_ + rng_.gauss(0.2);
    if (turn_ > 12) turn_ = 12;
    if (turn_ < -12) turn_ = -12;
    const double speed = 17.0 + 7.0 * std::sin(2 * pi * s_.t / 310.0);
    s_.heading = std::fmod(s_.heading + turn_ * dt + 360.0, 360.0);
    const double h = s_.heading * pi / 180;
    s_.lat += speed * std::cos(h) * dt / metres_per_degree;
    s_.lon += speed * std::sin(h) * dt / (metres_per_degree * std::cos(s_.lat * pi / 180));
    const double slope = 0.04 * std::sin(2 * pi * s_.t / 730.0);
    s_.alt += speed * slope * dt;
    s_.pitch = std::atan(slope) * 180 / pi + rng_.gauss(0.05);
    // A car leans about half a degree per m/s^2 of sideways acceleration.
    s_.roll = 0.5 * speed * turn_ * pi / 180 + rng_.gauss(0.08);
  }

 private:
  noise rng_;
  state s_;
  double turn_ = 0;  // degrees per second
};

/// Appends v with exactly d decimals, as a logger prints it; trimmed: with
/// its trailing zeros (and a point left alone) dropped, as exports print.
void put(std::string& line, double v, int d, bool trimmed = false) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
  if (r.ec != std::errc{}) std::abort();
  char* end = r.ptr;
  if (trimmed && std::find(buf, end, '.') != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  if (!line.empty()) line += ' ';
  line.append(buf, end);
}

/// How many decimals each column gets.
struct precision {
  int time, position, other;  // hours; latitude and longitude; the rest (OXTS)
  bool logger;                // 11 to 13 decimals on positions, trimmed
};
constexpr precision short_digits{9, 9, 3, false};
constexpr precision logger_digits{10, 13, 3, true};

/// A position's decimals: fixed, or for a logger 11 to 13, trimmed.
void put_position(std::string& line, double v, const precision& p, noise& rng) {
  if (!p.logger) return put(line, v, p.position);
  put(line, v, 11 + static_cast<int>(rng.next() % 3), true);
}

/// One output file written in large pieces.
class text_file {
 public:
  explicit text_file(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (f_ == nullptr) {
      std::perror(path.c_str());
      std::exit(2);
    }
  }
  ~text_file() {
    flush();
    if (std::fclose(f_) != 0) std::exit(2);
  }
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;
  void line(const std::string& text) {
    buf_ += text;
    buf_ += "\r\n";
    if (buf_.size() > (1 << 20)) flush();
  }

 private:
  void flush() {
    if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) std::exit(2);
    buf_.clear();
  }
  std::FILE* f_;
  std::string buf_;
};

/// The EGI solution's slow errors: a position and height drift and a
/// heading offset, each a bounded random walk.
struct egi_errors {
  double north = 0.4, east = -0.3, up = 0.6, heading = 0.25;  // metres, degrees
  void step(noise& rng) {
    north = 0.9999 * north + rng.gauss(0.004);
    east = 0.9999 * east + rng.gauss(0.004);
    up = 0.9999 * up + rng.gauss(0.006);
    heading = 0.9999 * heading + rng.gauss(0.002);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 250000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::string dir = argc > 3 ? argv[3] : ".";
  const std::string kind = argc > 4 ? argv[4] : "short";
  if (records < 2) {
    std::fputs("make_journey: at least 2 records\n", stderr);
    return 2;
  }
  if (kind != "short" && kind != "logger") {
    std::fputs("make_journey: the precision is short or logger\n", stderr);
    return 2;
  }
  const precision& digits = kind == "logger" ? logger_digits : short_digits;
  text_file oxts(dir + "/oxts.txt");
  text_file egi(dir + "/egi.txt");
  // The logger's drive is elsewhere: its positions have two integer digits
  // each, as most of the world's have at most three.
  drive truth =
      digits.logger ? drive(seed, 48.1371999, 11.5755998) : drive(seed, 51.4712345, -1.2345678);
  noise rng(seed ^ 0x5DEECE66DULL);
  egi_errors err;
  const double half = 0.5 / rate;
  std::string line;
  // Every half step the drive moves on; OXTS records fall on whole steps,
  // EGI records half a step earlier, and one more EGI record closes the log.
  // The drive starts half a step before the first OXTS record.
  for (long k = 0; k <= 2 * records; ++k) {
    const state& s = truth.now();
    const double hours = start_hours + (s.t - half) / 3600;
    if (k % 2 == 1) {
      line.clear();
      put(line, hours, digits.time);
      put_position(line, s.lat + rng.gauss(2e-8), digits, rng);
      put_position(line, s.lon + rng.gauss(3e-8), digits, rng);
      put(line, s.alt + rng.gauss(0.004), digits.other, digits.logger);
      put(line, s.roll + rng.gauss(0.01), digits.other, digits.logger);
      put(line, s.pitch + rng.gauss(0.01), digits.other, digits.logger);
      put(line, s.heading, digits.other, digits.logger);
      oxts.line(line);
    } else {
      err.step(rng);
      const double lat = s.lat + (err.north + rng.gauss(0.05)) / metres_per_degree;
      const double lon =
          s.lon + (err.east + rng.gauss(0.05)) / (metres_per_degree * std::cos(s.lat * pi / 180));
      const double alt = s.alt + err.up + rng.gauss(0.08);
      const double heading = std::fmod(s.heading + err.heading + rng.gauss(0.02) + 360.0, 360.0);
      line.clear();
      put(line, hours, digits.logger ? digits.time : 7);
      put_position(line, lat, digits, rng);
      put_position(line, lon, digits, rng);
      put(line, alt, 3, digits.logger);
      put(line, s.roll + rng.gauss(0.02), 4, digits.logger);
      put(line, s.pitch + rng.gauss(0.02), 4, digits.logger);
      put(line, heading, 4, digits.logger);
      put(line, alt - 47.312, 3, digits.logger);  // the same height over the other datum
      egi.line(line);
    }
    truth.step(half);
  }
  text_file dialogue(dir + "/dialogue.txt");
  dialogue.line("egi.txt");
  dialogue.line("oxts.txt");
  // altsel false (the 8th EGI value is the altitude), tau 100 records.
  dialogue.line("0.0 0.0 F 100.0");
  return 0;
}
