#ifndef VARNEX_GUI_PANELIDS_H
#define VARNEX_GUI_PANELIDS_H
// Window identifiers of the panels: the fixed ones that every panel shares
// and the counter that hands out the rest at run time. wx-free, so the pure
// GUI code and its tests build without the toolkit.
#include <array>
#include <atomic>
#include <cstddef>

namespace Varnex {

// Fixed identifiers, all below the run-time range.
enum : int {
  KEY_MENU_OBJECT = 6000,      // key of a panel's first menu ("File", "Data", "Object")
  KEY_MENU_PARAMETERS = 6003,  // key of the "Parameters" menu
  ID_MENU_FIX_ALL = 6004,
  ID_MENU_UNFIX_ALL = 6005,
  ID_MENU_RANDOMIZE = 6006,
  ID_UPDATE_UI = 6007,  // the refresh event a panel queues to itself
  ID_COLLAPSE_BUTTON = 6008,
  ID_NAME_FIELD = 6009,
  ID_FIELD_CONTROL = 6010  // the editing control inside every field
};

// The next identifier to hand out. Constant-initialised, so it holds 6099
// before any constructor runs; identifiers are never given back.
extern std::atomic<int> gNextPanelId;

// One identifier drawn from the counter at construction.
class WXVeskId {
 public:
  WXVeskId() : mValue(gNextPanelId.fetch_add(1)) {}
  int GetValue() const { return mValue; }

 private:
  int mValue;
};

// Draws n consecutive identifiers for one module. Each module keeps its
// array in a function-local static, so its identifiers are drawn at first
// use, in the order of the array.
template <std::size_t N>
std::array<int, N> DrawModuleIds() {
  std::array<int, N> ids{};
  const int first = gNextPanelId.fetch_add(static_cast<int>(N));
  for (std::size_t i = 0; i < N; ++i) ids[i] = first + static_cast<int>(i);
  return ids;
}

}  // namespace Varnex

#endif
