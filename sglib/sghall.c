/* Hall symbols (explicit-origin notation): lattice symbol, matrix symbols,
 * optional change-of-basis operator. */
#include "sglib/sginternal.h"

#include <string.h>

/* Reads a Hall symbol from left to right and builds its operation set. Lattice part, matrix
   symbols and closing operator act in that order on a local working record, so a syntax error
   returns before the caller's record is written. Each matrix symbol is completed with default axes
   that depend on the symbols before it, turned into a rotation plus translation and added with
   closure at once. An operator in parentheses transforms the finished set last. The centring table
   also serves the reverse question, which letter fits a given translation set. */
typedef struct
{
  char letter;
  int n;
  int t[4][3];
} CentringType;

/* Translations in twelfths. Q only helps to recognise a translation set. */
static const CentringType gCentringTypes[] = {
    {'P', 1, {{0, 0, 0}}},
    {'A', 2, {{0, 0, 0}, {0, 6, 6}}},
    {'B', 2, {{0, 0, 0}, {6, 0, 6}}},
    {'C', 2, {{0, 0, 0}, {6, 6, 0}}},
    {'I', 2, {{0, 0, 0}, {6, 6, 6}}},
    {'R', 3, {{0, 0, 0}, {8, 4, 4}, {4, 8, 8}}},
    {'Q', 3, {{0, 0, 0}, {4, 8, 4}, {8, 4, 8}}},
    {'H', 3, {{0, 0, 0}, {8, 4, 0}, {4, 8, 0}}},
    {'F', 4, {{0, 0, 0}, {0, 6, 6}, {6, 0, 6}, {6, 6, 0}}},
};

/* Used by the setting matcher: the centring letter whose translation set
 * equals the record's, or 0. */
int SgOpsCentringLetter(const SgOps* ops)
{
  for (size_t c = 0; c < sizeof gCentringTypes / sizeof gCentringTypes[0]; c++) {
    const CentringType* ct = &gCentringTypes[c];
    /* Equal counts plus every tabulated vector being found prove the sets equal in any order,
       because the vectors within a table row are distinct. */
    if (ct->n != ops->nLatticeTranslations) continue;
    int all = 1;
    for (int i = 0; i < ct->n && all; i++) {
      int found = 0;
      for (int j = 0; j < ops->nLatticeTranslations && !found; j++)
        found = memcmp(ct->t[i], ops->latticeTranslations[j], sizeof ct->t[i]) == 0;
      all = found;
    }
    if (all) return ct->letter;
  }
  return 0;
}

/* One proper rotation, keyed by order and symbol together. GetRMx derives the other axis
   directions and the improper forms from it. */
typedef struct
{
  int order;
  int symbol; /* 0, '\'', '"', '*' */
  int r[9];
} RotationEntry;

