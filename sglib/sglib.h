/*
 * sglib: space-group operation sets from Hall and Hermann-Mauguin symbols.
 *
 * Plain C99. A space group is one fixed-size record (SgOps): the lattice
 * (centring) translations, an optional inversion centre and the Seitz
 * matrices of the coset representatives. Translations are integers in
 * twelfths of the cell edges (SgOps_STBF), rotations integer 3x3 matrices
 * stored row by row.
 *
 * Conventions:
 *  - functions return a negative value on error (usually -1; the Hall parser
 *    returns a negative position) after recording a message;
 *  - only the first message of the process is kept, in gSgErrorMessage;
 *  - records are owned by the caller and passed by pointer; nothing here
 *    allocates memory.
 *
 * Threads: gSgErrorMessage and the static text buffers (SgErrorInternal,
 * FormatFraction and RTMx2XYZ without a caller buffer) are process-wide and
 * unguarded. The library must be used from one thread at a time.
 */
#ifndef SGLIB_SGLIB_H
#define SGLIB_SGLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Bases and capacities                                                     */
/* ------------------------------------------------------------------------ */

#define SgOps_mLTr 108 /* capacity of the lattice-translation array */
#define SgOps_mSMx 24  /* capacity of the Seitz-matrix array */
#define SgOps_STBF 12  /* translation base of the operation set (twelfths) */
#define SgOps_CRBF 12  /* rotation base of change-of-basis operators */
#define SgOps_CTBF 72  /* translation base of change-of-basis operators */

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

typedef struct
{
  int rotation[9];    /* row by row */
  int translation[3]; /* in the record: twelfths, 0..11 */
} SeitzMatrix;

typedef struct
{
  int expansionOff;         /* non-zero: store operations without closure */
  int nLatticeRotated;      /* closure bookkeeping, 1 after a reset */
  int nSeitzApplied;        /* closure bookkeeping, 1 after a reset */
  int nLatticeTranslations; /* at least 1; entry 0 is (0,0,0) */
  int inversionFlag;        /* 1 without inversion centre, 2 with one */
  int nSeitz;               /* at least 1; entry 0 is the identity */
  int latticeTranslations[SgOps_mLTr][3];
  int inversionTranslation[3]; /* t of (-1, t); centre at t/2 */
  SeitzMatrix seitz[SgOps_mSMx];
} SgOps;

/* ------------------------------------------------------------------------ */
/* Error reporting                                                          */
/* ------------------------------------------------------------------------ */

/* First error text of the process, null while none was recorded; a caller
 * may set it back to null to see the next one. */
extern const char* gSgErrorMessage;

/* ------------------------------------------------------------------------ */
/* Operation set                                                            */
/* ------------------------------------------------------------------------ */

void SgOpsReset(SgOps* ops);
/* 0 already present, 1 appended, -1 when full. */
int SgOpsAddLTr(SgOps* ops, const int t[3]);
/* t may be null for (0,0,0). 1, the SgOpsAddLTr result when the group
 * already had an inversion centre, or -1. */
int SgOpsAddInversion(SgOps* ops, const int t[3]);
/* No group closure. 1 appended or accounted for, 0 translation already
 * known, -1 on error. */
int SgOpsAddSeitz(SgOps* ops, const SeitzMatrix* m);
/* newTranslation may be null. 0 or -1. */
int SgOpsCloseLTr(SgOps* ops, const int newTranslation[3]);
int SgOpsAddInversionAndClose(SgOps* ops, const int t[3]);
/* m may be null: only close. 0 or -1. Operations are appended in the order
 * that the rest of the system relies on. */
int SgOpsAddSeitzAndClose(SgOps* ops, const SeitzMatrix* m);
void SgOpsCopy(SgOps* destination, const SgOps* source);
/* Meaningful on records in canonical order (SgOpsTidy). */
int SgOpsCompare(const SgOps* a, const SgOps* b);

/* ------------------------------------------------------------------------ */
/* Change of basis and operation text                                       */
/* ------------------------------------------------------------------------ */

/* Largest entries of a change-of-basis operator and of its inverse: a
 * coefficient of 12 and a shift of 100 cells keep the arithmetic in int. */
#define SgOps_MaxCBRotation (12 * SgOps_CRBF)
#define SgOps_MaxCBTranslation (100 * SgOps_CTBF)

/* target := C.S.C^-1 for every operation of source. cb and cbInverse have
 * rotation base SgOps_CRBF and translation base SgOps_CTBF. target must not
 * be source; it is added to (reset it first). 0 or -1. */
int SgOpsChangeBasis(const SgOps* source, const SeitzMatrix* cb, const SeitzMatrix* cbInverse,
                     SgOps* target);

/* Reads "x,y,-x+z" style text (three expressions, ',' or ';' between, the
 * third ended by closing or the end of text). Returns the position after
 * the closing character (the text length when the text ended first), or a
 * negative value on error. */
int ParseOperationText(const char* text, int closing, SeitzMatrix* out, int rotationBase,
                       int translationBase);

/* n/d as "0", "%d" or "%d/%d". buffer may be null (a static buffer of 40
 * characters is used). Null when it does not fit. */
