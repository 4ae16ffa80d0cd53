/*
 * Initialises OLE for the object's lifetime, uninitialising only after a successful
 * initialisation.
 */
#include "webdialog/ax_host_module.h"

#include <ole2.h>

CAxHostModule::CAxHostModule() : m_initialised(SUCCEEDED(OleInitialize(nullptr))) {}

CAxHostModule::~CAxHostModule()
{
    if (m_initialised) OleUninitialize();
}
