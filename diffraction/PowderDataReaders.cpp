// Readers of the nine powder-data text formats (see PowderDataReaders.h).
//
// The whole file is read into memory first (its size is capped where it is
// opened), then a cursor walks it: that gives every message its line, and a
// malformed file is refused before anything reaches a pattern.
#include "diffraction/PowderDataReaders.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <istream>
#include <locale>
#include <sstream>
#include <string_view>

#include "core/InputFile.h"
#include "core/VarnexException.h"

namespace Varnex {

const PowderDataFormat kPowderDataFormats[9] = {
    PowderDataFormat::Fullprof,         PowderDataFormat::PSI_DMC,
    PowderDataFormat::ILL_D1AD2B,       PowderDataFormat::Xdd,
    PowderDataFormat::SietronicsCPI,    PowderDataFormat::TwoThetaObsSigma,
    PowderDataFormat::TwoThetaObs,      PowderDataFormat::MultiDetectorLLBG42,
    PowderDataFormat::Fullprof4};

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// The user's message writes the count with %d.
constexpr long kMaxNbPoint = INT_MAX;
// A header line "of any length" has no limit.
constexpr std::size_t kAnyLength = std::string::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of the number at the start of s: an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent when
// digits follow it. 0 when s does not start with a number.
std::size_t NumberLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t nbDigit = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++nbDigit;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++nbDigit;
  }
  if (nbDigit == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The number s (as NumberLength accepted it) in single precision; false when
// it lies beyond it. Numbers too small for it read as 0.
bool ToFloat(std::string_view s, float& v) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b < e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc() && r.ptr == e) return true;
  if (r.ec != std::errc::result_out_of_range) return false;
  double d = 0;
  const auto rd = std::from_chars(b, e, d);
  if (rd.ec == std::errc() && rd.ptr == e) {
    if (!(std::fabs(d) <= FLT_MAX)) return false;
    v = static_cast<float>(d);
    return true;
  }
  // Beyond double precision: an underflow when the exponent is negative.
  const std::size_t x = s.find_first_of("eE");
  if (x == std::string_view::npos || x + 1 >= s.size() || s[x + 1] != '-') return false;
  v = s[0] == '-' ? -0.f : 0.f;
  return true;
}

std::string Text(double x) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << x;
  return s.str();
}

// A piece of the input for a message: quoted, at most 24 characters, with
// anything unprintable shown as '?'.
std::string Quote(std::string_view s) {
  std::string q = "\"";
  for (std::size_t i = 0; i < s.size() && i < 24; ++i)
    q += (s[i] >= 32 && s[i] < 127) ? s[i] : '?';
  if (s.size() > 24) q += "...";
  return q + "\"";
}

// A fixed-width field, cut from the line at [start, start + width) (or to
// the line's end): blanks around the number are ignored, a blank field
// reads 0. False when the field holds anything but one number in single
// precision.
bool FixedField(const std::string& line, std::size_t start, std::size_t width, float& v) {
  std::string_view f(line);
  f = f.substr(std::min(start, f.size()), width);
  while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
  if (f.empty()) {
    v = 0.f;
    return true;
  }
  return NumberLength(f) == f.size() && ToFloat(f, v);
}

class Cursor {
 public:
  enum Got { kNumber, kEnd, kNotNumber };

  Cursor(const char* operation, const std::string& source, std::string text)
      : mOperation(operation), mSource(source), mText(std::move(text)) {}

  const std::string& Content() const { return mText; }
  const char* Operation() const { return mOperation; }
  const std::string& Source() const { return mSource; }
  long LineAt(std::size_t pos) const {
    return 1 + static_cast<long>(std::count(mText.begin(), mText.begin() + static_cast<long>(pos), '\n'));
  }

  std::size_t Pos() const { return mPos; }

  [[noreturn]] void Fail(std::size_t pos, const std::string& what) const {
    // At the end, name the last line of the input rather than the empty one after it.
    if (pos >= mText.size() && !mText.empty()) pos = mText.size() - 1;
    RefuseDataLine(mOperation, mSource, LineAt(pos), what);
  }

  void SkipSpace() {
    while (mPos < mText.size() && IsSpace(mText[mPos])) ++mPos;
  }

  // The next white-space separated word, empty at the end.
  std::string Word() {
    SkipSpace();
    const std::size_t b = mPos;
    while (mPos < mText.size() && !IsSpace(mText[mPos])) ++mPos;
    return mText.substr(b, mPos - b);
  }