const char* FormatFraction(int numerator, int denominator, int decimal, char* buffer,
                           int bufferSize);

/* x,y,z text of a Seitz matrix. separator null means ",". buffer may be null
 * (a static buffer of 80 characters is used). Null when it does not fit. */
const char* RTMx2XYZ(const SeitzMatrix* m, int rotationBase, int translationBase, int decimal,
                     int translationFirst, int lowerCase, const char* separator, char* buffer,
                     int bufferSize);

/* ------------------------------------------------------------------------ */
/* Hall symbols                                                             */
/* ------------------------------------------------------------------------ */

#define SgHall_Pedantic 1  /* matrix symbol required, blanks between parts */
#define SgHall_NoLattice 2 /* matrix symbols only, no lattice part */

/* Parses text into a copy of ops (a reset record when ops is null) and on
 * success stores the result into ops. The symbol's operations are added to
 * what ops holds: reset it first (SgOpsReset) for the group of the symbol
 * alone. Returns the number of generators
 * (0 or more), or a negative value derived from the error position. */
int SgOpsParseHall(const char* text, SgOps* ops, int flags);

/* Rotation matrix of one matrix symbol. axisLetter: 'x', 'y', 'z' or 0;
 * axisSymbol: 0, '\'', '"' or '*'. 0, or -1 when no entry matches. */
int GetRMx(int improper, int order, int axisLetter, int axisSymbol, int out[9]);

/* ------------------------------------------------------------------------ */
/* Canonical form and point group                                           */
/* ------------------------------------------------------------------------ */

typedef struct
{
  int type;    /* 1,2,3,4,6 proper; -1,-2,-3,-4,-6 improper; 0 other */
  int axis[3]; /* for |type| > 1, last non-zero component positive */
  int sense;   /* -1, 0, 1 */
} RotationInfo;

/* Fills info (all zero for a non-crystallographic matrix); returns type. */
int GetRotationInfo(const int r[9], RotationInfo* info);

/* The 32 crystallographic point groups; orientation variants are one. */
typedef enum
{
  SgPG_Unknown = 0,
  SgPG_1, SgPG_1b, SgPG_2, SgPG_m, SgPG_2_m,
  SgPG_222, SgPG_mm2, SgPG_mmm,
  SgPG_4, SgPG_4b, SgPG_4_m, SgPG_422, SgPG_4mm, SgPG_4b2m, SgPG_4_mmm,
  SgPG_3, SgPG_3b, SgPG_32, SgPG_3m, SgPG_3bm,
  SgPG_6, SgPG_6b, SgPG_6_m, SgPG_622, SgPG_6mm, SgPG_6bm2, SgPG_6_mmm,
  SgPG_23, SgPG_m3b, SgPG_432, SgPG_4b3m, SgPG_m3bm
} SgPointGroup;

/* SgPG_Unknown after recording an internal error. */
int SgOpsPointGroup(const SgOps* ops);
/* Canonical order, so that SgOpsCompare decides equality. 0 or -1. */
int SgOpsTidy(SgOps* ops);

/* ------------------------------------------------------------------------ */
/* Symbol tables and lookup                                                 */
/* ------------------------------------------------------------------------ */

typedef struct
{
  int number;              /* 0 = none */
  const char* qualifier;   /* null when none */
  const char* hermannMauguin;
  const char* hall[2];     /* hall[1] null for a single alternative */
} SgSettingRow;

#define SgNbSettingRows 490

/* SgNbSettingRows rows in table order, then a row with number 0. */
extern const SgSettingRow gSpaceGroupSettings[SgNbSettingRows + 1];
/* Index 1..230, "C2h^5" style; index 0 is null. */
extern const char* const gSchoenfliesNames[231];
/* Index 3..15: unique axis b, unique axis c (no blanks). */
extern const char* const gMonoclinicDefaultSymbols[16][2];
/* Index 1..230: SgPointGroup of the number; index 0 unknown. */
extern const int gSpaceGroupPointGroups[231];

/* Texts point into the constant tables (the lookup's "hall:" form points
 * into the caller's text). A cleared record has number 0 and empty texts,
 * never null ones. */
typedef struct
{
  int number;                 /* 0 = none */
  const char* schoenflies;
  const char* qualifier;      /* "" when none */
  const char* hermannMauguin; /* with blanks, as tabulated */
  int extension;              /* 0, '1', '2', 'H' or 'R' */
  const char* hall;
} SpaceGroupSetting;

/* Number 0 and empty texts: the record of a group that matches no setting. */
void SgClearSetting(SpaceGroupSetting* out);

/* convention: 'A' or 'a'; 'I', 'i' or '1'; anything else the default.
 * Returns the number (> 0), 0 when not found, -1 on an internal error.
 * With the default convention a text "hall: <symbol>" or "hall <symbol>"
 * returns 0 with out->hall pointing at the symbol inside text. */
int SgOpsLookupSymbol(int convention, const char* text, SpaceGroupSetting* out);

/* Number of the first tabulated setting with exactly the operations of ops,
 * 0 when none, -1 on an internal error. */
int SgOpsMatchSetting(const SgOps* ops, SpaceGroupSetting* out);

#ifdef __cplusplus
}
#endif

#endif
