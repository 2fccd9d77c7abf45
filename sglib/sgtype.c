/* Rotation types, axes and senses; the crystallographic point group of an
 * operation set. */
#include "sglib/sginternal.h"

#include <string.h>

/* Determinant and trace together fix the type; a pair outside the two tables gives 0. A return of
   0 leaves info all zero. Types 1 and -1 have no axis, and types 2 and -2 no sense, so those
   fields stay 0. */
int GetRotationInfo(const int r[9], RotationInfo* info)
{
  memset(info, 0, sizeof *info);
  int det = SgRotMxDeterminant(r), tr = SgRotMxTrace(r), type = 0;
  if (det == 1) {
    switch (tr) {
      case 3: type = 1; break;
      case -1: type = 2; break;
      case 0: type = 3; break;
      case 1: type = 4; break;
      case 2: type = 6; break;
      default: break;
    }
  } else if (det == -1) {
    switch (tr) {
      case -3: type = -1; break;
      case 1: type = -2; break;
      case 0: type = -3; break;
      case -1: type = -4; break;
      case -2: type = -6; break;
      default: break;
    }
  }
  if (type == 0) return 0;
  info->type = type;
  if (type == 1 || type == -1) return type;

  /* Axis: integer solution of (R' - I).v = 0, R' the proper part. */
  int s = type > 0 ? 1 : -1, m[9];
  /* k % 4 == 0 picks the diagonal, elements 0, 4 and 8. */
  for (int k = 0; k < 9; k++) m[k] = s * r[k] - (k % 4 == 0 ? 1 : 0);
  if (SgRowEchelon(m, 3, 3) != 2) {
    memset(info, 0, sizeof *info);
    return 0;
  }
  int v[3] = {0, 0, 0}, pivotColumn[3] = {0, 0, 0};
  for (int row = 0; row < 2; row++)
    for (int c = 0; c < 3; c++)
      if (m[3 * row + c] != 0) {
        pivotColumn[c] = 1;
        break;
      }
  /* The column without a pivot is free, and a non-zero value there keeps the solution from being
     the zero vector. A fourfold rotation about the third axis has its pivots in columns 0 and 1,
     so v starts as (0,0,1). */
  for (int c = 0; c < 3; c++)
    if (!pivotColumn[c]) v[c] = 1;
  if (SgBackSubstitution(m, 3, 3, v) != 0) {
    memset(info, 0, sizeof *info);
    return 0;
  }
  /* v and -v solve the same equations, so the last non-zero component is made positive: (1,-1,0)
     becomes (-1,1,0). A rotation and its inverse then share an axis and differ in sense. */
  int last = v[2] != 0 ? v[2] : v[1] != 0 ? v[1] : v[0];
  if (last < 0)
    for (int k = 0; k < 3; k++) v[k] = -v[k];
  memcpy(info->axis, v, sizeof v);

  int a = type < 0 ? -type : type;
  if (a == 3 || a == 4 || a == 6) {
    /* The sense is the sign of det(e, R'e, v) with e the first basis vector. For an axis along e
       that is zero, so the second basis vector takes over. With r[3] = 1, r[6] = 0 and v = (0,0,1)
       the value is 1; the inverse rotation has r[3] = -1 and gives -1. */
    if (v[1] == 0 && v[2] == 0)
      info->sense = s * v[0] * r[7] > 0 ? 1 : -1;
    else
      info->sense = s * (r[3] * v[2] - r[6] * v[1]) > 0 ? 1 : -1;
  }
  return type;
}

int SgOpsPointGroup(const SgOps* ops)
{
  int n[13] = {0}; /* n[6 + type] */
  int N = ops->nSeitz, inv = ops->inversionFlag == 2;
  if (N < 1 || N > SgOps_mSMx) return SgIE(SgPG_Unknown);
  for (int i = 1; i < ops->nSeitz; i++) {
    RotationInfo ri;
    int t = GetRotationInfo(ops->seitz[i].rotation, &ri);
    if (t == 0 || t == 1 || t == -1) return SgIE(SgPG_Unknown);
    n[6 + t]++;
  }
#define NT(k) n[6 + (k)]
  int pg = SgPG_Unknown;
  /* The order of the branches matters: cubic groups also hold twofold rotations, and hexagonal
     ones also hold threefold rotations. Adding both signs makes the test independent of which
     partner is stored when there is an inversion. */
  if (NT(3) + NT(-3) == 8) {
    if (N == 12)
      pg = inv ? SgPG_m3b : SgPG_23;
    else if (N == 24)
      pg = inv ? SgPG_m3bm : NT(4) == 6 ? SgPG_432 : NT(-4) == 6 ? SgPG_4b3m : SgPG_Unknown;
  } else if (NT(6) + NT(-6) == 2) {
    if (N == 6)
      pg = inv ? SgPG_6_m : NT(6) == 2 ? SgPG_6 : NT(-6) == 2 ? SgPG_6b : SgPG_Unknown;
    else if (N == 12)
      pg = inv                          ? SgPG_6_mmm
           : NT(6) == 2 && NT(2) == 7  ? SgPG_622
           : NT(6) == 2 && NT(-2) == 6 ? SgPG_6mm
           : NT(-6) == 2               ? SgPG_6bm2
                                       : SgPG_Unknown;
  } else if (NT(3) + NT(-3) == 2) {
    if (N == 3)
      pg = inv ? SgPG_3b : SgPG_3;
    else if (N == 6)
      pg = inv ? SgPG_3bm : NT(2) == 3 ? SgPG_32 : NT(-2) == 3 ? SgPG_3m : SgPG_Unknown;
  } else if (NT(4) + NT(-4) == 2) {
    /* N includes the identity, the counts do not: 422 has 1 + 2 fourfold + 5 twofold = 8. */
    if (N == 4)
      pg = inv ? SgPG_4_m : NT(4) == 2 ? SgPG_4 : NT(-4) == 2 ? SgPG_4b : SgPG_Unknown;
    else if (N == 8)
      pg = inv                          ? SgPG_4_mmm
           : NT(4) == 2 && NT(2) == 5  ? SgPG_422
           : NT(4) == 2 && NT(-2) == 4 ? SgPG_4mm
           : NT(-4) == 2               ? SgPG_4b2m
                                       : SgPG_Unknown;
  } else if (NT(2) + NT(-2) == 3) {
    pg = inv ? SgPG_mmm : NT(2) == 3 ? SgPG_222 : NT(-2) == 2 ? SgPG_mm2 : SgPG_Unknown;
  } else if (NT(2) + NT(-2) == 1) {
    pg = inv ? SgPG_2_m : NT(2) == 1 ? SgPG_2 : NT(-2) == 1 ? SgPG_m : SgPG_Unknown;
  } else if (N == 1) {
    pg = inv ? SgPG_1b : SgPG_1;
  }
#undef NT
  if (pg == SgPG_Unknown) return SgIE(SgPG_Unknown);
  return pg;
}
