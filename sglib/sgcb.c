/* Change of basis of a whole operation set: every operation M becomes
 * C.M.C^-1. C has rotation base SgOps_CRBF and translation base SgOps_CTBF. */
#include "sglib/sginternal.h"

#define CRBF SgOps_CRBF
#define CTBF SgOps_CTBF
#define STBF SgOps_STBF

/* C_R.(t + sign.Cinv_T) + C_T for t in twelfths, back in twelfths.
 * sign +1 transforms a lattice translation, -1 an inversion translation.
 * -1 when the result is not integral. */
static int TransformTranslation(const SeitzMatrix* cb, const SeitzMatrix* cbInverse,
                                const int t[3], int sign, int out[3])
{
  int u[3], v[3];
  for (int k = 0; k < 3; k++) u[k] = t[k] * (CTBF / STBF) + sign * cbInverse->translation[k];
  SgRotMxMultiplyVector(cb->rotation, u, 0, v); /* base CRBF*CTBF */
  for (int k = 0; k < 3; k++) {
    int w = v[k] + cb->translation[k] * CRBF;
    int d = CRBF * CTBF / STBF;
    if (w % d != 0) return -1;
    out[k] = w / d;
  }
  return 0;
}

/* 0 when every entry is within the bounds that keep the products in int. */
static int CheckRange(const SeitzMatrix* m)
{
  for (int k = 0; k < 9; k++)
    if (m->rotation[k] > SgOps_MaxCBRotation || m->rotation[k] < -SgOps_MaxCBRotation) {
      SgErrorSet("Error: Change-of-basis -> out of rotation-base-factor range");
      return -1;
    }
  for (int k = 0; k < 3; k++)
    if (m->translation[k] > SgOps_MaxCBTranslation ||
        m->translation[k] < -SgOps_MaxCBTranslation) {
      SgErrorSet("Error: Change-of-basis -> out of translation-base-factor range");
      return -1;
    }
  return 0;
}

int SgOpsChangeBasis(const SgOps* source, const SeitzMatrix* cb, const SeitzMatrix* cbInverse,
                     SgOps* target)
{
  if (CheckRange(cb) != 0 || CheckRange(cbInverse) != 0) return -1;
  /* The old cell edges become centring translations when the new cell is
   * larger. */
  for (int e = 0; e < 3 + source->nLatticeTranslations; e++) {
    int t[3] = {0, 0, 0}, v[3];
    if (e < 3)
      t[e] = STBF;
    else {
      t[0] = source->latticeTranslations[e - 3][0];
      t[1] = source->latticeTranslations[e - 3][1];
      t[2] = source->latticeTranslations[e - 3][2];
    }
    if (TransformTranslation(cb, cbInverse, t, 1, v) != 0) return SgIE(-1);
    if (SgOpsCloseLTr(target, v) < 0) return -1;
  }
  if (source->inversionFlag == 2) {
    int v[3];
    if (TransformTranslation(cb, cbInverse, source->inversionTranslation, -1, v) != 0)
      return SgIE(-1);
    if (SgOpsAddInversionAndClose(target, v) < 0) return -1;
  }
  for (int i = 1; i < source->nSeitz; i++) {
    SeitzMatrix mc, cmc, out;
    /* M.C^-1: translation base CTBF; then C.(M.C^-1): rotation base
     * CRBF*CRBF, translation base CRBF*CTBF. */
    SgSeitzMultiplyBase(&source->seitz[i], cbInverse, CTBF / STBF, 0, &mc);
    SgSeitzMultiplyBase(cb, &mc, CRBF, 0, &cmc);
    for (int k = 0; k < 9; k++) {
      if (cmc.rotation[k] % (CRBF * CRBF) != 0) {
        SgErrorSet("Error: Change-of-basis -> out of rotation-base-factor range");
        return -1;
      }
      out.rotation[k] = cmc.rotation[k] / (CRBF * CRBF);
    }
    for (int k = 0; k < 3; k++) {
      int d = CRBF * CTBF / STBF;
      if (cmc.translation[k] % d != 0) {
        SgErrorSet("Error: Change-of-basis -> out of translation-base-factor range");
        return -1;
      }
      out.translation[k] = cmc.translation[k] / d;
    }
    if (SgOpsAddSeitzAndClose(target, &out) < 0) return -1;
  }
  return 0;
}
