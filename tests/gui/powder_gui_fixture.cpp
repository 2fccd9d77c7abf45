/*
 * Gives tests a powder pattern with a panel made on demand, and counts coloured pixels in its
 * graph. MakePhasePattern computes a profile and derives the observed data from it, so the two
 * curves differ in a known way. Snapshot draws the graph off screen and CountColour then looks for
 * a curve's exact colour.
 */
#include "powder_gui_fixture.h"

#include <wx/dcmemory.h>

#include <algorithm>

#include "gui/GuiHooks.h"
#include "gui/GuiRunState.h"
#include "powder/powder_support.h"
#include "support/capture.h"

using namespace Varnex;

namespace DrelGuiTest {

void PowderPanelTest::SetUp() {
  GuiTest::SetUp();
  mpFrame->SetSize(900, 700);
  InstallGuiHooks();
  SetGuiRunActive(false);
  mPattern = std::make_unique<PowderPattern>();
  mPattern->SetName("pattern");
}

void PowderPanelTest::TearDown() {
  SetGuiRunActive(false);
  // The pattern takes its panel (and the graph with it) along.
  mPattern.reset();
  // The phase was given a reference to this crystal, so the pattern holding the phase goes first.
  mCrystal.reset();
  GuiTest::TearDown();
  RemoveGuiHooks();
}

WXPowderPattern& PowderPanelTest::Panel() {
  // Only the first call creates the panel; later calls return the same one.
  if (mPattern->GetWXObj() == nullptr) {
    mPattern->WXCreate(mpFrame);
    mpFrame->GetSizer()->Add(FromOpaquePanel(mPattern->GetWXObj()));
    mpFrame->Layout();
  }
  return *PanelOf<WXPowderPattern>(*mPattern);
}

void PowderPanelTest::MakePhasePattern(unsigned long n) {
  DrelTest::CoutCapture quiet;
  mCrystal = DrelTest::TwoAtomCrystal();
  mPattern->SetWavelength("Cu", 0.5f);
  // The factor turns degrees into radians. With n = 1200 the last point lies at 10 + 1199 * 0.05 =
  // 69.95 degrees.
  mPattern->Set2ThetaGrid(static_cast<float>(10 * 0.017453292519943295), static_cast<float>(0.05 * 0.017453292519943295),
                          n);
  VeskVector<float> ones(static_cast<long>(n));
  // Flat placeholder data, replaced below once the calculated profile exists.
  ones = 1.f;
  mPattern->SetPowderPatternObs(ones);
  mpPhase = new PowderPatternDiffraction;
  mpPhase->SetName("phase");
  mpPhase->SetCrystal(*mCrystal);
  mpPhase->GetOption(0).SetChoice(0);  // Gaussian
  mPattern->AddPowderPatternComponent(*mpPhase);
  mPattern->Prepare();
  // Observed: the calculation tilted along the pattern, plus a floor.
  VeskVector<float> obs(mPattern->GetPowderPatternCalc());
  float max = 0;
  for (long i = 0; i < obs.size(); ++i) max = std::max(max, obs(i));
  // The factor climbs from 0.5 at the first point to just under 1.5 at the last, passing 1 at i =
  // 600 of 1200. The floor is 5% of the highest calculated point.
  for (long i = 0; i < obs.size(); ++i) obs(i) = obs(i) * (0.5f + static_cast<float>(i) / obs.size()) + 0.05f * max;
  mPattern->SetPowderPatternObs(obs);
}

wxBitmap Snapshot(WXPowderPatternGraph& graph) {
  const wxSize size = graph.GetSize();
  wxBitmap bitmap(size.x, size.y, 24);
  wxMemoryDC dc(bitmap);
  graph.Render(dc, size.x, size.y);
  // The bitmap is released from the DC before it is returned and read.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// Pixels blended by smoothing do not match, so they are not counted.
long CountColour(const wxBitmap& bitmap, unsigned char r, unsigned char g, unsigned char b) {
  const wxImage image = bitmap.ConvertToImage();
  const unsigned char* p = image.GetData();
  long n = 0;
  for (long i = 0, end = static_cast<long>(image.GetWidth()) * image.GetHeight(); i < end; ++i, p += 3)
    if (p[0] == r && p[1] == g && p[2] == b) ++n;
  return n;
}

}  // namespace DrelGuiTest
