/* The library's first-error message. */
#include "sglib/sginternal.h"

#include <stdio.h>

const char* gSgErrorMessage = NULL;

/* Long enough for any source path the build gives __FILE__ and a line. */
static char sInternalErrorBuffer[320];

void SgErrorSet(const char* text)
{
  if (gSgErrorMessage == NULL) gSgErrorMessage = text;
}

int SgErrorInternal(int value, const char* file, int line)
{
  if (gSgErrorMessage == NULL) {
    snprintf(sInternalErrorBuffer, sizeof sInternalErrorBuffer,
             "Internal Error: file \"%.250s\", line %d", file ? file : "?", line);
    gSgErrorMessage = sInternalErrorBuffer;
  }
  return value;
}
