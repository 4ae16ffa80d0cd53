/*
 * Defines the program's single global application object.
 */
#include "app/kx_setup_app.h"

CKXSetupApp theApp;