  // The word at the cursor, quoted, for a message (the cursor stays).
  std::string QuotedWord() const {
    std::size_t e = mPos;
    while (e < mText.size() && !IsSpace(mText[e])) ++e;
    return Quote(std::string_view(mText).substr(mPos, e - mPos));
  }

  Got Float(float& v) {
    SkipSpace();
    if (mPos >= mText.size()) return kEnd;
    const std::string_view rest = std::string_view(mText).substr(mPos);
    const std::size_t n = NumberLength(rest);
    if (n == 0) return kNotNumber;
    if (!ToFloat(rest.substr(0, n), v))
      Fail(mPos, "the number " + Quote(rest.substr(0, n)) + " is beyond single precision");
    mPos += n;
    return kNumber;
  }

  Got Integer(long& v) {
    SkipSpace();
    if (mPos >= mText.size()) return kEnd;
    std::size_t i = mPos;
    if (mText[i] == '+' || mText[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < mText.size() && IsDigit(mText[i])) ++i;
    if (i == digits) return kNotNumber;
    const char* b = mText.data() + mPos + (mText[mPos] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, mText.data() + i, v);
    if (r.ec != std::errc())
      Fail(mPos, "the integer " + Quote(std::string_view(mText).substr(mPos, i - mPos)) + " is too large");
    mPos = i;
    return kNumber;
  }

  // The rest of the current line (without its line break and a final
  // carriage return); false when the cursor is at the end of the input.
  bool Line(std::string& line) {
    if (mPos >= mText.size()) return false;
    std::size_t e = mText.find('\n', mPos);
    const std::size_t next = e == std::string::npos ? mText.size() : e + 1;
    if (e == std::string::npos) e = mText.size();
    if (e > mPos && mText[e - 1] == '\r') --e;
    line.assign(mText, mPos, e - mPos);
    mPos = next;
    return true;
  }

  // Skips the rest of the current line, which may hold at most maxLength
  // characters. The end of the input ends it too.
  void SkipRest(std::size_t maxLength) {
    const std::size_t at = mPos;
    std::string rest;
    Line(rest);
    if (maxLength != kAnyLength && rest.size() > maxLength)
      Fail(at, "the header line has " + std::to_string(rest.size()) + " characters after its numbers, more than " +
                   std::to_string(maxLength));
  }

  // Skips nb whole header lines of at most maxLength characters each.
  void SkipLines(long nb, std::size_t maxLength) {
    std::string line;
    for (long k = 0; k < nb; ++k) {
      const std::size_t at = mPos;
      if (!Line(line))
        Fail(at, "the file ends within the " + std::to_string(nb) + " header line" + (nb > 1 ? "s" : "") +
                     " to skip");
      if (maxLength != kAnyLength && line.size() > maxLength)
        Fail(at, "the header line has " + std::to_string(line.size()) + " characters, more than " +
                     std::to_string(maxLength));
    }
  }

  // One header number; its absence is malformed.
  float HeaderNumber(const char* what) {
    float v = 0.f;
    switch (Float(v)) {
      case kNumber: break;
      case kEnd: Fail(mPos, std::string("the file ends before the ") + what);
      case kNotNumber: Fail(mPos, QuotedWord() + " is not a number (the " + what + ")");
    }
    return v;
  }

  // n numbers appended to out, which starts empty.
  void Values(long n, std::vector<float>& out, const char* what) {
    Reserve(out, n);
    for (long k = 0; k < n; ++k) {
      float v = 0.f;
      switch (Float(v)) {
        case kNumber: break;
        case kEnd:
          Fail(mPos, "the file ends after " + std::to_string(k) + " of the " + std::to_string(n) + " " + what);
        case kNotNumber:
          Fail(mPos, QuotedWord() + " is not a number; " + std::to_string(k) + " of the " + std::to_string(n) +
                         " " + what + " were read");
      }
      out.push_back(v);
    }
  }

  // Room for n values, within what the input can hold.
  void Reserve(std::vector<float>& v, long n) const {
    v.reserve(static_cast<std::size_t>(std::min<long>(n, static_cast<long>(mText.size() / 2 + 1))));
  }

 private:
  const char* mOperation;
  const std::string& mSource;
  std::string mText;
  std::size_t mPos = 0;
};

// How each format turns (first, step, last) into a count: the formulas of
// the formats differ and each keeps its own.
enum class CountRule {
  kPlus1001,   // trunc((last - first) / step + 1.001)
  kPsiDmc,     // trunc((last - first + 0.001) / step) + 1
  kRounded,    // round((last - first) / step) + 1
  kPlus10001,  // trunc((last - first) / step + 1.0001)
};

long GridCount(const Cursor& c, std::size_t at, float first, float step, float last, CountRule rule) {
  if (!(step > 0.f)) c.Fail(at, "the step " + Text(step) + " is not positive");
  if (last < first)
    c.Fail(at, "the last 2theta " + Text(last) + " lies below the first " + Text(first));
  const long double span = static_cast<long double>(last) - static_cast<long double>(first);
  long double n = 0;
  switch (rule) {
    case CountRule::kPlus1001: n = std::trunc(span / step + 1.001L); break;
    case CountRule::kPsiDmc: n = std::trunc((span + 0.001L) / step) + 1; break;
    case CountRule::kRounded: n = std::round(span / step) + 1; break;
    case CountRule::kPlus10001: n = std::trunc(span / step + 1.0001L); break;
  }
  if (!(n <= kMaxNbPoint))
    c.Fail(at, "the header's grid (" + Text(first) + ", step " + Text(step) + ", to " + Text(last) +
                   ") has more than " + std::to_string(kMaxNbPoint) + " points");
  return static_cast<long>(n);
}

[[noreturn]] void TooFewPoints(const Cursor& c, std::size_t at, long nbPoint) {
  c.Fail(at, std::to_string(nbPoint) + " point" + (nbPoint == 1 ? "" : "s") + ": a pattern needs at least two");
}

// The grid in radians, as the pattern stores it.
PowderData Grid(const Cursor& c, std::size_t at, double firstDeg, double stepDeg, long nbPoint) {
  if (nbPoint < 2) TooFewPoints(c, at, nbPoint);
  if (!(stepDeg > 0)) c.Fail(at, "the step " + Text(stepDeg) + " is not positive");
  PowderData d;
  d.twoThetaMin = static_cast<float>(firstDeg * kDegToRad);
  d.twoThetaStep = static_cast<float>(stepDeg * kDegToRad);
  if (!(d.twoThetaStep > 0.f)) c.Fail(at, "the step " + Text(stepDeg) + " is too small");
  d.nbPoint = nbPoint;
  return d;
}

// Header: first, step, last; the rest of that line (at most restLength).
PowderData FirstStepLastGrid(Cursor& c, std::size_t restLength, CountRule rule) {
  const std::size_t at = (c.SkipSpace(), c.Pos());
  const float first = c.HeaderNumber("first 2theta");
  const float step = c.HeaderNumber("2theta step");
  const float last = c.HeaderNumber("last 2theta");
  c.SkipRest(restLength);
  return Grid(c, at, first, step, GridCount(c, at, first, step, last, rule));
}

PowderData ReadFullprof(Cursor& c) {
  PowderData d = FirstStepLastGrid(c, 99, CountRule::kPlus1001);
  c.Values(d.nbPoint, d.obs, "intensities");
  return d;
}

PowderData ReadPsiDmc(Cursor& c) {
  c.SkipLines(2, 189);
  PowderData d = FirstStepLastGrid(c, 99, CountRule::kPsiDmc);
  c.Values(d.nbPoint, d.obs, "intensities");
  c.Values(d.nbPoint, d.sigma, "sigmas");
  return d;
}

PowderData ReadIllD1aD2b(Cursor& c) {
  c.SkipLines(3, 189);
  const std::size_t at = (c.SkipSpace(), c.Pos());
  long n = 0;
  switch (c.Integer(n)) {
    case Cursor::kNumber: break;
    case Cursor::kEnd: c.Fail(at, "the file ends before the number of points");
    case Cursor::kNotNumber: c.Fail(at, c.QuotedWord() + " is not an integer (the number of points)");
  }
  if (n > kMaxNbPoint) c.Fail(at, "the header announces " + std::to_string(n) + " points, more than " +
                                      std::to_string(kMaxNbPoint));
  c.SkipRest(189);
  const std::size_t gridAt = (c.SkipSpace(), c.Pos());
  const float first = c.HeaderNumber("first 2theta");
  const float step = c.HeaderNumber("2theta step");
  PowderData d = Grid(c, n < 2 ? at : gridAt, first, step, n);
  c.Values(n, d.obs, "intensities");
  c.Values(n, d.sigma, "sigmas");
  return d;
}

PowderData ReadXdd(Cursor& c) {
  c.SkipLines(1, 99);
  const std::size_t at = (c.SkipSpace(), c.Pos());
  const float first = c.HeaderNumber("first 2theta");
  const float step = c.HeaderNumber("2theta step");
  const float last = c.HeaderNumber("last 2theta");
  for (int k = 0; k < 3; ++k) c.HeaderNumber("header value after the last 2theta");
  PowderData d = Grid(c, at, first, step, GridCount(c, at, first, step, last, CountRule::kRounded));
  c.Values(d.nbPoint, d.obs, "intensities");
  return d;
}

PowderData ReadSietronicsCpi(Cursor& c) {
  c.SkipLines(1, 99);
  const std::size_t at = (c.SkipSpace(), c.Pos());
  const float first = c.HeaderNumber("first 2theta");
  const float last = c.HeaderNumber("last 2theta");
  const float step = c.HeaderNumber("2theta step");
  for (;;) {
    const std::string word = c.Word();
    if (word.empty()) c.Fail(c.Pos(), "no SCANDATA keyword before the end of the file");
    if (word == "SCANDATA") break;
  }
  PowderData d = Grid(c, at, first, step, GridCount(c, at, first, step, last, CountRule::kRounded));
  c.Values(d.nbPoint, d.obs, "intensities");
  return d;
}

// Rows (2theta, intensity[, sigma]). The grid is what the file says: each
// angle must lie within a tenth of a step of first + i x (mean step), which
// keeps a file printing too few decimals for its step readable and refuses
// a missing run of points or an uneven scan.
PowderData ReadTwoThetaList(Cursor& c, int nbSkip, bool withSigma) {
  // The lines the user asked to skip keep their length limit.
  c.SkipLines(nbSkip, 149);
  const char* columns = withSigma ? "2theta, intensity, sigma" : "2theta, intensity";
  const TextRows rows = ReadTextRows(c.Content(), withSigma ? 3 : 2, columns, c.Operation(), c.Source(), nbSkip);
  const long n = rows.NbRow();
  if (n == 0)
    RefuseDataLine(c.Operation(), c.Source(), 1,
                   "0 points: no line holds a row of " + std::to_string(rows.nbColumn) + " numbers (" + columns +
                       "): a pattern needs at least two");
  if (n == 1)
    RefuseDataLine(c.Operation(), c.Source(), rows.lines[0], "1 point: a pattern needs at least two");
  const double first = rows(0, 0);
  const double step = (static_cast<double>(rows(n - 1, 0)) - first) / static_cast<double>(n - 1);
  if (!(step > 0))
    RefuseDataLine(c.Operation(), c.Source(), rows.lines[static_cast<std::size_t>(n - 1)],
                   "the 2theta values do not ascend (the first is " + Text(first) + ", the last " +
                       Text(rows(n - 1, 0)) + ")");
  for (long i = 1; i + 1 < n; ++i) {
    const double expected = first + static_cast<double>(i) * step;
    if (std::fabs(rows(i, 0) - expected) > 0.1 * step)
      RefuseDataLine(c.Operation(), c.Source(), rows.lines[static_cast<std::size_t>(i)],
                     "2theta " + Text(rows(i, 0)) + " where the even grid from " + Text(first) + " in steps of " +
                         Text(step) + " expects " + Text(expected) +
                         ": the pattern needs a constant 2theta step: re-bin the data");
  }
  PowderData d = Grid(c, 0, first, step, n);
  d.obs.reserve(static_cast<std::size_t>(n));
  if (withSigma) d.sigma.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    d.obs.push_back(rows(i, 1));
    if (withSigma) d.sigma.push_back(rows(i, 2));
  }
  d.notes = rows.Notes();
  return d;
}

