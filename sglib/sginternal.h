/* Declarations shared between the library's own sources. */
#ifndef SGLIB_SGINTERNAL_H
#define SGLIB_SGINTERNAL_H

#include "sglib/sglib.h"

/* The lattice letter whose translation set equals the record's (same count,
 * same vectors in any order), 'Q' included; 0 when none. */
int SgOpsCentringLetter(const SgOps* ops);

#endif
