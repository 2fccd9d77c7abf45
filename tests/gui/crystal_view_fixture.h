#ifndef DREL_TESTS_GUI_CRYSTAL_VIEW_FIXTURE_H
#define DREL_TESTS_GUI_CRYSTAL_VIEW_FIXTURE_H
// The 3D view tests' crystal, its panel and view, the events they send to
// the view, and a count of a picture's pixels by colour.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "gui/wxCrystal.h"
#include "gui/wxCrystalGL.h"
#include "gui/wxVeskObj.h"
#include "gui_test.h"
#include "model/Crystal.h"
#include "model/ScatteringPower.h"

namespace DrelGuiTest {

const Varnex::WXCrystalIds& Ids();

// Pixels of a picture by their strongest channel, counting only clear
// colours (lighting shades them): the strongest channel above 60 and 1.5
// times each other one.
struct ColourCount {
  long red = 0, green = 0, blue = 0, other = 0;
};
ColourCount CountColours(const std::vector<unsigned char>& rgb);

void ExpectRotation(const float* q, const float* expected, float tol = 1e-6f);

// A crystal a = 8, b = 9, c = 10 A, P1, with two powers drawn in pure red
// and pure blue and one atom of each; its panel in the test frame, and the
// panel's 3D view opened on demand.
class CrystalViewTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the view through the panel and waits until it is on screen with
  // its lists compiled.
  Varnex::WXGLCrystalCanvas& OpenView();
  unsigned ListName(bool labels);
  wxFrame& FrameOf(Varnex::WXGLCrystalCanvas& view) {
    return *static_cast<wxFrame*>(view.GetParent());
  }
  // What the view draws, read back; never empty.
  std::vector<unsigned char> Render(Varnex::WXGLCrystalCanvas& view);
  // A menu command of the view; true when handled.
  bool Menu(Varnex::WXGLCrystalCanvas& view, int id);
  // A key as the toolkit sends it; true when the view kept it (not skipped).
  bool Key(Varnex::WXGLCrystalCanvas& view, wxEventType type, int code, bool shift = false);
  void Mouse(Varnex::WXGLCrystalCanvas& view, wxEventType type, int x, int y, bool left,
             bool middle, bool right = false, bool shift = false);

  Varnex::Crystal* mpCrystal = nullptr;
  Varnex::ScatteringPowerAtom *mpRed = nullptr, *mpBlue = nullptr;
  Varnex::WXCrystal* mpPanel = nullptr;
  // No real pop-up during the tests (its menu loop would wait for a click).
  Varnex::WXVeskMenuBar::PopupFunction mOldPopup =
      Varnex::WXVeskMenuBar::SetPopupFunction(nullptr);
};

// Runs f in a worker thread; Done() tells whether it has returned.
class Worker {
 public:
  explicit Worker(std::function<void()> f) : mThread([this, f] {
      f();
      mDone = true;
    }) {}
  ~Worker() {
    if (mThread.joinable()) mThread.join();
  }
  bool Done() const { return mDone.load(); }
  // Waits without processing GUI events.
  bool WaitDone(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Done();
  }

 private:
  std::atomic<bool> mDone{false};
  std::thread mThread;
};

}  // namespace DrelGuiTest

#endif