// The first number of an LLB line, as C's "%f" reads it: negative ends the data.
bool IsEndMark(const std::string& line) {
  std::string_view s(line);
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  const std::size_t n = NumberLength(s);
  if (n == 0) return false;
  float v = 0.f;
  if (!ToFloat(s.substr(0, n), v)) return s.front() == '-';
  return v < 0.f;
}

// First line skipped; eleven numbers, the 3rd the step and the 7th the first
// 2theta; then lines of 8-character fields (2: cells, 6: intensity) until a
// line whose first number is negative.
PowderData ReadLlbG42(Cursor& c) {
  c.SkipLines(1, kAnyLength);
  const std::size_t at = (c.SkipSpace(), c.Pos());
  float header[11];
  for (float& h : header) h = c.HeaderNumber("eleven header values");
  c.SkipRest(kAnyLength);
  std::vector<float> obs, sigma;
  std::string line;
  for (;;) {
    const std::size_t lineAt = c.Pos();
    if (!c.Line(line))
      c.Fail(lineAt, "the file ends before the end mark (a line whose first number is negative) after " +
                         std::to_string(obs.size()) + " points");
    if (IsEndMark(line)) break;
    for (std::size_t j = 0; j + 8 <= line.size(); j += 8) {
      float cells = 0.f, counts = 0.f;
      if (!FixedField(line, j, 2, cells) || !FixedField(line, j + 2, 6, counts))
        c.Fail(lineAt, "field " + std::to_string(j / 8 + 1) + " " + Quote(std::string_view(line).substr(j, 8)) +
                           " is not a number of cells (2 characters) and an intensity (6 characters)");
      if (obs.size() >= static_cast<std::size_t>(kMaxNbPoint))
        c.Fail(lineAt, "more than " + std::to_string(kMaxNbPoint) + " points");
      obs.push_back(counts);
      // A field without cells (blank or 0) counts as one cell: its sigma
      // stays finite, so it cannot void the weights of the whole pattern.
      sigma.push_back(std::sqrt(std::fabs(counts) / (cells > 0.f ? cells : 1.f)));
    }
  }
  PowderData d = Grid(c, at, header[6], header[2], static_cast<long>(obs.size()));
  d.obs = std::move(obs);
  d.sigma = std::move(sigma);
  return d;
}

