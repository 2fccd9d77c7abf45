/*
 * Turns the small format objects into aligned text on a stream. Numeric fields go through one
 * helper that sets the stream's format just before the value, and the blank after each value keeps
 * neighbouring columns apart even when a number overflows its width. Table writers walk row by
 * row, taking the row count from the first column, so an empty column list writes nothing.
 */
#include "core/NuvStreamFormat.h"

#include <iomanip>

#include "core/Trace.h"

namespace Varnex {

namespace {
// The stream settings of a FormatFloat field. The adjustment and notation are
// set within their groups: or-ing "fixed" into a stream that was scientific
// would select hexadecimal floats.
void SetFieldFormat(std::ostream& os, int width, int precision) {
  os.setf(std::ios::right, std::ios::adjustfield);
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(precision);
  os.setf(std::ios::showpoint);
  // The stream resets its width to 0 after each formatted output, so this must be repeated for
  // every value; the trailing blank is therefore not padded.
  os.width(width);
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const FormatFloat& f) {
  SetFieldFormat(os, f.mWidth, f.mPrecision);
  return os << f.mValue << " ";
}

FormatString::FormatString(const std::string& text, unsigned int width)
    : mString(text), mWidth(width) {
  // With width 4, "Cu" gains two blanks and "Copper" becomes "Copp".
  if (mString.size() <= width)
    mString.append(width - mString.size(), ' ');
  else
    mString.resize(width);
}

std::ostream& operator<<(std::ostream& os, const FormatString& s) { return os << s.mString; }

namespace {
template <class T>
std::ostream& WriteVertVector(std::ostream& os, const FormatVertVector<T>& f) {
  DebugMessage(3, "ostream& operator<<(os,FormatVertVector<T>)");
  const long nbRow = f.mvpVectors.empty() ? 0 : f.mvpVectors[0]->size();
  for (long r = 0; r < nbRow; ++r) {
    for (const VeskVector<T>* v : f.mvpVectors) {
      // Read before the stream is touched, so a failing read leaves its format unchanged.
      const T x = (*v)(r);
      SetFieldFormat(os, f.mWidth, f.mPrecision);
      os << x << " ";
    }
    os << std::endl;
  }
  DebugMessage(2, "ostream& operator<<(os,FormatVertVector<T>):End");
  return os;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const FormatVertVector<float>& f) {
  return WriteVertVector(os, f);
}
std::ostream& operator<<(std::ostream& os, const FormatVertVector<long>& f) {
  return WriteVertVector(os, f);
}

std::ostream& operator<<(std::ostream& os, const FormatVertVectorHKLFloats<float>& f) {
  const long nbRow = f.mvpVectors.empty() ? 0 : f.mvpVectors[0]->size();
  for (long r = 0; r < nbRow; ++r) {
    for (std::size_t c = 0; c < f.mvpVectors.size(); ++c) {
      const float x = (*f.mvpVectors[c])(r);
      if (c < 3) {
        os.setf(std::ios::right, std::ios::adjustfield);
        // Width 10 and precision 4 give each index 6 characters plus the blank.
        os.width(f.mWidth - f.mPrecision);
        os << static_cast<long>(x) << " ";
      } else {
        os << FormatFloat(x, f.mWidth, f.mPrecision);
      }
    }
    os << std::endl;
  }
  return os;
}

}  // namespace Varnex
