/* Space-group symbols: lookup of numbers, Schoenflies names and
 * Hermann-Mauguin symbols in the settings table, and the reverse match of an
 * operation set to its tabulated setting. */
#include "sglib/sginternal.h"

#include <string.h>

/* Resolves user text to a row of the settings table and identifies which tabulated setting an
   operation set equals. SgOpsLookupSymbol cleans the text, splits off an extension, replaces
   numbers, Schoenflies names and short monoclinic forms by a full symbol, and compares that with
   the rows through RowMatches. The convention picks the alias list and the default axes or origin.
   SgOpsMatchSetting instead parses the Hall text of each plausible row and compares the resulting
   group. Both report through FillSetting and return the number, or 0 when nothing fits. */
const char* const gMonoclinicDefaultSymbols[16][2] = {
    {NULL, NULL},         {NULL, NULL},          {NULL, NULL},
    {"P121", "P112"},     {"P1211", "P1121"},    {"C121", "B112"},
    {"P1m1", "P11m"},     {"P1c1", "P11b"},      {"C1m1", "B11m"},
    {"C1c1", "B11b"},     {"P12/m1", "P112/m"},  {"P121/m1", "P1121/m"},
    {"C12/m1", "B112/m"}, {"P12/c1", "P112/b"},  {"P121/c1", "P1121/b"},
    {"C12/c1", "B112/b"},
};

/* Maps a short symbol to its full form; a null key ends each list. */
typedef struct
{
  const char* key;
  const char* symbol;
} Alias;

/* Short monoclinic symbols, unique axis b. */
static const Alias gAliasesA[] = {
    {"P2", "P121"},       {"P21", "P1211"},     {"C2", "C121"},       {"Pm", "P1m1"},
    {"Pc", "P1c1"},       {"Cm", "C1m1"},       {"Cc", "C1c1"},       {"P2/m", "P12/m1"},
    {"P21/m", "P121/m1"}, {"C2/m", "C12/m1"},   {"P2/c", "P12/c1"},   {"P21/c", "P121/c1"},
    {"C2/c", "C12/c1"},   {NULL, NULL},
};

/* Short monoclinic symbols, unique axis c where the symbol allows it. */
static const Alias gAliasesI[] = {
    {"P2", "P112"},       {"P21", "P1121"},     {"B2", "B112"},       {"C2", "C121"},
    {"Pm", "P11m"},       {"Pb", "P11b"},       {"Pc", "P1c1"},       {"Bm", "B11m"},
    {"Cm", "C1m1"},       {"Bb", "B11b"},       {"Cc", "C1c1"},       {"P2/m", "P112/m"},
    {"P21/m", "P1121/m"}, {"B2/m", "B112/m"},   {"C2/m", "C12/m1"},   {"P2/b", "P112/b"},
    {"P2/c", "P12/c1"},   {"P21/b", "P1121/b"}, {"P21/c", "P121/c1"}, {"B2/b", "B112/b"},
    {"C2/c", "C12/c1"},   {NULL, NULL},
};

/* A cleaned symbol is at most this long; longer texts are never symbols. */
#define MaxCleaned 62

/* Number 0 marks an empty result, and the texts point to empty strings rather than null so they
   can be read without a test. */
void SgClearSetting(SpaceGroupSetting* out)
{
  out->number = 0;
  out->schoenflies = "";
  out->qualifier = "";
  out->hermannMauguin = "";
  out->extension = 0;
  out->hall = "";
}

/* The symbol without blanks into out (size > MaxCleaned). */
static void StripBlanks(const char* symbol, char* out)
{
  int n = 0;
  /* Stops at MaxCleaned characters, which bounds what callers must reserve. */
  for (; *symbol && n < MaxCleaned; symbol++)
    if (*symbol != ' ') out[n++] = *symbol;
  out[n] = '\0';
}

/* Replaces text by the reference symbol of number; 0, or -1 when the number
 * has none. */
static int ReferenceSymbol(int number, int convention, char* text)
{
  /* Monoclinic groups have several settings, so the convention chooses the unique axis: 14 gives
     "P1121/b" for 'I' and "P121/c1" otherwise. Other numbers take the first table row that carries
     them. */
  if (number >= 3 && number <= 15) {
    strcpy(text, gMonoclinicDefaultSymbols[number][convention == 'I' ? 1 : 0]);
    return 0;
  }
  if (number < 1 || number > 230) return -1;
  for (const SgSettingRow* row = gSpaceGroupSettings; row->number != 0; row++)
    if (row->number == number) {
      StripBlanks(row->hermannMauguin, text);
      return 0;
    }
  return -1;
}

/* The texts are borrowed from the tables, not copied. The caller must pass an alternative whose
   Hall text exists. */
