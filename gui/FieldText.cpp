#include "gui/FieldText.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Varnex {

namespace {

// The text without surrounding blanks when it is made of number characters
// only (no "nan", "inf" or hexadecimal), else empty.
std::string NumberText(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const std::string t = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (t.find_first_not_of("0123456789.-+eE") != std::string::npos) return {};
  return t;
}

// The whole text as a double; false when only a part of it is a number.
bool WholeDouble(const std::string& text, double& out) {
  const std::string t = NumberText(text);
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

}  // namespace

bool ReadFieldReal(const std::string& text, float displayScale, float& out) {
  double d = 0;
  if (!WholeDouble(text, d)) return false;
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  float v = static_cast<float>(d);
  v /= displayScale;
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ReadFieldLong(const std::string& text, long displayScale, long& out) {
  if (displayScale == 0) return false;
  const std::string t = NumberText(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size()) {
    double d = 0;
    // A real number: its integer part, when a long holds it.
    if (!WholeDouble(t, d) || !std::isfinite(d)) return false;
    d = std::trunc(d);
    if (!(d >= static_cast<double>(LONG_MIN) && d < static_cast<double>(LONG_MAX))) return false;
    v = static_cast<long>(d);
  } else if (errno == ERANGE) {
    return false;
  }
  out = v / displayScale;
  return true;
}

std::string RefusedNumberMessage(const std::string& field, const std::string& text,
                                 const std::string& kept) {
  return field + ": \"" + text + "\" is not a number; the value stays " + kept + ".";
}

std::string FormatFieldReal(float value, float displayScale) {
  // A read-out without a value (NaN) says so.
  if (std::isnan(value)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value * displayScale));
  return buf;
}

std::string FormatFieldLong(long value, long displayScale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", value * displayScale);
  return buf;
}

}  // namespace Varnex
