/*
 * Turns SVG path data into a toolkit path in two stages: a tokenizer splits the text into commands
 * and numbers, then parseSvgPath() replays them while tracking the current point, the subpath
 * start and the last control point. Arcs become cubic curves on the way. Malformed data ends the
 * work early and keeps what came before it. SvgPathCache shares parsed paths between threads under
 * a mutex, and the fit functions scale a path into a rectangle.
 */
#include "app/core/svg_path.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace kestrune {

namespace {

bool isSeparator(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number at `i`; false (and `i` unchanged) when none starts there.
bool readNumber(std::string_view s, size_t& i, double& out) {
  // Scans ahead on j, so that i moves only on success. A second point ends the number: "1.5.5"
  // reads as 1.5 and then .5.
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  size_t digits = 0;
  while (j < s.size() && isDigit(s[j])) ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && isDigit(s[j])) ++j, ++digits;
  }
  if (digits == 0) return false;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    // The exponent counts only when a digit follows; otherwise the "e" is left for the tokenizer.
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && isDigit(s[k])) {
      while (k < s.size() && isDigit(s[k])) ++k;
      j = k;
    }
  }
  const std::string text(s.substr(i, j - i));
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod follows the C locale, so under a decimal comma it stops at the point and the number is
  // refused rather than cut short. Overflow such as 1e999 is refused too.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  out = value;
  i = j;
  return true;
}

}  // namespace

// Stops at the first character it cannot read and returns the tokens up to there, without
// reporting an error.
std::vector<SvgPathToken> tokenizeSvgPath(std::string_view s) {
  std::vector<SvgPathToken> tokens;
  char latest = 0;
  size_t count = 0;  // numbers since the latest command
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (isSeparator(c)) {
      ++i;
      continue;
    }
    if (isLetter(c)) {
      tokens.push_back({c, 0});
      latest = c;
      count = 0;
      ++i;
      continue;
    }
    // An arc takes seven numbers with its flags at positions 3 and 4, and the modulo covers
    // repeated arcs after one letter. In "a1 1 0 0110 5" the flags are 0 and 1, followed by 10 and
    // 5.
    if ((latest == 'A' || latest == 'a') && (count % 7 == 3 || count % 7 == 4)) {
      // Arc flags are single characters and need no separator.
      if (c != '0' && c != '1') break;
      tokens.push_back({0, c == '1' ? 1.0 : 0.0});
      ++count;
      ++i;
      continue;
    }
    double value = 0;
    if (!readNumber(s, i, value)) break;
    tokens.push_back({0, value});
    ++count;
  }
  return tokens;
}

