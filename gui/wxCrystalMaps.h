#ifndef VARNEX_GUI_WXCRYSTALMAPS_H
#define VARNEX_GUI_WXCRYSTALMAPS_H
// One iso-surface of a Fourier map as an OpenGL display list, with its colour
// and its look (lines or filled). The view keeps, beside each list, the map
// it comes from and its contour value, and passes both to GenList. GenList,
// Draw and the destructor need the view's context current.
#include <string>

namespace Varnex {

class UnitCellMapImport;
class WXGLCrystalCanvas;

class UnitCellMapGLList {
 public:
  UnitCellMapGLList(bool showWire, float r, float g, float b, float a);
  ~UnitCellMapGLList();
  UnitCellMapGLList(const UnitCellMapGLList&) = delete;
  UnitCellMapGLList& operator=(const UnitCellMapGLList&) = delete;

  // Compiles the map's iso-surface at the contour over the view's map box
  // (its crystal box while the map box is unset) into the list.
  void GenList(const UnitCellMapImport& map, const WXGLCrystalCanvas* view, float contour);
  // Replays the list with its colour and polygon mode; nothing before the
  // first GenList.
  void Draw() const;

  void SetColour(float r, float g, float b, float a);
  const float* GetColour() const { return mColour; }
  void ToggleShowWire() { mShowWire = !mShowWire; }
  bool IsShowingWire() const { return mShowWire; }
  void SetName(const std::string& name) { mName = name; }
  const std::string& GetName() const { return mName; }
  unsigned int GetListName() const { return mList; }
  // The list's context is going away without being current: its deletion
  // frees the list, so the destructor must not.
  void ForgetList();

 private:
  unsigned int mList = 0;
  float mColour[4];
  bool mShowWire;
  std::string mName;
};

}  // namespace Varnex

#endif
