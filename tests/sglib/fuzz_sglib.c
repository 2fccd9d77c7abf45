/* libFuzzer target: every reader of space-group text must return, never
 * crash or read out of bounds, whatever it is given. The first input byte
 * picks the parser flags and the lookup convention; the rest is the text. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sglib/sginternal.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  char text[300];
  if (size == 0) return 0;
  int selector = data[0];
  size--;
  data++;
  if (size > sizeof text - 1) size = sizeof text - 1;
  memcpy(text, data, size);
  text[size] = '\0';

  gSgErrorMessage = NULL;
  SgOps ops;
  SgOpsReset(&ops);
  if (SgOpsParseHall(text, &ops, selector & 3) >= 0) {
    SpaceGroupSetting s;
    SgOpsMatchSetting(&ops, &s);
    SgOpsPointGroup(&ops);
    for (int i = 0; i < ops.nSeitz; i++) RTMx2XYZ(&ops.seitz[i], 1, 12, 0, i & 1, 1, NULL, NULL, 0);
    SgOps tidy;
    SgOpsCopy(&tidy, &ops);
    SgOpsTidy(&tidy);
  }
  static const int conventions[4] = {'A', 'I', 0, '1'};
  SpaceGroupSetting s;
  if (SgOpsLookupSymbol(conventions[(selector >> 2) & 3], text, &s) > 0) {
    SgOpsReset(&ops);
    SgOpsParseHall(s.hall, &ops, SgHall_Pedantic);
  }
  SeitzMatrix m;
  if (ParseOperationText(text, ')', &m, 12, 72) >= 0) {
    char small[16];
    RTMx2XYZ(&m, 12, 72, selector & 1, 0, 0, "; ", small, (int)sizeof small);
    int small_entries = 1;
    for (int k = 0; k < 9; k++)
      if (m.rotation[k] > SgOps_MaxCBRotation || m.rotation[k] < -SgOps_MaxCBRotation)
        small_entries = 0;
    SeitzMatrix inverse;
    if (small_entries) SgSeitzInverse(&m, 12, &inverse);
  }
  return 0;
}