// One line of up to ten 8-character fields, of which the next values up to
// n are appended to out.
void FixedWidthLine(Cursor& c, long n, std::vector<float>& out, const char* what) {
  const std::size_t at = c.Pos();
  std::string line;
  const long done = static_cast<long>(out.size());
  if (!c.Line(line))
    c.Fail(at, "the file ends after " + std::to_string(done) + " of the " + std::to_string(n) + " " + what);
  const long want = std::min<long>(10, n - done);
  for (long j = 0; j < want; ++j) {
    const std::size_t start = static_cast<std::size_t>(8 * j);
    if (start >= line.size())
      c.Fail(at, "the line holds " + std::to_string(j) + " of the " + std::to_string(want) + " " + what +
                     " expected (fields of 8 characters)");
    float v = 0.f;
    if (!FixedField(line, start, 8, v))
      c.Fail(at, "field " + std::to_string(j + 1) + " " + Quote(std::string_view(line).substr(start, 8)) +
                     " is not a number");
    out.push_back(v);
  }
}

PowderData ReadFullprof4(Cursor& c) {
  PowderData d = FirstStepLastGrid(c, kAnyLength, CountRule::kPlus10001);
  c.Reserve(d.obs, d.nbPoint);
  c.Reserve(d.sigma, d.nbPoint);
  while (static_cast<long>(d.obs.size()) < d.nbPoint) {
    FixedWidthLine(c, d.nbPoint, d.obs, "intensities");
    FixedWidthLine(c, d.nbPoint, d.sigma, "sigmas");
  }
  return d;
}

