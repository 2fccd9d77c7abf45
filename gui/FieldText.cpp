/*
 * Converts between field text and stored numbers: reading divides the typed value by the display
 * scale and formatting multiplies by it, so both directions need the same scale.
 */
#include "gui/FieldText.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Varnex {

bool ReadFieldReal(const std::string& text, float displayScale, float& out) {
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  float v = static_cast<float>(d);
  v /= displayScale;
  // Catches a zero scale, where 5 / 0 gives infinity and 0 / 0 gives NaN, before out is written.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ReadFieldLong(const std::string& text, long displayScale, long& out) {
  // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || displayScale == 0) return false;
  out = v / displayScale;
  return true;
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