/* Axis along c, in the order of the Hall notation's table. */
static const RotationEntry gRotations[] = {
    {1, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {2, 0, {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
    {2, '\'', {0, -1, 0, -1, 0, 0, 0, 0, -1}},
    {2, '"', {0, 1, 0, 1, 0, 0, 0, 0, -1}},
    {3, 0, {0, -1, 0, 1, -1, 0, 0, 0, 1}},
    {3, '*', {0, 0, 1, 1, 0, 0, 0, 1, 0}},
    {4, 0, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
    {6, 0, {1, -1, 0, 1, 0, 0, 0, 0, 1}},
};

/* Finds the entry for order and symbol, negates it if improper, then turns its axis from c to a or
   b. A letter of 0 leaves it along c. On -1, out is not written. */
int GetRMx(int improper, int order, int axisLetter, int axisSymbol, int out[9])
{
  /* Cyclic permutation of the axes and its transpose, which is also its inverse. A takes c to a,
     At takes c to b: the twofold diag(-1,-1,1) becomes diag(1,-1,-1) for x. */
  static const int A[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  static const int At[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  for (size_t e = 0; e < sizeof gRotations / sizeof gRotations[0]; e++) {
    if (gRotations[e].order != order || gRotations[e].symbol != axisSymbol) continue;
    int r[9];
    /* An improper operation is the rotation times -1, so -2 along c gives the mirror diag(1,1,-1). */
    for (int k = 0; k < 9; k++) r[k] = improper ? -gRotations[e].r[k] : gRotations[e].r[k];
    if (axisLetter == 'x' || axisLetter == 'X')
      SgRotMxMultiply3(A, r, At, out);
    else if (axisLetter == 'y' || axisLetter == 'Y')
      SgRotMxMultiply3(At, r, A, out);
    else
      memcpy(out, r, sizeof r);
    return 0;
  }
  return -1;
}

/* Records the message and returns the negative position. */
static int Fail(const char* message, int position)
{
  SgErrorSet(message);
  /* The 1 is added so that an error at position 0 is still negative. */
  return -(position + 1);
}

/* Returns 1 and the letter's shift in twelfths (6 is a half, 3 a quarter), or 0 with t zeroed when
   c is no translation letter. */
static int TranslationOfLetter(char c, int t[3])
{
  t[0] = t[1] = t[2] = 0;
  switch (SgLower(c)) {
    case 'a': t[0] = 6; return 1;
    case 'b': t[1] = 6; return 1;
    case 'c': t[2] = 6; return 1;
    case 'n': t[0] = t[1] = t[2] = 6; return 1;
    case 'u': t[0] = 3; return 1;
    case 'v': t[1] = 3; return 1;
    case 'w': t[2] = 3; return 1;
    case 'd': t[0] = t[1] = t[2] = 3; return 1;
    default: return 0;
  }
}

/* Three integers separated by blanks or one comma each; returns the
 * position after the third, or -1. */
static int ReadOriginShift(const char* s, int i, int shift[3])
{
  for (int k = 0; k < 3; k++) {
    while (SgIsBlank(s[i])) i++;
    /* A comma may stand only between numbers, and without one a blank is required, so "1-2 3" is
       refused. */
    if (k > 0 && s[i] == ',') {
      i++;
      while (SgIsBlank(s[i])) i++;
    } else if (k > 0 && !SgIsBlank(s[i - 1]))
      return -1;
    int sign = 1;
    if (s[i] == '+' || s[i] == '-') {
      if (s[i] == '-') sign = -1;
      i++;
    }
    if (!(s[i] >= '0' && s[i] <= '9')) return -1;
    long v = 0;
    while (s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      /* Checked after every digit, so neither v nor its later scaling to the operator's base can
         overflow. */
      if (v > 100000) return -1;
      i++;
    }
    shift[k] = (int)(sign * v);
  }
  return i;
}

/* With ops null the text is still parsed and transformed in full, which makes the call a pure
   check of the symbol. */
int SgOpsParseHall(const char* text, SgOps* ops, int flags)
{
  SgOps work;
  int i = 0, nGen = 0;
  int pedantic = (flags & SgHall_Pedantic) != 0;
  if (text == NULL) return Fail("Error: Lattice type not specified", 0);
  if (ops != NULL) {
    /* The parse adds to the caller's record; refuse one that is not a record. */
    if (ops->nLatticeTranslations < 1 || ops->nLatticeTranslations > SgOps_mLTr ||
        ops->nSeitz < 1 || ops->nSeitz > SgOps_mSMx || ops->nLatticeRotated < 1 ||
        ops->nLatticeRotated > ops->nLatticeTranslations || ops->nSeitzApplied < 1 ||
        ops->nSeitzApplied > ops->nSeitz || (ops->inversionFlag != 1 && ops->inversionFlag != 2))
      return SgIE(-1);
    SgOpsCopy(&work, ops);
  }
  if (ops == NULL) SgOpsReset(&work);

  if (!(flags & SgHall_NoLattice)) {
    while (SgIsBlank(text[i])) i++;
    if (text[i] == '-') {
      if (SgOpsAddInversionAndClose(&work, NULL) < 0) return -(i + 1);
      nGen++;
      i++;
    }
    if (text[i] == '\0') return Fail("Error: Lattice type not specified", i);
    const CentringType* ct = NULL;
    /* Either case is accepted. Q is left out because it is a translation set to recognise, not a
       letter to write. */
    for (size_t c = 0; c < sizeof gCentringTypes / sizeof gCentringTypes[0]; c++)
      if (gCentringTypes[c].letter == SgUpper(text[i]) && gCentringTypes[c].letter != 'Q')
        ct = &gCentringTypes[c];
    if (ct == NULL) return Fail("Error: Illegal symbol for centring type of cell", i);
    /* Starts at 1 because entry 0 is the zero translation that the record already holds. */
    for (int k = 1; k < ct->n; k++) {
      int before = work.nLatticeTranslations;
      if (SgOpsCloseLTr(&work, ct->t[k]) < 0) return -(i + 1);
      /* Centring translations count as generators only when closure is off, and then only if new. */
      if (work.expansionOff && work.nLatticeTranslations > before) nGen++;
    }
    i++;
  }

  /* Kept to tell whether a blank followed the letter: pedantic mode takes "P 2" but not "P2". */
  int afterLattice = i;
  while (SgIsBlank(text[i])) i++;
  if (text[i] == '\0' || text[i] == '(') {
    if (pedantic) return Fail("Error: Matrix symbol expected", i);
  } else if (pedantic && !(flags & SgHall_NoLattice) && i == afterLattice)
    return Fail("Error: Space expected after lattice type symbol", i);

  /* The default axis of a later symbol depends on its place in the sequence and on the order and
     axis of the first. */
  int nSymbol = 0, firstOrder = 0, firstAxis = 0;
  while (text[i] != '\0' && text[i] != '(') {
    int start = i, improper = 0, order, screw = 0;
    int axisLetter = 0, axisSymbol = 0, t[3] = {0, 0, 0};
    if (text[i] == '-') {
      improper = 1;
      i++;
      if (text[i] == '\0' || SgIsBlank(text[i]))
        return Fail("Error: Incomplete matrix symbol", i);
    }
    switch (text[i]) {
      case '1': order = 1; break;
      case '2': order = 2; break;
      case '3': order = 3; break;
      case '4': order = 4; break;
      case '6': order = 6; break;
      default: return Fail("Error: Expected a symbol for rotational order", i);
    }
    i++;
    /* A digit directly after the order is a screw component and must be smaller than the order:
       "21" passes, "22" fails. */
    if (text[i] >= '1' && text[i] <= '5') {
      screw = text[i] - '0';
      if (screw >= order) return Fail("Error: Improper screw translation", i);
      i++;
    }
    for (; text[i] != '\0' && !SgIsBlank(text[i]); i++) {
      char c = text[i];
      int lc = SgLower(c), sym = 0, lt[3];
      /* Leaving the symbol here lets the outer loop stop at the parenthesis, so the operator may
         follow without a blank. */
      if (c == '(') {
        if (pedantic) return Fail("Error: Space expected before change-of-basis operator", i);
        break;
      }
      if (lc == 'x' || lc == 'y' || lc == 'z') {
        if (axisLetter != 0) return Fail("Error: Multiple axis symbols", i);
        if (order == 1 || (order == 3 && axisSymbol == '*'))
          return Fail("Error: Inconsistent matrix symbol", i);
        axisLetter = lc;
        continue;
      }
      if (c == '\'' || c == ',' || c == '.') sym = '\'';
      else if (c == '"' || c == ':' || c == ';') sym = '"';
      else if (c == '*') sym = '*';
      if (sym != 0) {
        if (axisSymbol != 0) return Fail("Error: Multiple axis symbols", i);
        if (!((order == 2 && (sym == '\'' || sym == '"')) || (order == 3 && sym == '*')))
          return Fail("Error: Inconsistent matrix symbol", i);
        if (sym == '*' && axisLetter != 0) return Fail("Error: Inconsistent matrix symbol", i);
        if (screw != 0) return Fail("Error: Screw translation for non-principal direction", i);
        axisSymbol = sym;
        continue;
      }
      if (TranslationOfLetter(c, lt)) {
        /* Letters accumulate modulo a full cell, so the same half translation given twice cancels:
           6 + 6 gives 0. */
        for (int k = 0; k < 3; k++) t[k] = (t[k] + lt[k]) % SgOps_STBF;
        continue;
      }
      return Fail("Error: Malformed matrix symbol", i);
    }

    /* Default axes of the Hall notation. */
    if (axisLetter == 0 && axisSymbol == 0) {
      /* The first symbol defaults to z. A fourth or later one has no default and must name its
         axis unless its order is 1. */
      if (nSymbol == 0) {
        if (order != 1) axisLetter = 'z';
      } else if (nSymbol == 1) {
        if (order == 2 && (firstOrder == 2 || firstOrder == 4))
          axisLetter = 'x';
        else if (order == 2 && (firstOrder == 3 || firstOrder == 6)) {
          /* After a threefold or sixfold axis the twofold lies perpendicular to it, hence the
             primed entry turned to the first symbol's axis. */
          axisSymbol = '\'';
          axisLetter = firstAxis;
        } else if (order == 3 && (firstOrder == 2 || firstOrder == 4))
          axisSymbol = '*';
      } else if (nSymbol == 2) {
        if (order == 3) axisSymbol = '*';
      }
    }
    /* Also covers a first symbol 3*, which has no axis letter to pass on. */
    if ((axisSymbol == '\'' || axisSymbol == '"') && axisLetter == 0) axisLetter = 'z';
    if (axisLetter == 0 && order != 1 && !(order == 3 && axisSymbol == '*'))
      return Fail("Error: Need explicit axis symbol", start);

    SeitzMatrix m;
    if (GetRMx(improper, order, axisLetter, axisSymbol, m.rotation) != 0)
      return Fail("Internal Error: GetRMx() failed", start);
    memcpy(m.translation, t, sizeof t);
    if (screw != 0) {
      int k = axisLetter == 'x' ? 0 : axisLetter == 'y' ? 1 : 2;
      /* The shift is screw/order of a cell: 4 with screw 3 gives 3 * 12 / 4 = 9. The division is
         exact since 2, 3, 4 and 6 divide 12. */
      m.translation[k] = (m.translation[k] + screw * SgOps_STBF / order) % SgOps_STBF;
    }
    if (SgOpsAddSeitzAndClose(&work, &m) < 0) return -(start + 1);
    /* A plain 1 is not counted as a generator, but -1 is. */
    if (improper || order > 1) nGen++;
    /* Stored after the defaults are applied, so the second symbol sees the axis really used. */
    if (nSymbol == 0) {
      firstOrder = order;
      firstAxis = axisLetter;
    }
    nSymbol++;
    while (SgIsBlank(text[i])) i++;
  }

  int haveChange = 0;
  SeitzMatrix cb, cbInverse;
  if (text[i] == '(') {
    int open = i, shift[3];
    i++;
    /* Three integers are tried first; on -1 the same text is read again as x,y,z expressions. */
    int end = ReadOriginShift(text, i, shift);
    if (end >= 0) {
      memset(&cb, 0, sizeof cb);
      cb.rotation[0] = cb.rotation[4] = cb.rotation[8] = SgOps_CRBF;
      /* Shifts are given in twelfths, so 1 becomes 6 in base 72. */
      for (int k = 0; k < 3; k++) cb.translation[k] = shift[k] * (SgOps_CTBF / SgOps_STBF);
      i = end;
      while (SgIsBlank(text[i])) i++;
      if (text[i] != ')')
        return Fail("Error: Closing parenthesis expected after change-of-basis operator", i);
      i++;
    } else {
      int r = ParseOperationText(text + i, ')', &cb, SgOps_CRBF, SgOps_CTBF);
      if (r < 0) return Fail("Error: Malformed change-of-basis operator", i);
      /* r counts from i, so r - 1 is the last character consumed. It is not ')' when the text
         ended first. */
      if (r == 0 || text[i + r - 1] != ')')
        return Fail("Error: Closing parenthesis expected after change-of-basis operator", i + r);
      i += r;
    }
    /* Beyond these entries no crystallographic operator lies, and the
     * inverse's arithmetic would overflow. */
    for (int k = 0; k < 12; k++) {
      int v = k < 9 ? cb.rotation[k] : cb.translation[k - 9];
      /* The translation limit is 7200, so an origin shift may reach 1200 twelfths, or 100 cells,
         either way. */
      int limit = k < 9 ? SgOps_MaxCBRotation : SgOps_MaxCBTranslation;
      if (v > limit || v < -limit) return Fail("Error: Malformed change-of-basis operator", open);
    }
    /* An inverse that is not exact in these integer bases is refused here too, not just a zero
       determinant. */
    if (SgSeitzInverse(&cb, SgOps_CRBF, &cbInverse) == 0)
      return Fail("Error: Change-of-basis operator is not invertible", open);
    haveChange = 1;
  }
  while (SgIsBlank(text[i])) i++;
  if (text[i] != '\0') return Fail("Error: Unexpected extra character", i);

  if (ops != NULL) {
    if (!haveChange)
      SgOpsCopy(ops, &work);
    else {
      /* The change of basis adds to its target, so ops is emptied first. Its earlier operations
         are not lost, as work began as their copy and they are transformed along with the
         symbol's. */
      SgOpsReset(ops);
      /* The target must close, or not close, in the same way as the working set. */
      ops->expansionOff = work.expansionOff;
      if (SgOpsChangeBasis(&work, &cb, &cbInverse, ops) != 0) return -(i + 1);
    }
  } else if (haveChange) {
    /* A scratch target, so an operator that does not suit the set is refused even when no result
       is wanted. */
    SgOps check;
    SgOpsReset(&check);
    check.expansionOff = work.expansionOff;
    if (SgOpsChangeBasis(&work, &cb, &cbInverse, &check) != 0) return -(i + 1);
  }
  return nGen;
}
