// Readers of the nine powder-data text formats (see PowderDataReaders.h).
//
// The whole stream is read into memory first (a pattern file is a few
// megabytes at most), then a cursor walks it: that gives every message its
// line, and a malformed file is refused before anything reaches a pattern.
#include "diffraction/PowderDataReaders.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <istream>
#include <locale>
#include <sstream>
#include <string_view>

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

struct FormatNames {
  const char* operation;
  const char* openError;
};

const FormatNames& Names(PowderDataFormat format) {
  static const FormatNames names[9] = {
      {"PowderPattern::ImportPowderPatternFullprof()",
       "PowderPattern::ImportPowderPatternFullprof() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternPSI_DMC()",
       "PowderPattern::ImportPowderPatternPSI_DMC() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternILL_D1AD2B()",
       "PowderPattern::ImportPowderPatternILL_D1AD2B() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternXdd()",
       "PowderPattern::ImportPowderPatternXdd() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternSietronicsCPI()",
       "PowderPattern::ImportPowderPatternSietronicsCPI() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPattern2ThetaObsSigma()",
       "PowderPattern::ImportPowderPattern2ThetaObsSigma():Error opening file for input:"},
      {"PowderPattern::ImportPowderPattern2ThetaObs()",
       "PowderPattern::ImportPowderPattern2ThetaObs():Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternMultiDetectorLLBG42()",
       "PowderPattern::ImportPowderPatternMultiDetectorLLBG42() : Error opening file for input:"},
      {"PowderPattern::ImportPowderPatternFullprof4()",
       "PowderPattern::ImportPowderPatternFullprof4() : Error opening file for input:"},
  };
  return names[static_cast<int>(format)];
}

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

  Cursor(PowderDataFormat format, const std::string& source, std::string text)
      : mOperation(Names(format).operation), mSource(source), mText(std::move(text)) {}

  std::size_t Pos() const { return mPos; }

  [[noreturn]] void Fail(std::size_t pos, const std::string& what) const {
    // At the end, name the last line of the input rather than the empty one after it.
    if (pos >= mText.size() && !mText.empty()) pos = mText.size() - 1;
    const long line = 1 + static_cast<long>(std::count(mText.begin(), mText.begin() + pos, '\n'));
    ThrowVarnexMessage(std::string(mOperation) + " : " + mSource + ", line " + std::to_string(line) +
                       ": " + what + "; nothing was imported");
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

// Points (2theta, intensity[, sigma]) until the first that is not complete:
// a word of text or the end of the file ends the list. The grid runs from
// the first 2theta to the last in even steps.
PowderData ReadTwoThetaList(Cursor& c, int nbSkip, bool withSigma) {
  c.SkipLines(nbSkip, 149);
  std::vector<float> twoTheta, obs, sigma;
  std::size_t lastAt = (c.SkipSpace(), c.Pos());
  for (;;) {
    c.SkipSpace();
    const std::size_t at = c.Pos();
    float t = 0.f, y = 0.f, s = 0.f;
    if (c.Float(t) != Cursor::kNumber || c.Float(y) != Cursor::kNumber) break;
    if (withSigma && c.Float(s) != Cursor::kNumber) break;
    twoTheta.push_back(t);
    obs.push_back(y);
    if (withSigma) sigma.push_back(s);
    lastAt = at;
  }
  const long n = static_cast<long>(twoTheta.size());
  if (n < 2) TooFewPoints(c, c.Pos(), n);
  const double step = (static_cast<double>(twoTheta.back()) - twoTheta.front()) / (n - 1);
  if (!(step > 0))
    c.Fail(lastAt, "the 2theta values do not ascend (the first is " + Text(twoTheta.front()) +
                       ", the last " + Text(twoTheta.back()) + ")");
  PowderData d = Grid(c, lastAt, twoTheta.front(), step, n);
  d.obs = std::move(obs);
  d.sigma = std::move(sigma);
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

}  // namespace

std::string PowderData::ImportMessage() const {
  char text[160];
  std::snprintf(text, sizeof text, "Imported powder pattern: %d points, 2theta=%7.3f -> %7.3f, step=%6.3f",
                static_cast<int>(nbPoint), twoThetaMin * kRadToDeg,
                (twoThetaMin + (static_cast<double>(nbPoint) - 1.0) * twoThetaStep) * kRadToDeg,
                twoThetaStep * kRadToDeg);
  return text;
}

const char* PowderDataOperation(PowderDataFormat format) { return Names(format).operation; }
const char* PowderDataOpenError(PowderDataFormat format) { return Names(format).openError; }

PowderData ReadPowderData(PowderDataFormat format, std::istream& is, const std::string& source, int nbSkip) {
  std::ostringstream content;
  if (is.rdbuf() != nullptr) content << is.rdbuf();
  std::string text = content.str();
  const std::size_t nul = text.find('\0');
  Cursor c(format, source, std::move(text));
  if (is.bad()) c.Fail(0, "the file cannot be read");
  if (nul != std::string::npos) c.Fail(nul, "a NUL byte: this is not a text file");
  switch (format) {
    case PowderDataFormat::Fullprof: return ReadFullprof(c);
    case PowderDataFormat::PSI_DMC: return ReadPsiDmc(c);
    case PowderDataFormat::ILL_D1AD2B: return ReadIllD1aD2b(c);
    case PowderDataFormat::Xdd: return ReadXdd(c);
    case PowderDataFormat::SietronicsCPI: return ReadSietronicsCpi(c);
    case PowderDataFormat::TwoThetaObsSigma: return ReadTwoThetaList(c, nbSkip, true);
    case PowderDataFormat::TwoThetaObs: return ReadTwoThetaList(c, nbSkip, false);
    case PowderDataFormat::MultiDetectorLLBG42: return ReadLlbG42(c);
    case PowderDataFormat::Fullprof4: return ReadFullprof4(c);
  }
  c.Fail(0, "unknown format");
}

}  // namespace Varnex
