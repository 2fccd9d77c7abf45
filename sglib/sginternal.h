/* Declarations shared between the library's own sources (and its tests);
 * not part of the library's interface. */
#ifndef SGLIB_SGINTERNAL_H
#define SGLIB_SGINTERNAL_H

#include "sglib/sglib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Error store (sgerror.c)                                                  */
/* ------------------------------------------------------------------------ */

/* Stores text only if no message was recorded yet. */
void SgErrorSet(const char* text);
/* Records "Internal Error: file \"<file>\", line <line>" and returns value. */
int SgErrorInternal(int value, const char* file, int line);
#define SgIE(value) SgErrorInternal((value), __FILE__, __LINE__)

/* ------------------------------------------------------------------------ */
/* Integer arithmetic (sgmath.c)                                            */
/* ------------------------------------------------------------------------ */

int SgGcd(int a, int b);
int SgGcdList(const int* values, int n);
int SgLcm(int a, int b);
/* Divides *numerator and *denominator by their gcd, denominator positive. */
void SgReduceFraction(int* numerator, int* denominator);

/* out = R.v, each component reduced into 0..modulus-1 when modulus > 0.
 * out may not alias v. */
void SgRotMxMultiplyVector(const int r[9], const int v[3], int modulus, int out[3]);
/* out = a.b; out may alias neither. */
void SgRotMxMultiply(const int a[9], const int b[9], int out[9]);
/* out = a.r.b */
void SgRotMxMultiply3(const int a[9], const int r[9], const int b[9], int out[9]);
/* Rotation r1.r2, translation r1.t2 + t1, translation reduced into 0..11. */
void SgSeitzMultiply(const SeitzMatrix* m1, const SeitzMatrix* m2, SeitzMatrix* out);
/* Rotation r1.r2, translation r1.t2 + f.t1, reduced into 0..modulus-1 when
 * modulus > 0. */
void SgSeitzMultiplyBase(const SeitzMatrix* m1, const SeitzMatrix* m2, int f, int modulus,
                         SeitzMatrix* out);
int SgRotMxTrace(const int r[9]);
int SgRotMxDeterminant(const int r[9]);
void SgRotMxAdjugate(const int r[9], int out[9]);
/* out = adj(r).base^2 / det(r). Returns det, or 0 when det is 0 or a
 * quotient is not exact. */
int SgRotMxInverse(const int r[9], int base, int out[9]);
/* Rotation: SgRotMxInverse with rotationBase; translation -R^-1.T /
 * rotationBase. Returns det, or 0 when a division is not exact. */
int SgSeitzInverse(const SeitzMatrix* m, int rotationBase, SeitzMatrix* out);
/* Integer row-echelon form of the nRows x nCols matrix m (row by row), in
 * place; the smallest non-zero absolute value is the pivot, pivots made
 * positive. Returns the rank. */
int SgRowEchelon(int* m, int nRows, int nCols);
/* Integer solution of the echelon matrix m (rank rows used): free
 * components of sol (those without a pivot) must be set on entry; the
 * others are filled, all scaled to clear denominators. 0, or -1 when no
 * integer solution fits an int. */
int SgBackSubstitution(const int* m, int nRows, int nCols, int* sol);
/* out = base.x rounded half away from zero. 0, or -1 when the rounding
 * error divided by base exceeds 0.0001. */
int SgRealToInt(double x, int base, int* out);

/* ------------------------------------------------------------------------ */
/* Text helpers (sgtext.c)                                                  */
/* ------------------------------------------------------------------------ */

/* White space or '_': symbols may use '_' where a blank stands. */
int SgIsBlank(char c);
/* White space only. */
int SgIsWhite(char c);
/* ASCII case changes; other characters unchanged. */
char SgUpper(char c);
char SgLower(char c);

/* ------------------------------------------------------------------------ */
/* Setting lookup                                                           */
/* ------------------------------------------------------------------------ */

/* The lattice letter whose translation set equals the record's (same count,
 * same vectors in any order), 'Q' included; 0 when none. */
int SgOpsCentringLetter(const SgOps* ops);

#ifdef __cplusplus
}
#endif

#endif
