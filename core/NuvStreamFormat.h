#ifndef VARNEX_CORE_NUVSTREAMFORMAT_H
#define VARNEX_CORE_NUVSTREAMFORMAT_H
// Column writers for text output: small objects built just before they are
// written to a stream, which produce aligned text.
//
//   os << FormatFloat(3.14159f, 10, 4);   // "    3.1416 "
//   os << FormatString("Cu", 4);          // "Cu  "
//   os << FormatVertVector<float>(x, y, 8, 3);   // one row per element
//
// FormatFloat leaves the stream right-adjusted, fixed-point, showing the
// decimal point and at its precision, so plain numbers written afterwards
// keep that format; the width applies to the value only. The vector writers
// write their numbers the same way. The writers hold pointers to the
// caller's vectors, which must outlive the write.
#include <ostream>
#include <string>
#include <vector>

#include "core/VeskVector.h"

namespace Varnex {

class FormatFloat {
 public:
  FormatFloat(float value, int width, int precision)
      : mValue(value), mWidth(width), mPrecision(precision) {}
  float mValue;
  int mWidth;
  int mPrecision;
};
std::ostream& operator<<(std::ostream& os, const FormatFloat& f);

// The text padded with blanks, or cut, to exactly `width` characters;
// written with nothing after it.
class FormatString {
 public:
  FormatString(const std::string& text, unsigned int width);
  std::string mString;
  unsigned int mWidth;
};
std::ostream& operator<<(std::ostream& os, const FormatString& s);

// Several vectors side by side: for each element index of the first vector,
// that element of every vector as FormatFloat(width, precision), then an end
// of line. A shorter column fails with the vector bound error when its
// missing row is read (the rows already written stay in the stream).
template <class T>
class FormatVertVector {
 public:
  FormatVertVector(const VeskVector<T>& v1, const VeskVector<T>& v2, int width,
                   int precision)
      : mvpVectors{&v1, &v2}, mWidth(width), mPrecision(precision) {}
  FormatVertVector(const VeskVector<T>& v1, const VeskVector<T>& v2, const VeskVector<T>& v3,
                   const VeskVector<T>& v4, const VeskVector<T>& v5, int width,
                   int precision)
      : mvpVectors{&v1, &v2, &v3, &v4, &v5}, mWidth(width), mPrecision(precision) {}
  // The first vector followed by the nb vectors of the array pv.
  FormatVertVector(const VeskVector<T>& v1, const VeskVector<T>* pv, int nb, int width,
                   int precision)
      : mvpVectors{&v1}, mWidth(width), mPrecision(precision) {
    for (int i = 0; i < nb; ++i) mvpVectors.push_back(pv + i);
  }

  std::vector<const VeskVector<T>*> mvpVectors;
  int mWidth;
  int mPrecision;
};
std::ostream& operator<<(std::ostream& os, const FormatVertVector<float>& f);
std::ostream& operator<<(std::ostream& os, const FormatVertVector<long>& f);

// Reflection tables: H, K, L truncated toward zero to integers, each
// right-aligned in width - precision characters and followed by a blank, then
// the real columns as FormatFloat(width, precision), then an end of line.
template <class T>
class FormatVertVectorHKLFloats {
 public:
  using V = VeskVector<T>;
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, int width, int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3}, mWidth(width), mPrecision(precision) {}
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, const V& c4, const V& c5, int width,
                            int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3, &c4, &c5}, mWidth(width), mPrecision(precision) {}
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, const V& c4, const V& c5, const V& c6, int width,
                            int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3, &c4, &c5, &c6},
        mWidth(width),
        mPrecision(precision) {}
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, const V& c4, const V& c5, const V& c6, const V& c7,
                            int width, int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3, &c4, &c5, &c6, &c7},
        mWidth(width),
        mPrecision(precision) {}
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, const V& c4, const V& c5, const V& c6, const V& c7,
                            const V& c8, int width, int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8},
        mWidth(width),
        mPrecision(precision) {}
  FormatVertVectorHKLFloats(const V& h, const V& k, const V& l, const V& c1, const V& c2,
                            const V& c3, const V& c4, const V& c5, const V& c6, const V& c7,
                            const V& c8, const V& c9, int width, int precision)
      : mvpVectors{&h, &k, &l, &c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8, &c9},
        mWidth(width),
        mPrecision(precision) {}
  // A ready list of columns, H, K and L first.
  FormatVertVectorHKLFloats(const std::vector<const V*>& columns, int width,
                            int precision)
      : mvpVectors(columns), mWidth(width), mPrecision(precision) {}

  std::vector<const V*> mvpVectors;
  int mWidth;
  int mPrecision;
};
std::ostream& operator<<(std::ostream& os, const FormatVertVectorHKLFloats<float>& f);

}  // namespace Varnex

#endif
