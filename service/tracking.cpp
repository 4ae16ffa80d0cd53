#include "app/setup_app.h"

#include "framework/debug_output.h"

// Reporting the tracking point comes in with the tracking work; until then
// the step only marks that start-up reached it.
bool CSetupApp::SendTrackingPoint(CValueAccessor&)
{
    DebugOutput(L"SendTrackingPoint");
    return true;
}
