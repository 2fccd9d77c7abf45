/* Exact integer arithmetic on rotation and Seitz matrices, and the x,y,z
 * text of operations. Fractions are carried by base factors. */
#include "sglib/sginternal.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Provides the integer linear algebra behind the group code and converts operations between
   matrices and text. Matrix elements are integers standing for element/base, so products and
   inverses must track how the base factors multiply, and the inverses fail rather than round.
   ParseOperationText sums terms as doubles and uses SgRealToInt to bring them onto the bases;
   RTMx2XYZ goes the other way through WriteFraction. SgRowEchelon prepares a matrix for
   SgBackSubstitution, which solves the homogeneous system. Formatting into a null buffer uses
   static storage that the next such call overwrites. */
static int Mod(int a, int m)
{
  int r = a % m;
  return r < 0 ? r + m : r;
}

/* Euclid's algorithm on magnitudes: 12 and -18 pass through (18, 12) and (12, 6) to give 6. A zero
   argument yields the magnitude of the other, and two zeros yield 0. */
int SgGcd(int a, int b)
{
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int SgGcdList(const int* values, int n)
{
  /* Starting from 0 works because the gcd of 0 and v is |v|; an empty or all-zero list therefore
     gives 0. */
  int g = 0;
  for (int i = 0; i < n; i++) g = SgGcd(g, values[i]);
  return g;
}

int SgLcm(int a, int b)
{
  /* A zero a counts as 1, so a running multiple may start at 0, whereas a zero b gives 0. */
  if (a == 0) a = 1;
  if (b == 0) return 0;
  int g = SgGcd(a, b);
  /* Dividing first keeps the intermediate small: for 4 and 6, 4 / 2 * 6 = 12. */
  int l = a / g * b;
  return l < 0 ? -l : l;
}

/* The sign ends up in the numerator: 6/-4 becomes 3/-2 and then -3/2. Zero over a non-zero
   denominator becomes 0/1, while 0/0 stays as it is because the gcd is 0. */
void SgReduceFraction(int* numerator, int* denominator)
{
  int g = SgGcd(*numerator, *denominator);
  if (g > 1) {
    *numerator /= g;
    *denominator /= g;
  }
  if (*denominator < 0) {
    *numerator = -*numerator;
    *denominator = -*denominator;
  }
}

/* A modulus of 0 or less leaves the sums unreduced. Since out is written while v is still being
   read, the two must be different arrays. */
void SgRotMxMultiplyVector(const int r[9], const int v[3], int modulus, int out[3])
{
  for (int i = 0; i < 3; i++) {
    int s = r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2];
    out[i] = modulus > 0 ? Mod(s, modulus) : s;
  }
}

