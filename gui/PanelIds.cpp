#include "gui/PanelIds.h"

namespace Varnex {

std::atomic<int> gNextPanelId{6099};

}  // namespace Varnex
