/* Canonical form of an operation set: the same group built from different
 * symbols gives the same record, so SgOpsCompare decides equality. */
#include "sglib/sginternal.h"

#include <string.h>

/* Plain absolute value, used to compare magnitudes and rotation orders without their sign. */
static int Abs(int a)
{
  return a < 0 ? -a : a;
}

/* Into -5..6. */
static int Centre(int a)
{
  /* C's % keeps the sign of a, so a negative remainder is lifted before the upper half is folded
     down. In base 12, 7 becomes -5, -7 becomes 5, and 6 stays 6. */
  a %= SgOps_STBF;
  if (a < 0) a += SgOps_STBF;
  return a > SgOps_STBF / 2 ? a - SgOps_STBF : a;
}

/* The translation order: more zeros first; then non-zero where the other is
 * zero; then smaller magnitudes; then larger values. */
static int Precedes(const int u[3], const int v[3])
{
  int zu = (u[0] == 0) + (u[1] == 0) + (u[2] == 0);
  int zv = (v[0] == 0) + (v[1] == 0) + (v[2] == 0);
  if (zu != zv) return zu > zv;
  /* At the first position where just one of the two is zero, the other wins: (6,0,0) precedes
     (0,6,0). */
  for (int k = 0; k < 3; k++)
    if ((u[k] == 0) != (v[k] == 0)) return u[k] != 0;
  for (int k = 0; k < 3; k++)
    if (Abs(u[k]) != Abs(v[k])) return Abs(u[k]) < Abs(v[k]);
  for (int k = 0; k < 3; k++)
    if (u[k] != v[k]) return u[k] > v[k];
  return 0;
}

/* Compares as -1/0/1 in the translation order. */
static int TranslationOrder(const int u[3], const int v[3])
{
  if (Precedes(u, v)) return -1;
  if (Precedes(v, u)) return 1;
  return 0;
}

/* Picks, from w and its sums with the lattice translations, the vector that comes first in the
   translation order, so operations that differ by a lattice translation end up the same. Slot 0 is
   not added because w itself stands for it. With a centring (6,6,0), w = (6,6,3) also offers
   (0,0,3), which wins. */
static void CanonicalTranslation(const SgOps* ops, const int w[3], int out[3])
{
  int best[3] = {Centre(w[0]), Centre(w[1]), Centre(w[2])};
  for (int i = 1; i < ops->nLatticeTranslations; i++) {
    int c[3];
    for (int k = 0; k < 3; k++) c[k] = Centre(ops->latticeTranslations[i][k] + w[k]);
    if (Precedes(c, best)) memcpy(best, c, sizeof best);
  }
  /* Candidates are compared centred but stored from 0 up: -5 goes back to 7. */
  for (int k = 0; k < 3; k++) out[k] = best[k] < 0 ? best[k] + SgOps_STBF : best[k];
}

typedef struct
{
  SeitzMatrix m;
  RotationInfo info;
} Keyed;

/* Higher rotation orders come first, and a proper rotation goes before an improper one of the same
   order: 6, -6, 4, 2, -2. The raw elements settle what is left, so 0 means equal matrices. */
static int CompareMatrices(const Keyed* a, const Keyed* b)
{
  int aa = Abs(a->info.type), ab = Abs(b->info.type);
  if (aa != ab) return aa > ab ? -1 : 1;
  if (a->info.type != b->info.type) return a->info.type > b->info.type ? -1 : 1;
  int c = TranslationOrder(a->info.axis, b->info.axis);
  if (c != 0) return c;
  if (a->info.sense != b->info.sense) return a->info.sense > b->info.sense ? -1 : 1;
  c = TranslationOrder(a->m.translation, b->m.translation);
  if (c != 0) return c;
  for (int k = 0; k < 9; k++)
    if (a->m.rotation[k] != b->m.rotation[k]) return a->m.rotation[k] < b->m.rotation[k] ? -1 : 1;
  for (int k = 0; k < 3; k++)
    if (a->m.translation[k] != b->m.translation[k])
      return a->m.translation[k] < b->m.translation[k] ? -1 : 1;
  return 0;
}