static void FillSetting(const SgSettingRow* row, int alternative, int extension,
                        SpaceGroupSetting* out)
{
  out->number = row->number;
  out->schoenflies = gSchoenfliesNames[row->number];
  out->qualifier = row->qualifier ? row->qualifier : "";
  out->hermannMauguin = row->hermannMauguin;
  out->extension = extension;
  out->hall = row->hall[alternative];
}

/* The row's symbol matches text, also with the minus sign written after its
 * digit, and for the cubic groups with a bar without the minus sign. */
static int RowMatches(const SgSettingRow* row, const char* text)
{
  char s[MaxCleaned + 1], t[MaxCleaned + 2];
  StripBlanks(row->hermannMauguin, s);
  if (strcmp(s, text) == 0) return 1;
  char* minus = strchr(s, '-');
  if (minus == NULL) return 0;
  if (minus[1] != '\0') {
    /* Swaps the first minus with the character after it, so "P-3m1" is also found as "P3-m1". */
    strcpy(t, s);
    char* m = t + (minus - s);
    m[0] = m[1];
    m[1] = '-';
    if (strcmp(t, text) == 0) return 1;
  }
  /* These ranges are the classes m-3 and m-3m, where "Fm3m" can only mean "Fm-3m". Elsewhere
     dropping the minus could name another group, as P-1 would become P1. */
  if ((row->number >= 200 && row->number <= 206) || (row->number >= 221 && row->number <= 230)) {
    int n = 0;
    for (const char* p = s; *p; p++)
      if (*p != '-') t[n++] = *p;
    t[n] = '\0';
    if (strcmp(t, text) == 0) return 1;
  }
  return 0;
}

/* Returns the space-group number, or 0 when the text is no known symbol or its extension does not
   suit the row. A null out is allowed when only the number matters. */
int SgOpsLookupSymbol(int convention, const char* text, SpaceGroupSetting* out)
{
  SpaceGroupSetting local;
  if (out == NULL) out = &local;
  SgClearSetting(out);
  if (text == NULL) return 0;
  if (convention == 'a') convention = 'A';
  /* The character '1' is accepted as another spelling of 'I'; unknown conventions become 0, which
     has defaults of its own. */
  if (convention == 'i' || convention == '1') convention = 'I';
  if (convention != 'A' && convention != 'I') convention = 0;

  if (convention == 0) {
    const char* p = text;
    while (SgIsWhite(*p)) p++;
    if (SgLower(p[0]) == 'h' && SgLower(p[1]) == 'a' && SgLower(p[2]) == 'l' && SgLower(p[3]) == 'l' &&
        (p[4] == ':' || SgIsWhite(p[4]))) {
      p += 5;
      while (SgIsBlank(*p)) p++;
      /* The Hall text is passed back unparsed and points into the caller's text, which must
         outlive out. The return value is 0 here too, so callers have to look at hall to tell this
         from a failed lookup. */
      out->hall = p;
      return 0;
    }
  }

  /* Clean: no blanks, lower case. */
  char s[MaxCleaned + 2];
  int n = 0;
  for (const char* p = text; *p; p++) {
    if (SgIsBlank(*p)) continue;
    if (n >= MaxCleaned) return 0;
    s[n++] = SgLower(*p);
  }
  s[n] = '\0';

  /* Extension at the end. */
  int extension = 0;
  char* colon = strrchr(s, ':');
  if (colon != NULL) {
    /* Only a known extension is cut off: "Fd-3m:3" must not quietly become
     * origin choice 1. */
    if (colon[1] != '\0' && colon[2] == '\0' && strchr("12hrsz", colon[1]) != NULL) {
      extension = colon[1];
      *colon = '\0';
    } else if (colon[1] == 'o' && (colon[2] == '1' || colon[2] == '2') && colon[3] == '\0') {
      extension = colon[2];
      *colon = '\0';
    }
  } else if (n > 0) {
    char last = s[n - 1];
    /* Without a colon a final 1 or 2 is not taken as an extension, since it may belong to the
       symbol, as in P21. Only a letter, or o1 and o2, is cut off. */
    if (last == 'h' || last == 'r' || last == 's' || last == 'z') {
      extension = last;
      s[--n] = '\0';
    } else if (n >= 2 && s[n - 2] == 'o' && (last == '1' || last == '2')) {
      extension = last;
      n -= 2;
      s[n] = '\0';
    }
  }
  /* Brings the spellings to four values: s means origin choice 1, z means choice 2, and the axes
     letters become upper case. */
  switch (extension) {
    case '1': case '2': break;
    case 'h': extension = 'H'; break;
    case 'r': extension = 'R'; break;
    case 's': extension = '1'; break;
    case 'z': extension = '2'; break;
    default: extension = 0; break;
  }

  /* Restores the spelling the comparisons expect, a capital lattice letter followed by lower case. */
  s[0] = SgUpper(s[0]);

  /* r(s) -> rs: P2(1)/c reads as P21/c. */
  {
    int w = 0;
    for (int r = 0; s[r] != '\0';) {
      char c = s[r];
      /* The digit in brackets must be smaller than the axis, as for a screw axis, so "3(3)" is
         left alone. Writing in place works because w does not pass r. */
      if ((c == '2' || c == '3' || c == '4' || c == '6') && s[r + 1] == '(' && s[r + 2] >= '1' &&
          s[r + 2] < c && s[r + 3] == ')') {
        s[w++] = c;
        s[w++] = s[r + 2];
        r += 4;
      } else
        s[w++] = s[r++];
    }
    s[w] = '\0';
  }

  char symbol[MaxCleaned + 2];
  strcpy(symbol, s);
  int isInteger = symbol[0] != '\0';
  for (const char* p = symbol; *p; p++)
    if (*p < '0' || *p > '9') isInteger = 0;
  if (isInteger) {
    if (strlen(symbol) > 3) return 0;
    int number = 0;
    for (const char* p = symbol; *p; p++) number = number * 10 + (*p - '0');
    /* Replaces the digits by a symbol so that numbers share the row search below; 0 and values
       above 230 are refused. */
    if (ReferenceSymbol(number, convention, symbol) != 0) return 0;
  } else {
    for (int number = 1; number <= 230; number++)
      if (strcmp(gSchoenfliesNames[number], symbol) == 0) {
        ReferenceSymbol(number, convention, symbol);
        break;
      }
    /* Only convention 'I' uses the second list. "P2/b" is thus known there alone, and "P21/c"
       becomes "P121/c1" under both. */
    const Alias* aliases = convention == 'I' ? gAliasesI : gAliasesA;
    for (const Alias* a = aliases; a->key != NULL; a++)
      if (strcmp(a->key, symbol) == 0) {
        strcpy(symbol, a->symbol);
        break;
      }
  }

  const SgSettingRow* row = gSpaceGroupSettings;
  for (; row->number != 0; row++)
    if (RowMatches(row, symbol)) break;
  if (row->number == 0) return 0;

  int alternative;
  /* A row with a single Hall text has no choice of origin or axes, so an extension is an error
     rather than ignored. */
  if (row->hall[1] == NULL) {
    if (extension != 0) return 0;
    alternative = 0;
  } else if (row->hermannMauguin[0] == 'R') {
    /* Rhombohedral groups hold hexagonal axes first and rhombohedral axes second. Without an
       extension, 'I' selects R and the others H. */
    if (extension == 0) extension = convention == 'I' ? 'R' : 'H';
    if (extension == 'H')
      alternative = 0;
    else if (extension == 'R')
      alternative = 1;
    else
      return 0;
  } else {
    /* For origin choices, an explicit convention defaults to choice 1 and no convention to choice
       2. */
    if (extension == 0) extension = convention != 0 ? '1' : '2';
    if (extension == '1')
      alternative = 0;
    else if (extension == '2')
      alternative = 1;
    else
      return 0;
  }
  FillSetting(row, alternative, row->hall[1] == NULL ? 0 : extension, out);
  return row->number;
}