PowderData ReadFullprofFormat(Cursor& c, int) { return ReadFullprof(c); }
PowderData ReadPsiDmcFormat(Cursor& c, int) { return ReadPsiDmc(c); }
PowderData ReadIllD1aD2bFormat(Cursor& c, int) { return ReadIllD1aD2b(c); }
PowderData ReadXddFormat(Cursor& c, int) { return ReadXdd(c); }
PowderData ReadSietronicsCpiFormat(Cursor& c, int) { return ReadSietronicsCpi(c); }
PowderData ReadTwoThetaObsSigma(Cursor& c, int nbSkip) { return ReadTwoThetaList(c, nbSkip, true); }
PowderData ReadTwoThetaObs(Cursor& c, int nbSkip) { return ReadTwoThetaList(c, nbSkip, false); }
PowderData ReadLlbG42Format(Cursor& c, int) { return ReadLlbG42(c); }
PowderData ReadFullprof4Format(Cursor& c, int) { return ReadFullprof4(c); }

// Everything that differs between the importers, one entry a format, in the
// order of the enumeration.
struct Importer {
  PowderDataFormat format;
  const char* operation;
  const char* openError;
  PowderData (*read)(Cursor&, int nbSkip);
};

constexpr Importer kImporters[] = {
    {PowderDataFormat::Fullprof, "PowderPattern::ImportPowderPatternFullprof()",
     "PowderPattern::ImportPowderPatternFullprof() : Error opening file for input:", ReadFullprofFormat},
    {PowderDataFormat::PSI_DMC, "PowderPattern::ImportPowderPatternPSI_DMC()",
     "PowderPattern::ImportPowderPatternPSI_DMC() : Error opening file for input:", ReadPsiDmcFormat},
    {PowderDataFormat::ILL_D1AD2B, "PowderPattern::ImportPowderPatternILL_D1AD2B()",
     "PowderPattern::ImportPowderPatternILL_D1AD2B() : Error opening file for input:", ReadIllD1aD2bFormat},
    {PowderDataFormat::Xdd, "PowderPattern::ImportPowderPatternXdd()",
     "PowderPattern::ImportPowderPatternXdd() : Error opening file for input:", ReadXddFormat},
    {PowderDataFormat::SietronicsCPI, "PowderPattern::ImportPowderPatternSietronicsCPI()",
     "PowderPattern::ImportPowderPatternSietronicsCPI() : Error opening file for input:", ReadSietronicsCpiFormat},
    {PowderDataFormat::TwoThetaObsSigma, "PowderPattern::ImportPowderPattern2ThetaObsSigma()",
     "PowderPattern::ImportPowderPattern2ThetaObsSigma():Error opening file for input:", ReadTwoThetaObsSigma},
    {PowderDataFormat::TwoThetaObs, "PowderPattern::ImportPowderPattern2ThetaObs()",
     "PowderPattern::ImportPowderPattern2ThetaObs():Error opening file for input:", ReadTwoThetaObs},
    {PowderDataFormat::MultiDetectorLLBG42, "PowderPattern::ImportPowderPatternMultiDetectorLLBG42()",
     "PowderPattern::ImportPowderPatternMultiDetectorLLBG42() : Error opening file for input:", ReadLlbG42Format},
    {PowderDataFormat::Fullprof4, "PowderPattern::ImportPowderPatternFullprof4()",
     "PowderPattern::ImportPowderPatternFullprof4() : Error opening file for input:", ReadFullprof4Format},
};

