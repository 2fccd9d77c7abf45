#include "model/ElementTables.h"

#include <cctype>
#include <cstring>

namespace Varnex {

void CanonicalAtomLabel(const char* source, bool strict, char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (source == nullptr) return;
  const std::size_t maxLen = size - 1;
  const char* p = source;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::size_t n = 0;
  char digit = '\0';
  // The scan ends "cleanly" at the end of the text or at white space; any
  // other stop makes a strict label invalid.
  bool clean = false;
  while (true) {
    const char ch = *p;
    if (ch == '\0' || std::isspace(static_cast<unsigned char>(ch))) {
      clean = true;
      break;
    }
    if (n >= maxLen) break;
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      if (digit != '\0') break;
      digit = ch;
      ++p;
    } else if (ch == '+' || ch == '-') {
      if (n + 2 <= maxLen) {
        out[n++] = digit != '\0' ? digit : '1';
        out[n++] = ch;
        ++p;
        // A charge ends the label: what follows decides strictness.
        clean = (*p == '\0' || std::isspace(static_cast<unsigned char>(*p)));
      }
      break;
    } else {
      if (digit != '\0') break;
      out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      ++p;
    }
  }
  out[n] = '\0';
  if (strict && !clean) out[0] = '\0';
}

namespace {

enum class TableKind { Element, FormFactorWK95, Other };

// An exact WK95 row counts only when it holds data (c, then the b, then the a).
bool HasData(const FormFactorWK95Entry& e) {
  if (e.c != 0.0f) return true;
  for (float b : e.b)
    if (b != 0.0f) return true;
  for (float a : e.a)
    if (a != 0.0f) return true;
  return false;
}
template <class Row>
bool HasData(const Row&) {
  return true;
}

// Best-match search over the rows up to the terminator: returns the row
// index or -1. labelOf(row) gives a row's label (null at the terminator).
template <class Row, class LabelOf>
long BestMatch(const Row* rows, LabelOf labelOf, const char* label, bool strict, std::size_t maxLen,
               TableKind kind, bool hydrogenForDeuterium) {
  char canon[8];
  CanonicalAtomLabel(label, strict, canon, maxLen + 1);
  if (canon[0] == '\0') return -1;
  if (hydrogenForDeuterium && std::strcmp(canon, "D") == 0) std::strcpy(canon, "H");
  const std::size_t canonLen = std::strlen(canon);

  long best = -1;
  std::size_t bestLen = 0;
  for (long i = 0; labelOf(rows[i]) != nullptr; ++i) {
    const char* rowLabel = labelOf(rows[i]);
    std::size_t k = 0;
    while (k < canonLen && rowLabel[k] != '\0' &&
           std::toupper(static_cast<unsigned char>(rowLabel[k])) == canon[k])
      ++k;
    if (k == canonLen && rowLabel[k] == '\0') {
      return HasData(rows[i]) ? i : -1;
    }
    std::size_t len = k;
    // "C" alone must not match "Ca" or "Cl".
    if (len == 1 && std::isalpha(static_cast<unsigned char>(rowLabel[1]))) len = 0;
    // A prefix that ends in the charge digit of the row (Fe2 of Fe2+) is no match.
    if (kind != TableKind::Element && len > 0 && std::isdigit(static_cast<unsigned char>(rowLabel[len - 1])))
      len = 0;
    if (len > bestLen) {
      bestLen = len;
      best = i;
    }
  }
  if (strict) return -1;
  return best;
}

}  // namespace

const ElementEntry* LookupElement(const char* label, bool strict) {
  const long i = BestMatch(gElementTable, [](const ElementEntry& e) { return e.symbol; }, label, strict, 2,
                           TableKind::Element, false);
  return i < 0 ? nullptr : &gElementTable[i];
}

const FormFactorWK95Entry* LookupFormFactorWK95(const char* label, bool strict) {
  const long i = BestMatch(gFormFactorWK95Table, [](const FormFactorWK95Entry& e) { return e.label; }, label,
                           strict, 5, TableKind::FormFactorWK95, false);
  return i < 0 ? nullptr : &gFormFactorWK95Table[i];
}

const AtomRadiusEntry* LookupAtomRadius(const char* label, bool strict) {
  const long i = BestMatch(gAtomRadiusTable, [](const AtomRadiusEntry& e) { return e.label; }, label, strict, 4,
                           TableKind::Other, false);
  return i < 0 ? nullptr : &gAtomRadiusTable[i];
}

const NeutronScatteringEntry* LookupNeutronScattering(const char* label, bool strict) {
  const long i = BestMatch(gNeutronScatteringTable, [](const NeutronScatteringEntry& e) { return e.label; }, label,
                           strict, 2, TableKind::Other, false);
  return i < 0 ? nullptr : &gNeutronScatteringTable[i];
}

const AnomalousRow* LookupAnomalousTable(const char* label, bool strict) {
  const long i = BestMatch(gAnomalousTables, [](const AnomalousTable& e) { return e.label; }, label, strict, 4,
                           TableKind::Other, true);
  return i < 0 ? nullptr : gAnomalousTables[i].rows;
}

void GetAnomalousTerms(const char* label, float energy, float& fprime, float& fsecond) {
  fprime = kAnomalousAbsent;
  fsecond = kAnomalousAbsent;
  const long t = BestMatch(gAnomalousTables, [](const AnomalousTable& e) { return e.label; }, label, false, 4,
                           TableKind::Other, true);
  const ElementEntry* element = LookupElement(label, false);
  if (t < 0 || element == nullptr) return;
  // The lists end at U: a heavier element (Np, Pu, Cm ...) would fall back by
  // prefix to a light one (N, P, C ...) and get f' = f1(light) - Z(heavy),
  // tens of electrons off. Only the element's own list counts.
  const ElementEntry* listElement = LookupElement(gAnomalousTables[t].label, true);
  if (listElement == nullptr || listElement->Z != element->Z) return;
  const AnomalousRow* rows = gAnomalousTables[t].rows;
  if (rows[0].energy == 0.0f) return;
  long k = 1;
  while (rows[k].energy != 0.0f && rows[k].energy < energy) ++k;
  if (rows[k].energy == 0.0f) return;
  // Below the first energy this extrapolates from the first two rows.
  const AnomalousRow& lo = rows[k - 1];
  const AnomalousRow& hi = rows[k];
  const float u = (energy - lo.energy) / (hi.energy - lo.energy);
  const float f1 = lo.f1 + u * (hi.f1 - lo.f1);
  fsecond = lo.f2 + u * (hi.f2 - lo.f2);
  fprime = f1 - static_cast<float>(element->Z);
}

const XrayTubeLineEntry* FindXrayTubeLine(const char* label) {
  if (label == nullptr) return nullptr;
  const std::size_t n = std::strlen(label);
  for (const XrayTubeLineEntry* e = gXrayTubeLineTable; e->label != nullptr; ++e) {
    if (std::strlen(e->label) != n) continue;
    std::size_t k = 0;
    while (k < n && std::toupper(static_cast<unsigned char>(e->label[k])) ==
                        std::toupper(static_cast<unsigned char>(label[k])))
      ++k;
    if (k == n) return e;
  }
  return nullptr;
}

}  // namespace Varnex
