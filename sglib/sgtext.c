/* Character classes and case changes of the symbol readers, ASCII only so
 * that the locale never changes what a symbol means. */
#include "sglib/sginternal.h"

int SgIsWhite(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int SgIsBlank(char c)
{
  return SgIsWhite(c) || c == '_';
}

char SgUpper(char c)
{
  return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

char SgLower(char c)
{
  return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}
