#pragma once

#include "app/setup_app.h"

// The Kestrilon setup application: the one application object of the program.
class CKXSetupApp : public CSetupApp {
};