int SgOpsMatchSetting(const SgOps* ops, SpaceGroupSetting* out)
{
  SpaceGroupSetting local;
  if (out == NULL) out = &local;
  SgClearSetting(out);
  int letter = SgOpsCentringLetter(ops);
  if (letter == 0 || letter == 'Q') return 0;
  int pg = SgOpsPointGroup(ops);
  SgOps canonical;
  /* Tidying changes the record, so it is done on a copy. Candidates are tidied the same way,
     because SgOpsCompare depends on the order of entries. */
  SgOpsCopy(&canonical, ops);
  if (SgOpsTidy(&canonical) != 0) return SgIE(-1);
  for (const SgSettingRow* row = gSpaceGroupSettings; row->number != 0; row++) {
    /* Point group and lattice letter are checked first, which avoids parsing Hall texts that
       cannot match. */
    if (gSpaceGroupPointGroups[row->number] != pg) continue;
    for (int alt = 0; alt < 2 && row->hall[alt] != NULL; alt++) {
      if (row->hall[alt][0] == '\0' || row->hall[alt][1] != letter) continue;
      SgOps candidate;
      SgOpsReset(&candidate);
      if (SgOpsParseHall(row->hall[alt], &candidate, SgHall_Pedantic) < 0) return SgIE(-1);
      if (SgOpsTidy(&candidate) != 0) return SgIE(-1);
      if (SgOpsCompare(&canonical, &candidate) != 0) continue;
      int extension = 0;
      if (row->hall[1] != NULL) {
        /* Trigonal groups with two Hall texts differ in their axes, other groups in their origin,
           matching the extensions SgOpsLookupSymbol accepts. */
        if (row->number >= 143 && row->number <= 167)
          extension = alt == 0 ? 'H' : 'R';
        else
          extension = alt == 0 ? '1' : '2';
      }
      FillSetting(row, alt, extension, out);
      return row->number;
    }
  }
  return 0;
}
