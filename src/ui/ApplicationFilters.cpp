#include "ApplicationFilters.h"

#include "ui/ApplicationKeys.h"
#include "ui/WindowPlacement.h"
#include "ui/controls/FocusScroller.h"
#include "ui/controls/ModalLayer.h"

void ApplicationFilters::install()
{
    WindowPlacement::install();
    FocusScroller::install();
    ModalLayer::installKeyHold();
    ApplicationKeys::install();
}
