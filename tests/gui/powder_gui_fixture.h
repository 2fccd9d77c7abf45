#ifndef DREL_TESTS_GUI_POWDER_GUI_FIXTURE_H
#define DREL_TESTS_GUI_POWDER_GUI_FIXTURE_H
// The powder-pattern panel tests' fixture: the GUI's hooks, a pattern with
// its panel in the test frame, and a small crystal whose phase gives the
// pattern a calculated profile.
#include <wx/testing.h>

#include <memory>
#include <string>

#include "diffraction/PowderPattern.h"
#include "diffraction/PowderPatternDiffraction.h"
#include "gui/wxPowderPattern.h"
#include "gui/wxPowderPatternGraph.h"
#include "gui_test.h"
#include "model/Crystal.h"

namespace DrelGuiTest {

class PowderPanelTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The panel of mPattern, in the frame.
  Varnex::WXPowderPattern& Panel();
  Varnex::WXVeskMenuBar& Bar() { return *Panel().GetMenuBar(); }
  // An orthorhombic two-atom crystal (made once per test) and a Gaussian
  // phase of it in mPattern, which gets a Cu tube grid of n points from 10
  // degrees in steps of 0.05 and observed data unlike the calculation.
  void MakePhasePattern(unsigned long n = 1200);

  std::unique_ptr<Varnex::PowderPattern> mPattern;
  std::unique_ptr<Varnex::Crystal> mCrystal;
  Varnex::PowderPatternDiffraction* mpPhase = nullptr;
};

// The graph rendered into a bitmap of its size.
wxBitmap Snapshot(Varnex::WXPowderPatternGraph& graph);
// Pixels of exactly this colour in the bitmap.
long CountColour(const wxBitmap& bitmap, unsigned char r, unsigned char g, unsigned char b);

}  // namespace DrelGuiTest

#endif