constexpr bool InEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(kImporters); ++i)
    if (static_cast<std::size_t>(kImporters[i].format) != i) return false;
  return true;
}
static_assert(std::size(kImporters) == std::size(kPowderDataFormats), "one importer for every format");
static_assert(InEnumerationOrder(), "the importers are listed in the order of the enumeration");

const Importer& ImporterOf(PowderDataFormat format) {
  const auto i = static_cast<std::size_t>(format);
  if (i >= std::size(kImporters)) ThrowVarnexMessage("ReadPowderData(): unknown format " + std::to_string(i));
  return kImporters[i];
}

// Splits text into white-space separated words of one line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const std::size_t b = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > b) words.push_back(line.substr(b, i - b));
  }
  return words;
}

bool IsNonFinite(std::string_view w) {
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
  std::string lower;
  for (char ch : w) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return lower == "nan" || lower == "inf" || lower == "infinity" || lower.compare(0, 4, "nan(") == 0;
}

std::string Ordinal(int n) {
  const int last = n % 10;
  const bool teen = n % 100 >= 11 && n % 100 <= 13;
  const char* suffix = teen ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

}  // namespace

void RefuseDataLine(const std::string& operation, const std::string& source, long line, const std::string& what) {
  ThrowVarnexInputError(operation + " : " + source + ", line " + std::to_string(line) + ": " + what +
                        "; nothing was imported");
}

std::string TextRows::Notes() const {
  std::string notes;
  if (nbHeaderLine > 0)
    notes += ", " + std::to_string(nbHeaderLine) + " header line" + (nbHeaderLine > 1 ? "s" : "") + " skipped";
  if (nbColumnFound > nbColumn) notes += ", the columns after the " + Ordinal(nbColumn) + " ignored";
  return notes;
}

