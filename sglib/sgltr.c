/* The operation-set record: lattice translations, inversion and Seitz
 * matrices kept closed as a group. */
#include "sglib/sginternal.h"

#include <stddef.h>
#include <string.h>

/* Grows a symmetry group from generators, held as translations reduced modulo SgOps_STBF, at most
   one inversion, and one Seitz matrix for each pair of rotations R and -R. The adding functions
   store one element, or turn a repeat into the translation or inversion it implies. The closing
   functions then form matrix products and finish in SgOpsCloseLTr, which rotates and sums
   translations until nothing new appears. SgOpsReset has to run first, because the closing loops
   start at index 1 and take entry 0 to be the identity. With expansionOff set, products,
   commutators and closure are skipped. */
static int Mod12(int a)
{
  int r = a % SgOps_STBF;
  return r < 0 ? r + SgOps_STBF : r;
}

/* Counts start at 1 because the zero translation and the unit matrix occupy entry 0. An
   inversionFlag of 1 means no inversion, 2 means one is stored. */
void SgOpsReset(SgOps* ops)
{
  ops->expansionOff = 0;
  ops->nLatticeRotated = 1;
  ops->nSeitzApplied = 1;
  ops->nLatticeTranslations = 1;
  ops->inversionFlag = 1;
  ops->nSeitz = 1;
  memset(ops->latticeTranslations[0], 0, sizeof ops->latticeTranslations[0]);
  memset(ops->inversionTranslation, 0, sizeof ops->inversionTranslation);
  memset(&ops->seitz[0], 0, sizeof ops->seitz[0]);
  ops->seitz[0].rotation[0] = ops->seitz[0].rotation[4] = ops->seitz[0].rotation[8] = 1;
}

/* Returns 1 for a new vector, 0 for one already listed and -1 when the list is full. The search
   precedes the size test, so a full list still accepts a repeat. */
int SgOpsAddLTr(SgOps* ops, const int t[3])
{
  int v[3] = {Mod12(t[0]), Mod12(t[1]), Mod12(t[2])};
  for (int i = 0; i < ops->nLatticeTranslations; i++) {
    const int* u = ops->latticeTranslations[i];
    if (u[0] == v[0] && u[1] == v[1] && u[2] == v[2]) return 0;
  }
  if (ops->nLatticeTranslations >= SgOps_mLTr) {
    SgErrorSet("Internal Error: SgOps_mLTr too small");
    return -1;
  }
  memcpy(ops->latticeTranslations[ops->nLatticeTranslations++], v, sizeof v);
  return 1;
}

/* R.t_inv + 2T - t_inv: an inversion commutes with (R, T) only up to this
 * lattice translation. */
static int AddInversionCommutator(SgOps* ops, const SeitzMatrix* m)
{
  int rt[3], d[3];
  SgRotMxMultiplyVector(m->rotation, ops->inversionTranslation, 0, rt);
  for (int k = 0; k < 3; k++) d[k] = rt[k] + 2 * m->translation[k] - ops->inversionTranslation[k];
  return SgOpsAddLTr(ops, d) < 0 ? -1 : 0;
}

/* A second inversion is not stored: two inversions applied in turn give the pure translation t1 -
   t2, which joins the lattice list instead. A null t means the inversion at the origin. */
int SgOpsAddInversion(SgOps* ops, const int t[3])
{
  static const int zero[3] = {0, 0, 0};
  if (t == NULL) t = zero;
  if (ops->inversionFlag == 2) {
    int d[3];
    for (int k = 0; k < 3; k++) d[k] = ops->inversionTranslation[k] - t[k];
    return SgOpsAddLTr(ops, d);
  }
  for (int k = 0; k < 3; k++) ops->inversionTranslation[k] = Mod12(t[k]);
  ops->inversionFlag = 2;
  /* Entry 0 is skipped because the identity gives t_inv + 0 - t_inv = 0. Matrices that arrive
     later get their commutator in SgOpsAddSeitz. */
  if (!ops->expansionOff)
    for (int i = 1; i < ops->nSeitz; i++)
      if (AddInversionCommutator(ops, &ops->seitz[i]) < 0) return -1;
  return 1;
}

static int SameRotation(const int a[9], const int b[9], int sign)
{
  for (int k = 0; k < 9; k++)
    if (a[k] != sign * b[k]) return 0;
  return 1;
}

int SgOpsAddSeitz(SgOps* ops, const SeitzMatrix* m)
{
  for (int i = 0; i < ops->nSeitz; i++) {
    const SeitzMatrix* s = &ops->seitz[i];
    /* Two operations with the same rotation differ by a pure translation, so only that difference
       is new. */
    if (SameRotation(m->rotation, s->rotation, 1)) {
      int d[3];
      for (int k = 0; k < 3; k++) d[k] = s->translation[k] - m->translation[k];
      return SgOpsAddLTr(ops, d);
    }
    /* For opposite rotations, m times the inverse of s is an inversion with translation T_m + T_s.
       Passing -1 itself matches entry 0 here and so becomes the inversion rather than a matrix. */
    if (SameRotation(m->rotation, s->rotation, -1)) {
      int t[3];
      for (int k = 0; k < 3; k++) t[k] = m->translation[k] + s->translation[k];
      return SgOpsAddInversion(ops, t);
    }
  }
  if (ops->nSeitz >= SgOps_mSMx) {
    SgErrorSet("Error: Non-crystallographic rotation matrix encountered");
    return -1;
  }
  SeitzMatrix* n = &ops->seitz[ops->nSeitz++];
  memcpy(n->rotation, m->rotation, sizeof n->rotation);
  for (int k = 0; k < 3; k++) n->translation[k] = Mod12(m->translation[k]);
  if (ops->inversionFlag == 2 && !ops->expansionOff)
    if (AddInversionCommutator(ops, n) < 0) return -1;
  return 1;
}