namespace {

struct Vec {
  double x = 0, y = 0;
};

// Signed angle from u to v, between -pi and pi, with the sign of the cross product; 0 if either
// vector has no length.
double angleBetween(Vec u, Vec v) {
  const double len = std::hypot(u.x, u.y) * std::hypot(v.x, v.y);
  if (len == 0) return 0;
  double c = (u.x * v.x + u.y * v.y) / len;
  // Rounding can push the quotient just past 1, where acos gives NaN.
  c = std::max(-1.0, std::min(1.0, c));
  const double a = std::acos(c);
  return (u.x * v.y - u.y * v.x) < 0 ? -a : a;
}

// Finds the ellipse's centre from the two end points, then draws the arc as cubics of at most a
// quarter turn each.
void arcToCubics(toolkit::Path& path, Vec p1, Vec p2, double rx, double ry, double rotation,
                 bool largeArc, bool sweep) {
  if (rx == 0 || ry == 0 || (p1.x == p2.x && p1.y == p2.y)) {
    path.lineTo(p2.x, p2.y);
    return;
  }
  rx = std::abs(rx);
  ry = std::abs(ry);
  const double phi = rotation * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx2 = (p1.x - p2.x) / 2, dy2 = (p1.y - p2.y) / 2;
  // Half the chord in the ellipse's own axes: the midpoint is the origin and the rotation is
  // undone.
  const double x1p = cosPhi * dx2 + sinPhi * dy2;
  const double y1p = -sinPhi * dx2 + cosPhi * dy2;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // The radii are too small to reach both ends, so they grow until they just do. From (0,0) to
  // (10,0) with radii of 1, lambda is 25 and both radii become 5.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  double n = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
  // Enlarged radii put n at zero, and rounding may take it below, where the root would be NaN.
  if (n < 0) n = 0;
  const double d = rx2 * y1p * y1p + ry2 * x1p * x1p;
  const double k = d == 0 ? 0 : std::sqrt(n / d);
  // Two centres fit the same ends and radii; the two flags together choose one.
  const double sign = largeArc == sweep ? -1.0 : 1.0;
  const double cxp = sign * k * rx * y1p / ry;
  const double cyp = sign * k * (-ry * x1p / rx);
  const double cx = cosPhi * cxp - sinPhi * cyp + (p1.x + p2.x) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (p1.y + p2.y) / 2;
  const Vec start{(x1p - cxp) / rx, (y1p - cyp) / ry};
  const Vec end{(-x1p - cxp) / rx, (-y1p - cyp) / ry};
  const double theta1 = angleBetween({1, 0}, start);
  double delta = angleBetween(start, end);
  // angleBetween() gives the shorter way round, so a full turn is added when its sign disagrees
  // with sweep: -90 degrees with sweep set becomes 270.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // 200 degrees gives 3 segments. The minimum of 1 keeps the division below valid when delta is 0.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2))));
  const double step = delta / segments;
  // Control point distance along the tangent, as a factor of the derivative; about 0.5523 for a
  // quarter turn.
  const double h = std::tan(step / 4) * 4 / 3;
  const auto point = [&](double t) {
    return Vec{cx + cosPhi * rx * std::cos(t) - sinPhi * ry * std::sin(t),
               cy + sinPhi * rx * std::cos(t) + cosPhi * ry * std::sin(t)};
  };
  const auto derivative = [&](double t) {
    return Vec{-cosPhi * rx * std::sin(t) - sinPhi * ry * std::cos(t),
               -sinPhi * rx * std::sin(t) + cosPhi * ry * std::cos(t)};
  };
  for (int i = 0; i < segments; ++i) {
    const double a = theta1 + i * step;
    const double b = a + step;
    const Vec ea = point(a), eb = point(b), da = derivative(a), db = derivative(b);
    path.cubicTo(ea.x + h * da.x, ea.y + h * da.y, eb.x - h * db.x, eb.y - h * db.y, eb.x, eb.y);
  }
}

// How many numbers one use of the command takes, or -1 for a letter that is no path command, at
// which the parser stops.
int numbersFor(char upper) {
  switch (upper) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

}  // namespace

toolkit::Path parseSvgPath(std::string_view data) {
  toolkit::Path path;
  path.setFillType(toolkit::PathFillType::evenOdd);
  const std::vector<SvgPathToken> tokens = tokenizeSvgPath(data);
  Vec cur, start;
  char previous = 0;
  std::optional<Vec> cubicControl, quadControl;
  size_t i = 0;
  while (i < tokens.size()) {
    char cmd;
    if (tokens[i].isCommand()) {
      cmd = tokens[i].command;
      ++i;
    } else {
      // Z takes no numbers, so repeating it here would never advance i and the loop would not end.
      if (previous == 'Z' || previous == 'z') break;
      // Further pairs after a move are lines: "M0 0 10 10" draws one. Numbers before any command
      // also count as L.
      cmd = previous == 'M' ? 'L' : previous == 'm' ? 'l' : previous == 0 ? 'L' : previous;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    const int need = numbersFor(upper);
    if (need < 0) break;
    if (i + need > tokens.size()) break;
    bool complete = true;
    // A command letter among the needed numbers makes this command incomplete; it is dropped along
    // with the rest of the data.
    for (int k = 0; k < need; ++k) complete = complete && !tokens[i + k].isCommand();
    if (!complete) break;
    double v[7];
    for (int k = 0; k < need; ++k) v[k] = tokens[i + k].number;
    i += need;
    const bool rel = cmd != upper;
    const Vec base = rel ? cur : Vec{0, 0};
    const auto at = [&](int k) { return Vec{base.x + v[k], base.y + v[k + 1]}; };
    // Empty again for each command, so a control point survives only into the very next one.
    std::optional<Vec> nextCubic, nextQuad;
    switch (upper) {
      case 'M':
        cur = at(0);
        start = cur;
        path.moveTo(cur.x, cur.y);
        break;
      case 'L':
        cur = at(0);
        path.lineTo(cur.x, cur.y);
        break;
      case 'H':
        cur = {base.x + v[0], cur.y};
        path.lineTo(cur.x, cur.y);
        break;
      case 'V':
        cur = {cur.x, (rel ? cur.y : 0) + v[0]};
        path.lineTo(cur.x, cur.y);
        break;
      case 'C': {
        const Vec c1 = at(0), c2 = at(2), end = at(4);
        path.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        nextCubic = c2;
        cur = end;
        break;
      }
      case 'S': {
        Vec c1 = cur;
        const bool follows = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
        // Mirrors the last control point in the current point: with (8,4) before (10,0), the new
        // one is (12,-4). Without a preceding C or S, the current point itself is used.
        if (follows && cubicControl) c1 = {2 * cur.x - cubicControl->x, 2 * cur.y - cubicControl->y};
        const Vec c2 = at(0), end = at(2);
        path.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        nextCubic = c2;
        cur = end;
        break;
      }
      case 'Q': {
        const Vec c = at(0), end = at(2);
        path.quadraticBezierTo(c.x, c.y, end.x, end.y);
        nextQuad = c;
        cur = end;
        break;
      }
      case 'T': {
        Vec c = cur;
        const bool follows = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
        if (follows && quadControl) c = {2 * cur.x - quadControl->x, 2 * cur.y - quadControl->y};
        const Vec end = at(0);
        path.quadraticBezierTo(c.x, c.y, end.x, end.y);
        // The mirrored point is kept, so a run of T commands goes on reflecting from it.
        nextQuad = c;
        cur = end;
        break;
      }
      case 'A': {
        // Only the end point is relative; radii, rotation and flags are used as given.
        const Vec end = at(5);
        arcToCubics(path, cur, end, v[0], v[1], v[2], v[3] != 0, v[4] != 0);
        cur = end;
        break;
      }
      case 'Z':
        path.close();
        // A relative command after Z starts from the beginning of the closed subpath.
        cur = start;
        break;
    }
    cubicControl = nextCubic;
    quadControl = nextQuad;
    previous = cmd;
  }
  return path;
}

namespace {
struct CacheState {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const toolkit::Path>> entries;
};
CacheState& cache() {
  static CacheState c;
  return c;
}
}  // namespace

std::shared_ptr<const toolkit::Path> SvgPathCache::parse(const std::string& data) {
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.entries.find(data); it != c.entries.end()) return it->second;
  }
  // Parsed without the lock, so a long path does not block other threads. Two threads may parse
  // the same text; the second lookup then returns the entry stored first, and both share one
  // object.
  auto parsed = std::make_shared<const toolkit::Path>(parseSvgPath(data));
  std::lock_guard lock(c.mutex);
  if (auto it = c.entries.find(data); it != c.entries.end()) return it->second;
  // A full cache is emptied as a whole. Paths already handed out live on through their shared
  // pointers.
  if (c.entries.size() >= kCapacity) c.entries.clear();
  c.entries.emplace(data, parsed);
  return parsed;
}

void SvgPathCache::clear() {
  std::lock_guard lock(cache().mutex);
  cache().entries.clear();
}

size_t SvgPathCache::size() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.size();
}

// Uniform scale that fits the view box inside the target, centred on the axis with room left. A 10
// by 10 box in a 40 by 20 target at the origin gives scale 2, tx 10 and ty 0.
std::optional<toolkit::Matrix4> svgFitTransform(toolkit::Size viewBox, const toolkit::Rect& target) {
  const double w = viewBox.width, h = viewBox.height;
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const double s = std::min(target.width() / w, target.height() / h);
  const double tx = target.left + (target.width() - w * s) / 2;
  const double ty = target.top + (target.height() - h * s) / 2;
  return toolkit::Matrix4::fromColumnMajor({s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1});
}

toolkit::Path fitSvgPath(const toolkit::Path& path, toolkit::Size viewBox, const toolkit::Rect& target) {
  const auto matrix = svgFitTransform(viewBox, target);
  // With no usable view box the path comes back unscaled.
  if (!matrix) return path;
  return path.transform(*matrix);
}

}  // namespace kestrune