/* Matrices are stored row by row. The result is written directly, so out must not overlap a or b. */
void SgRotMxMultiply(const int a[9], const int b[9], int out[9])
{
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

void SgRotMxMultiply3(const int a[9], const int r[9], const int b[9], int out[9])
{
  /* The intermediate product lets out be the same array as a or r, but not b, which the second
     product still reads. */
  int ar[9];
  SgRotMxMultiply(a, r, ar);
  SgRotMxMultiply(ar, b, out);
}

/* Forms (R1.R2, R1.T2 + f.T1). When rotations carry a base factor f, R1.T2 is f times too large,
   so T1 is scaled to match and the translation comes out on f times the old base. The local p
   allows out to be m1 or m2. */
void SgSeitzMultiplyBase(const SeitzMatrix* m1, const SeitzMatrix* m2, int f, int modulus,
                         SeitzMatrix* out)
{
  SeitzMatrix p;
  SgRotMxMultiply(m1->rotation, m2->rotation, p.rotation);
  SgRotMxMultiplyVector(m1->rotation, m2->translation, 0, p.translation);
  for (int i = 0; i < 3; i++) {
    p.translation[i] += f * m1->translation[i];
    if (modulus > 0) p.translation[i] = Mod(p.translation[i], modulus);
  }
  *out = p;
}

void SgSeitzMultiply(const SeitzMatrix* m1, const SeitzMatrix* m2, SeitzMatrix* out)
{
  SgSeitzMultiplyBase(m1, m2, 1, SgOps_STBF, out);
}

int SgRotMxTrace(const int r[9])
{
  return r[0] + r[4] + r[8];
}

int SgRotMxDeterminant(const int r[9])
{
  return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
         r[2] * (r[3] * r[7] - r[4] * r[6]);
}

/* The adjugate is the transposed cofactor matrix, so r times it equals the determinant times the
   unit matrix. The local array allows out to be r itself. */
void SgRotMxAdjugate(const int r[9], int out[9])
{
  int a[9];
  a[0] = r[4] * r[8] - r[5] * r[7];
  a[1] = r[2] * r[7] - r[1] * r[8];
  a[2] = r[1] * r[5] - r[2] * r[4];
  a[3] = r[5] * r[6] - r[3] * r[8];
  a[4] = r[0] * r[8] - r[2] * r[6];
  a[5] = r[2] * r[3] - r[0] * r[5];
  a[6] = r[3] * r[7] - r[4] * r[6];
  a[7] = r[1] * r[6] - r[0] * r[7];
  a[8] = r[0] * r[4] - r[1] * r[3];
  memcpy(out, a, sizeof a);
}

/* Returns the determinant of the scaled elements, or 0 with out unchanged when r is singular or
   its inverse does not fit the base. */
int SgRotMxInverse(const int r[9], int base, int out[9])
{
  int det = SgRotMxDeterminant(r);
  if (det == 0) return 0;
  int adj[9], inv[9];
  SgRotMxAdjugate(r, adj);
  for (int i = 0; i < 9; i++) {
    /* Undoing the base of r needs one factor and putting the result on the base needs another. For
       base 2 and r = diag(4, 2, 2), det is 16 and adj is diag(4, 8, 8), giving diag(1, 2, 2),
       which stands for 1/2, 1, 1. */
    long long v = (long long)adj[i] * base * base;
    if (v % det != 0) return 0;
    inv[i] = (int)(v / det);
  }
  memcpy(out, inv, sizeof inv);
  return det;
}

/* The inverse is (R^-1, -R^-1.T). The inverse rotation carries rotationBase, which must divide out
   of the translation exactly. The translation is not reduced modulo a cell, and out is written
   only on success. */
int SgSeitzInverse(const SeitzMatrix* m, int rotationBase, SeitzMatrix* out)
{
  SeitzMatrix inv;
  int det = SgRotMxInverse(m->rotation, rotationBase, inv.rotation);
  if (det == 0) return 0;
  for (int i = 0; i < 3; i++) {
    long long t = 0;
    for (int j = 0; j < 3; j++) t += (long long)inv.rotation[3 * i + j] * m->translation[j];
    if (t % rotationBase != 0) return 0;
    t = -t / rotationBase;
    if (t > 2147483647LL || t < -2147483647LL) return 0;
    inv.translation[i] = (int)t;
  }
  *out = inv;
  return det;
}

/* Reduces m in place with integer row swaps, sign changes and subtractions, so no fractions arise.
   Returns the rank; pivots are positive, and rows from rank onward are zero. */
int SgRowEchelon(int* m, int nRows, int nCols)
{
  int rank = 0;
  for (int c = 0; c < nCols && rank < nRows; c++) {
    for (;;) {
      /* Pivot: the smallest non-zero magnitude in this column at or below rank. */
      int p = -1;
      for (int i = rank; i < nRows; i++) {
        int v = m[i * nCols + c];
        if (v != 0 && (p < 0 || (v < 0 ? -v : v) < (m[p * nCols + c] < 0 ? -m[p * nCols + c]
                                                                         : m[p * nCols + c])))
          p = i;
      }
      if (p < 0) break;
      if (p != rank)
        for (int j = 0; j < nCols; j++) {
          int t = m[p * nCols + j];
          m[p * nCols + j] = m[rank * nCols + j];
          m[rank * nCols + j] = t;
        }
      if (m[rank * nCols + c] < 0)
        for (int j = 0; j < nCols; j++) m[rank * nCols + j] = -m[rank * nCols + j];
      int done = 1;
      for (int i = rank + 1; i < nRows; i++) {
        /* Truncating division leaves a remainder smaller than the pivot, so repeating the search
           ends. A column 4, 6 becomes 4, 2, then after the swap 2, 4 and finally 2, 0. */
        int q = m[i * nCols + c] / m[rank * nCols + c];
        if (q != 0)
          for (int j = 0; j < nCols; j++) m[i * nCols + j] -= q * m[rank * nCols + j];
        if (m[i * nCols + c] != 0) done = 0;
      }
      if (done) {
        rank++;
        break;
      }
    }
  }
  return rank;
}

/* Solves m.sol = 0 for a matrix in echelon form. The caller sets the free columns of sol
   beforehand; pivot entries are computed, though all entries need a value because scaling touches
   them. Returns -1 when a value leaves the int range, by which time sol may be partly changed. */
int SgBackSubstitution(const int* m, int nRows, int nCols, int* sol)
{
  /* Rows with a pivot, last first. */
  for (int i = nRows - 1; i >= 0; i--) {
    int pc = -1;
    for (int j = 0; j < nCols; j++)
      if (m[i * nCols + j] != 0) {
        pc = j;
        break;
      }
    if (pc < 0) continue;
    long long s = 0;
    for (int j = pc + 1; j < nCols; j++) s += (long long)m[i * nCols + j] * sol[j];
    int d = m[i * nCols + pc];
    if (s % d != 0) {
      /* Clear the denominator by scaling everything found so far. */
      long long g = SgGcd((int)(s % d), d);
      /* The smallest factor that makes s divisible by d. For the row 2 3 with sol[1] = 1, s is 3
         and f is 2, so sol[1] becomes 2, s becomes 6 and sol[0] becomes -3. Rows already solved
         stay satisfied, because their sums are zero. */
      long long f = d / g;
      if (f < 0) f = -f;
      for (int j = 0; j < nCols; j++) {
        long long v = (long long)sol[j] * f;
        if (v > 2147483647LL || v < -2147483647LL) return -1;
        sol[j] = (int)v;
      }
      s *= f;
    }
    long long v = -s / d;
    if (v > 2147483647LL || v < -2147483647LL) return -1;
    sol[pc] = (int)v;
  }
  return 0;
}

int SgRealToInt(double x, int base, int* out)
{
  double v = x * base;
  /* Written as a negated range test so that NaN is refused too. */
  if (!(v > -2147483647.0 && v < 2147483647.0)) return -1;
  double r = v < 0 ? -floor(-v + 0.5) : floor(v + 0.5);
  /* The tolerance applies to x, not to the scaled value. With base 12, 0.3333 gives 3.9996 and is
     accepted as 4, while 0.33 gives 3.96, is off by about 0.0033, and fails. */
  if (fabs((v - r) / base) > 0.0001) return -1;
  *out = (int)r;
  return 0;
}

/* ------------------------------------------------------------------------ */
/* Operation text                                                           */
/* ------------------------------------------------------------------------ */

static int IsDigitOrPoint(char c)
{
  return (c >= '0' && c <= '9') || c == '.';
}

static int AxisOf(char c)
{
  switch (c) {
    case 'x': case 'X': return 0;
    case 'y': case 'Y': return 1;
    case 'z': case 'Z': return 2;
    default: return -1;
  }
}

static int SkipBlanks(const char* s, int i)
{
  while (s[i] != '\0' && SgIsBlank(s[i])) i++;
  return i;
}

/* Digits and '.', at least one digit, at most one '.'. -1 when malformed. */
static int ReadNumber(const char* s, int i, double* value)
{
  double v = 0.0, scale = 1.0;
  int digits = 0, point = 0;
  while (IsDigitOrPoint(s[i])) {
    if (s[i] == '.') {
      if (point) return -1;
      point = 1;
    } else {
      digits++;
      if (point) {
        scale /= 10.0;
        v += (s[i] - '0') * scale;
      } else
        v = v * 10.0 + (s[i] - '0');
    }
    i++;
  }
  /* A lone point is consumed without counting as a digit and is refused here. */
  if (digits == 0) return -1;
  *value = v;
  return i;
}

/* Returns the index just past the text used, including a closing character, or a negative value on
   failure. Most failures give -(i + 1), so an error at index 0 still differs from success. A
   closing of 0 means only the end of the string finishes the third expression, and out is written
   only on success. */
int ParseOperationText(const char* text, int closing, SeitzMatrix* out, int rotationBase,
                       int translationBase)
{
  double rot[9] = {0}, trn[3] = {0};
  int i = 0;
  if (text == NULL || rotationBase <= 0 || translationBase <= 0) return -1;
  for (int row = 0; row < 3; row++) {
    int nTerms = 0;
    for (;;) {
      i = SkipBlanks(text, i);
      char c = text[i];
      if (c == '\0' || c == ',' || c == ';' || (closing != 0 && c == closing)) break;
      /* Optional sign (only one; "+-x" is not an operator). */
      double sign = 1.0;
      if (c == '+' || c == '-') {
        if (c == '-') sign = -1.0;
        i = SkipBlanks(text, i + 1);
        c = text[i];
      } else if (nTerms > 0)
        return -(i + 1); /* terms after the first need a sign */
      /* A bare letter thus gets the coefficient 1 or -1, and a number multiplies the sign. */
      double value = sign;
      int column = -1, haveNumber = 0;
      if (IsDigitOrPoint(c)) {
        double number;
        i = ReadNumber(text, i, &number);
        if (i < 0) return -1;
        value *= number;
        haveNumber = 1;
      } else if (AxisOf(c) >= 0) {
        column = AxisOf(c);
        i++;
      } else
        return -(i + 1);
      /* Factors, and the letter of a term that began with a number: 2x,
       * 2*x, x*2, x/2, 1/2*x (the form RTMx2XYZ writes). */
      for (;;) {
        int k = SkipBlanks(text, i);
        /* Requiring column < 0 limits a term to one letter; in "xy" the y starts a new term and
           fails for want of a sign. */
        if (haveNumber && column < 0 && AxisOf(text[k]) >= 0) {
          column = AxisOf(text[k]);
          i = k + 1;
          continue;
        }
        if (text[k] != '*' && text[k] != '/') break;
        char op = text[k];
        k = SkipBlanks(text, k + 1);
        if (op == '*' && column < 0 && AxisOf(text[k]) >= 0) {
          column = AxisOf(text[k]);
          i = k + 1;
          continue;
        }
        double f;
        k = ReadNumber(text, k, &f);
        if (k < 0) return -(i + 1);
        if (op == '*')
          value *= f;
        else if (f == 0.0) {
          /* Zero divided by zero is taken as 0; other divisions by zero are errors. */
          if (value != 0.0) return -(i + 1);
        } else
          value /= f;
        i = k;
      }
      /* Terms add up, so "x+x" gives the coefficient 2. "1/2*x" arrives here as 0.5 in column 0. */
      if (column >= 0)
        rot[3 * row + column] += value;
      else
        trn[row] += value;
      nTerms++;
    }
    if (nTerms == 0) return -(i + 1);
    char c = text[i];
    if (row < 2) {
      if (c != ',' && c != ';') return -(i + 1); /* fewer than three expressions */
      i++;
    } else {
      if (c == ',' || c == ';') return -(i + 1); /* a fourth expression */
      if (c != '\0') i++;                        /* the closing character */
    }
  }
  SeitzMatrix m;
  /* Rounding waits until the sums are complete, so 1/3+1/6 is judged as 1/2. A coefficient 0.5
     fails when rotationBase is 1. */
  for (int k = 0; k < 9; k++)
    if (SgRealToInt(rot[k], rotationBase, &m.rotation[k]) != 0) return -(i + 1);
  for (int k = 0; k < 3; k++)
    if (SgRealToInt(trn[k], translationBase, &m.translation[k]) != 0) return -(i + 1);
  if (out != NULL) *out = m;
  return i;
}

static char sFractionBuffer[40];

/* Writes n/d into buffer; 0, or -1 when it does not fit. */
static int WriteFraction(int n, int d, int decimal, char* buffer, int size)
{
  int len;
  if (n == 0)
    len = snprintf(buffer, (size_t)size, "0");
  else if (decimal)
    len = snprintf(buffer, (size_t)size, "%.6g", (double)n / (double)d);
  else {
    SgReduceFraction(&n, &d);
    if (d == 1)
      len = snprintf(buffer, (size_t)size, "%d", n);
    else
      len = snprintf(buffer, (size_t)size, "%d/%d", n, d);
  }
  /* snprintf returns the length it wanted to write, so a value of size or more means the text was
     cut. */
  return (len < 0 || len >= size) ? -1 : 0;
}

const char* FormatFraction(int numerator, int denominator, int decimal, char* buffer,
                           int bufferSize)
{
  if (buffer == NULL) {
    buffer = sFractionBuffer;
    bufferSize = (int)sizeof sFractionBuffer;
  }
  if (denominator == 0 || bufferSize <= 0 ||
      WriteFraction(numerator, denominator, decimal, buffer, bufferSize) != 0) {
    SgErrorSet("Internal Error: FormatFraction(): Buffer too small");
    return NULL;
  }
  return buffer;
}

static char sXYZBuffer[80];

/* Builds the text in work and copies it only once it is complete, so the caller's buffer is
   untouched on failure. With rotationBase 1 and translationBase 12, a row -1 1 0 with translation
   6 reads "-X+Y+1/2", or "1/2-X+Y" when translationFirst is set. */
const char* RTMx2XYZ(const SeitzMatrix* m, int rotationBase, int translationBase, int decimal,
                     int translationFirst, int lowerCase, const char* separator, char* buffer,
                     int bufferSize)
{
  const char* letters = lowerCase ? "xyz" : "XYZ";
  char work[512];
  int len = 0;
  if (buffer == NULL) {
    buffer = sXYZBuffer;
    bufferSize = (int)sizeof sXYZBuffer;
  }
  if (separator == NULL) separator = ",";
  if (rotationBase == 0 || translationBase == 0) {
    SgErrorSet("Internal Error: RTMx2XYZ(): BufferXYZ too small");
    return NULL;
  }
  /* Appends s to work; fails when work would overflow. */
#define SG_PUT(s)                                              \
  do {                                                         \
    size_t n_ = strlen(s);                                     \
    if (len + (int)n_ >= (int)sizeof work) goto tooSmall;      \
    memcpy(work + len, (s), n_);                               \
    len += (int)n_;                                            \
  } while (0)
  for (int row = 0; row < 3; row++) {
    char frac[40];
    int rowStart;
    if (row > 0) SG_PUT(separator);
    rowStart = len;
    int t = m->translation[row];
    if (translationFirst && t != 0) {
      if (WriteFraction(t, translationBase, decimal, frac, (int)sizeof frac) != 0) goto tooSmall;
      SG_PUT(frac);
    }
    for (int col = 0; col < 3; col++) {
      int e = m->rotation[3 * row + col];
      if (e == 0) continue;
      if (e < 0)
        SG_PUT("-");
      else if (len > rowStart)
        SG_PUT("+");
      int a = e < 0 ? -e : e;
      /* An element equal to the base is a coefficient of one and needs no number before its
         letter. */
      if (a != rotationBase) {
        if (WriteFraction(a, rotationBase, decimal, frac, (int)sizeof frac) != 0) goto tooSmall;
        SG_PUT(frac);
        SG_PUT("*");
      }
      char letter[2] = {letters[col], '\0'};
      SG_PUT(letter);
    }
    if (!translationFirst && t != 0) {
      /* A negative fraction brings its own minus sign, so a plus is added only for a positive one
         that follows other terms. */
      int negative = (t < 0) != (translationBase < 0);
      if (!negative && len > rowStart) SG_PUT("+");
      if (WriteFraction(t, translationBase, decimal, frac, (int)sizeof frac) != 0) goto tooSmall;
      SG_PUT(frac);
    }
    /* ParseOperationText refuses an empty expression, so a zero row must still produce a term. */
    if (len == rowStart) SG_PUT("0");
  }
#undef SG_PUT
  /* Equality also fails, because the terminator needs one more byte. */
  if (bufferSize <= 0 || len >= bufferSize) goto tooSmall;
  memcpy(buffer, work, (size_t)len);
  buffer[len] = '\0';
  return buffer;
tooSmall:
  SgErrorSet("Internal Error: RTMx2XYZ(): BufferXYZ too small");
  return NULL;
}
