#pragma once

#include <windows.h>

#include <exdisp.h>

#include "framework/dialog.h"
#include "webdialog/page_request.h"

class CWebBrowserAxDialog;

// The event sink attached to the browser control: document complete (259)
// reports the page loaded, navigate error (271) reports it failed; either
// ends the dialog. Lives inside the dialog, so it counts no references.
class DWebBrowserEventsImpl : public IDispatch {
public:
    explicit DWebBrowserEventsImpl(CWebBrowserAxDialog& dialog) : m_dialog(dialog) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

private:
    CWebBrowserAxDialog& m_dialog;
};

// Which engine loads the page.
enum class EPageEngine {
    None,     // the dialog has not started
    Browser,  // the system's web browser control
    Http,     // a plain GET (CPageRequest): no browser control, or one that
              // cannot navigate (the system has no HTML engine behind it)
};

// An invisible modal dialog (template 134) that loads one URL and reports,
// exactly once, whether the page loaded: callback 0 when it did, callback 1
// when it failed or gave no answer within the time limit. End codes: 1 ended
// by the load's outcome, 2 closed (WM_CLOSE, no callback). The window is
// never shown: 1 by 1 pixel, at the bottom of the Z order, no task bar
// button. GUI thread only; the component-hosting module must be initialised.
class CWebBrowserAxDialog : public CDialog {
public:
    using Callback = void (*)();

    // url: kept, not copied; it must outlive the dialog's run (null is taken
    // as an empty URL).
    explicit CWebBrowserAxDialog(const wchar_t* url);
    ~CWebBrowserAxDialog() override;

    // index 0: page loaded, 1: load failed; a larger index is ignored.
    void SetCallback(unsigned index, Callback callback);
    INT_PTR DoModal(HWND parent = nullptr) override;
    void FireCallback(unsigned index);

    // Reports the outcome and ends the dialog, the first time only.
    void EndWithOutcome(bool loaded);

    // The design leaves a page that never answers waiting forever; an
    // invisible dialog would hold setup up with nothing on screen.
    DWORD m_nTimeLimit = 30000;
    EPageEngine m_engine = EPageEngine::None;

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    // Whether the browser control can show a page at all: the system's HTML
    // document engine can be created.
    virtual bool HasHtmlEngine();
    // Advises the event sink and starts the navigation; false when the
    // control is missing, cannot show pages, or refuses either step. The
    // control may fire its events before the navigation call returns.
    virtual bool NavigateWithBrowser();

private:
    void Hide();
    void ReleaseBrowser();
    // Stops the timer, the plain-GET engine and the browser's events.
    void Detach();

    DWebBrowserEventsImpl m_events;
    Callback m_callbacks[2] = {nullptr, nullptr};
    const wchar_t* m_url;
    bool m_bEnded = false;
    IWebBrowser2* m_pBrowser = nullptr;
    IConnectionPoint* m_pEvents = nullptr;
    DWORD m_nAdviseCookie = 0;
    CPageRequest m_request;
};