/* Adds R.t for the Seitz matrices [s0, nSeitz) and the translations
 * [l0, l1) (l1 < 0: up to the growing count). */
static int RotateTranslations(SgOps* ops, int s0, int l0, int l1)
{
  for (int l = l0; l < (l1 < 0 ? ops->nLatticeTranslations : l1); l++)
    for (int s = s0; s < ops->nSeitz; s++) {
      int rt[3];
      SgRotMxMultiplyVector(ops->seitz[s].rotation, ops->latticeTranslations[l], 0, rt);
      if (SgOpsAddLTr(ops, rt) < 0) return -1;
    }
  return 0;
}

int SgOpsCloseLTr(SgOps* ops, const int newTranslation[3])
{
  if (ops->expansionOff) {
    if (newTranslation != NULL && SgOpsAddLTr(ops, newTranslation) < 0) return -1;
    return 0;
  }
  /* Matrices added since the last closure act on the translations known then. */
  for (int l = 1; l < ops->nLatticeRotated; l++)
    for (int s = ops->nSeitzApplied; s < ops->nSeitz; s++) {
      int rt[3];
      SgRotMxMultiplyVector(ops->seitz[s].rotation, ops->latticeTranslations[l], 0, rt);
      if (SgOpsAddLTr(ops, rt) < 0) return -1;
    }
  /* The older translations have now met every matrix. Those found above lie at or beyond
     nLatticeRotated, so the loop below still rotates them. */
  ops->nSeitzApplied = ops->nSeitz;

  int pending[3], havePending = 0;
  if (newTranslation != NULL) {
    memcpy(pending, newTranslation, sizeof pending);
    havePending = 1;
  }
  /* Walks the sums of entries i and j with 1 <= j <= i, starting at the first unclosed entry. With
     one new vector v at index 1, v + v is tried; if it reduces to zero, nothing is added, i
     becomes 2 and the walk ends. Each sum is rotated before the next is formed. */
  int i = ops->nLatticeRotated, j = 1;
  for (;;) {
    if (havePending && SgOpsAddLTr(ops, pending) < 0) return -1;
    havePending = 0;
    if (RotateTranslations(ops, 1, ops->nLatticeRotated, -1) < 0) return -1;
    ops->nLatticeRotated = ops->nLatticeTranslations;
    if (j > i) {
      i++;
      j = 1;
    }
    if (i >= ops->nLatticeTranslations) return 0;
    for (int k = 0; k < 3; k++)
      pending[k] = ops->latticeTranslations[j][k] + ops->latticeTranslations[i][k];
    havePending = 1;
    j++;
  }
}

int SgOpsAddInversionAndClose(SgOps* ops, const int t[3])
{
  if (SgOpsAddInversion(ops, t) < 0) return -1;
  return SgOpsCloseLTr(ops, NULL);
}

int SgOpsAddSeitzAndClose(SgOps* ops, const SeitzMatrix* m)
{
  if (ops->expansionOff) return (m != NULL && SgOpsAddSeitz(ops, m) < 0) ? -1 : 0;
  int first = ops->nSeitz;
  if (m != NULL && SgOpsAddSeitz(ops, m) < 0) return -1;
  /* New products are appended and raise nSeitz, so they take their own turn as k. If m gave only a
     translation or an inversion, nSeitz stays at first and just the lattice closure runs. */
  for (int k = first; k < ops->nSeitz; k++)
    for (int j = 1; j <= k; j++) {
      SeitzMatrix p;
      SgSeitzMultiply(&ops->seitz[j], &ops->seitz[k], &p);
      if (SgOpsAddSeitz(ops, &p) < 0) return -1;
    }
  return SgOpsCloseLTr(ops, NULL);
}

void SgOpsCopy(SgOps* destination, const SgOps* source)
{
  /* memcpy must not be given overlapping objects, so copying a record onto itself is skipped. */
  if (destination != source) memcpy(destination, source, sizeof *destination);
}

/* Entries are compared by position, so the same group stored in another order counts as different;
   SgOpsMatchSetting tidies both records beforehand. */
int SgOpsCompare(const SgOps* a, const SgOps* b)
{
  const int ha[6] = {a->expansionOff, a->nLatticeRotated, a->nSeitzApplied,
                     a->nLatticeTranslations, a->inversionFlag, a->nSeitz};
  const int hb[6] = {b->expansionOff, b->nLatticeRotated, b->nSeitzApplied,
                     b->nLatticeTranslations, b->inversionFlag, b->nSeitz};
  for (int k = 0; k < 6; k++)
    if (ha[k] != hb[k]) return ha[k] < hb[k] ? -1 : 1;
  int c = memcmp(a->latticeTranslations, b->latticeTranslations, sizeof a->latticeTranslations);
  if (c != 0) return c;
  c = memcmp(a->inversionTranslation, b->inversionTranslation, sizeof a->inversionTranslation);
  if (c != 0) return c;
  return memcmp(a->seitz, b->seitz, sizeof a->seitz);
}
