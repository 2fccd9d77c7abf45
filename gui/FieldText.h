#ifndef VARNEX_GUI_FIELDTEXT_H
#define VARNEX_GUI_FIELDTEXT_H
// How the number fields read and write their text (wx-free).
//
// A text counts only when it is a number as a whole (spaces around it
// aside): an empty text, a comma, letters or trailing characters are
// refused, as is a result that is not a finite value of the field's type
// ("nan", "inf", "1e999", a float beyond its range, a long that overflows).
// The caller then keeps the stored value and tells the user.
#include <string>

namespace Varnex {

// The keys a number field lets through: digits, signs, the decimal point,
// the exponent, and the comma so that "1,5" is refused with a message rather
// than silently read as 15.
inline constexpr const char* kNumericFieldChars = "0123456789.,-+eE";

// Reads text as a shown value and divides it by the display scale; false
// (out untouched) when the result is refused. A long field also takes a
// real number and drops its fraction ("12.9" is 12, "1e6" is 1000000).
bool ReadFieldReal(const std::string& text, float displayScale, float& out);
bool ReadFieldLong(const std::string& text, long displayScale, long& out);

// The message of a refused text: names the field, quotes the text and says
// which value is kept.
std::string RefusedNumberMessage(const std::string& field, const std::string& text,
                                 const std::string& kept);

// The shown text of a stored value: "%f" (six decimals) or "%ld" of the
// value times the display scale.
// "%f" of value x displayScale; "n/a" for NaN (a figure not available).
std::string FormatFieldReal(float value, float displayScale);
std::string FormatFieldLong(long value, long displayScale);

}  // namespace Varnex

#endif