static int CompareLattice(const int u[3], const int v[3])
{
  for (int k = 0; k < 3; k++)
    if (u[k] != v[k]) return u[k] < v[k] ? -1 : 1;
  return 0;
}

/* The order of steps matters: the inversion translation is reduced first because matrices are
   rebuilt from it, and sorting comes after the translations are reduced because it compares them.
   Slot 0 of both lists stays in place. */
int SgOpsTidy(SgOps* ops)
{
  if (ops->nSeitz < 1 || ops->nSeitz > SgOps_mSMx || ops->nLatticeTranslations < 1 ||
      ops->nLatticeTranslations > SgOps_mLTr)
    return SgIE(-1);
  if (ops->inversionFlag == 2) {
    int t[3];
    CanonicalTranslation(ops, ops->inversionTranslation, t);
    memcpy(ops->inversionTranslation, t, sizeof t);
    for (int i = 1; i < ops->nSeitz; i++) {
      RotationInfo ri;
      SeitzMatrix* m = &ops->seitz[i];
      int type = GetRotationInfo(m->rotation, &ri);
      if (type == 0) return SgIE(-1);
      if (type < 0) {
        /* With inversion translation t, (R, v) and (-R, t - v) are in the same group, so the
           proper one is kept. For t = 0, a component 3 becomes -3 and then 9. */
        for (int k = 0; k < 9; k++) m->rotation[k] = -m->rotation[k];
        for (int k = 0; k < 3; k++) {
          int v = (ops->inversionTranslation[k] - m->translation[k]) % SgOps_STBF;
          m->translation[k] = v < 0 ? v + SgOps_STBF : v;
        }
      }
    }
  }
  for (int i = 1; i < ops->nSeitz; i++) {
    int t[3];
    CanonicalTranslation(ops, ops->seitz[i].translation, t);
    memcpy(ops->seitz[i].translation, t, sizeof t);
  }

  /* Insertion sorts: at most 107 translations and 23 matrices. */
  if (ops->nLatticeTranslations > 2)
    for (int i = 2; i < ops->nLatticeTranslations; i++) {
      int v[3];
      memcpy(v, ops->latticeTranslations[i], sizeof v);
      int j = i;
      while (j > 1 && CompareLattice(ops->latticeTranslations[j - 1], v) > 0) {
        memcpy(ops->latticeTranslations[j], ops->latticeTranslations[j - 1], sizeof v);
        j--;
      }
      memcpy(ops->latticeTranslations[j], v, sizeof v);
    }
  for (int i = ops->nLatticeTranslations; i < SgOps_mLTr; i++)
    memset(ops->latticeTranslations[i], 0, sizeof ops->latticeTranslations[i]);

  if (ops->nSeitz > 2) {
    /* Slot 0 is neither filled nor read: the shift below stops at j = 1. */
    Keyed keyed[SgOps_mSMx];
    for (int i = 1; i < ops->nSeitz; i++) {
      keyed[i].m = ops->seitz[i];
      if (GetRotationInfo(keyed[i].m.rotation, &keyed[i].info) == 0) return SgIE(-1);
    }
    for (int i = 2; i < ops->nSeitz; i++) {
      Keyed k = keyed[i];
      int j = i;
      while (j > 1 && CompareMatrices(&keyed[j - 1], &k) > 0) {
        keyed[j] = keyed[j - 1];
        j--;
      }
      keyed[j] = k;
    }
    for (int i = 1; i < ops->nSeitz; i++) ops->seitz[i] = keyed[i].m;
  }
  /* Unused slots get one fixed filler, so leftovers cannot make equal groups differ. */
  for (int i = ops->nSeitz; i < SgOps_mSMx; i++) {
    memset(&ops->seitz[i], 0, sizeof ops->seitz[i]);
    ops->seitz[i].rotation[0] = ops->seitz[i].rotation[4] = ops->seitz[i].rotation[8] = -1;
  }
  return 0;
}