TextRows ReadTextRows(const std::string& text, int nbColumn, const char* columns, const std::string& operation,
                      const std::string& source, long nbSkip, long maxRow) {
  TextRows rows;
  rows.nbColumn = nbColumn;
  std::string_view rest(text);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  const auto refuse = [&](long line, const std::string& what) { RefuseDataLine(operation, source, line, what); };
  const std::string needs = std::to_string(nbColumn) + " (" + columns + ")";
  long line = 0;
  long endedAt = 0;  // the line of text that ended the rows, 0 while they go on
  std::vector<float> row(static_cast<std::size_t>(nbColumn));
  while (!rest.empty() && rows.NbRow() < maxRow) {
    const std::size_t e = rest.find('\n');
    const std::string_view text1 = rest.substr(0, e);
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e + 1);
    ++line;
    if (line <= nbSkip) continue;
    const std::vector<std::string_view> words = Words(text1);
    if (words.empty() || words[0].front() == '#' || words[0].front() == '!') continue;
    // The numbers at the start of the line, up to what a row reads.
    int nbNumber = 0;
    bool nonFinite = false;
    for (; nbNumber < static_cast<int>(words.size()) && nbNumber < nbColumn; ++nbNumber) {
      const std::string_view w = words[static_cast<std::size_t>(nbNumber)];
      if (NumberLength(w) == w.size()) {
        if (!ToFloat(w, row[static_cast<std::size_t>(nbNumber)]))
          refuse(line, "the number " + Quote(w) + " is beyond single precision");
      } else if (IsNonFinite(w)) {
        nonFinite = true;
      } else {
        break;
      }
    }
    const bool started = rows.NbRow() > 0;
    if (nbNumber == nbColumn && nonFinite)
      refuse(line, "a value that is not a finite number (" + Quote(text1) + ")");
    if (nbNumber == nbColumn) {
      if (endedAt != 0)
        refuse(line, "a row after the line of text that ended the data (line " + std::to_string(endedAt) +
                         "): a file holds one list of rows");
      rows.values.insert(rows.values.end(), row.begin(), row.end());
      rows.lines.push_back(line);
      rows.nbColumnFound = std::max(rows.nbColumnFound, static_cast<int>(words.size()));
      continue;
    }
    if (!started) {
      ++rows.nbHeaderLine;
      continue;
    }
    if (endedAt != 0) continue;
    if (nbNumber == 0 && !nonFinite) {
      endedAt = line;  // text after the rows ends them
      continue;
    }
    if (nonFinite) refuse(line, "a value that is not a finite number (" + Quote(text1) + ")");
    refuse(line, "the row holds " + std::to_string(nbNumber) + " number" + (nbNumber == 1 ? "" : "s") +
                     " where " + needs + " are needed");
  }
  return rows;
}

std::string PowderData::ImportMessage() const {
  char text[160];
  std::snprintf(text, sizeof text, "Imported powder pattern: %d points, 2theta=%7.3f -> %7.3f, step=%6.3f",
                static_cast<int>(nbPoint), twoThetaMin * kRadToDeg,
                (twoThetaMin + (static_cast<double>(nbPoint) - 1.0) * twoThetaStep) * kRadToDeg,
                twoThetaStep * kRadToDeg);
  return text + notes;
}

const char* PowderDataOperation(PowderDataFormat format) { return ImporterOf(format).operation; }
const char* PowderDataOpenError(PowderDataFormat format) { return ImporterOf(format).openError; }

PowderData ReadPowderData(PowderDataFormat format, std::istream& is, const std::string& source, int nbSkip) {
  std::ostringstream content;
  if (is.rdbuf() != nullptr) content << is.rdbuf();
  if (is.bad()) Cursor(ImporterOf(format).operation, source, std::string()).Fail(0, "the file cannot be read");
  return ReadPowderDataText(format, content.str(), source, nbSkip);
}

PowderData ReadPowderDataText(PowderDataFormat format, std::string text, const std::string& source, int nbSkip) {
  const Importer& importer = ImporterOf(format);
  DropByteOrderMark(text);
  const std::size_t nul = text.find('\0');
  Cursor c(importer.operation, source, std::move(text));
  if (nul != std::string::npos) c.Fail(nul, "a NUL byte: this is not a text file");
  return importer.read(c, nbSkip);
}

}  // namespace Varnex
