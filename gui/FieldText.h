#ifndef VARNEX_GUI_FIELDTEXT_H
#define VARNEX_GUI_FIELDTEXT_H
// How the number fields read and write their text (wx-free).
//
// Reading keeps the C library's prefix rule: the longest leading part that
// forms a number counts and the rest is ignored ("1,5" reads 1, "abc" reads
// 0). A result that is not a finite value of the field's type ("nan", "inf",
// "1e999", a float beyond its range, a long that overflows) is refused: the
// caller keeps the stored value.
#include <string>

namespace Varnex {

// The keys a number field lets through (an exponent cannot be typed).
inline constexpr const char* kNumericFieldChars = "0123456789.,-";

// Reads text as a shown value and divides it by the display scale; false
// (out untouched) when the result is refused.
bool ReadFieldReal(const std::string& text, float displayScale, float& out);
bool ReadFieldLong(const std::string& text, long displayScale, long& out);

// The shown text of a stored value: "%f" (six decimals) or "%ld" of the
// value times the display scale.
// "%f" of value x displayScale; "n/a" for NaN (a figure not available).
std::string FormatFieldReal(float value, float displayScale);
std::string FormatFieldLong(long value, long displayScale);

}  // namespace Varnex

#endif
