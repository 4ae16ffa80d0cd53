#include "webdialog/web_browser_dialog.h"

#include <ocidl.h>
#include <oleauto.h>

#include "framework/debug_output.h"
#include "resources/resource.h"
#include "webdialog/ax_control_host.h"

namespace {

constexpr wchar_t kWebBrowserClassId[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";
// DWebBrowserEvents; the sink is advised on DWebBrowserEvents2. Both are
// dispatch interfaces, which the sink implements through IDispatch.
constexpr IID kWebBrowserEvents = {0xEAB22AC2, 0x30C1, 0x11CF, {0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B, 0xAE, 0x0B}};
// The HTML document object of the system's browser engine.
constexpr CLSID kHtmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

constexpr DISPID kDocumentComplete = 259;
constexpr DISPID kNavigateError = 271;

constexpr UINT_PTR kTimeLimitTimer = 1;
// Posted by the plain-GET engine; wParam 1 when the page loaded.
constexpr UINT kPageOutcomeMessage = WM_APP + 1;

constexpr INT_PTR kEndedByLoad = 1;
constexpr INT_PTR kEndedByClose = 2;

}  // namespace

HRESULT STDMETHODCALLTYPE DWebBrowserEventsImpl::QueryInterface(REFIID iid, void** object)
{
    // Only what the object implements: a caller given this object for an
    // interface it lacks (a client site, say) would call through the wrong table.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kWebBrowserEvents || iid == DIID_DWebBrowserEvents2) {
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE DWebBrowserEventsImpl::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                                        EXCEPINFO*, UINT*)
{
    if (id == kDocumentComplete) m_dialog.EndWithOutcome(true);
    if (id == kNavigateError) m_dialog.EndWithOutcome(false);
    return S_OK;
}

CWebBrowserAxDialog::CWebBrowserAxDialog(const wchar_t* url)
    : CDialog(IDD_WEBBROWSER), m_events(*this), m_url(url ? url : L"")
{
}

CWebBrowserAxDialog::~CWebBrowserAxDialog()
{
    Detach();
}

void CWebBrowserAxDialog::SetCallback(unsigned index, Callback callback)
{
    if (index <= 1) m_callbacks[index] = callback;
}

void CWebBrowserAxDialog::FireCallback(unsigned index)
{
    if (index <= 1 && m_callbacks[index]) m_callbacks[index]();
}

INT_PTR CWebBrowserAxDialog::DoModal(HWND parent)
{
    RegisterAxControlClass(kWebBrowserClassId);
    m_bEnded = false;
    m_engine = EPageEngine::None;
    return CDialog::DoModal(parent);
}

void CWebBrowserAxDialog::EndWithOutcome(bool loaded)
{
    // A page with frames completes more than once; only the first event counts.
    if (m_bEnded) return;
    m_bEnded = true;
    KillTimer(m_hWnd, kTimeLimitTimer);
    // The callback may release the URL: nothing here reads it afterwards.
    FireCallback(loaded ? 0 : 1);
    EndDialog(kEndedByLoad);
}

bool CWebBrowserAxDialog::OnInitDialog()
{
    // The browser control was created with the dialog, from its template.
    Hide();
    SetTimer(m_hWnd, kTimeLimitTimer, m_nTimeLimit, nullptr);
    if (NavigateWithBrowser()) {
        m_engine = EPageEngine::Browser;
        return true;
    }
    ReleaseBrowser();
    // An event fired during a Navigate2 that then failed has already ended
    // the dialog, and its callback may have released the URL.
    if (m_bEnded) return true;
    m_engine = EPageEngine::Http;
    if (!m_request.Start(m_url, m_hWnd, kPageOutcomeMessage)) EndWithOutcome(false);
    return true;
}

void CWebBrowserAxDialog::Hide()
{
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    RECT area;
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT window;
    GetWindowRect(m_hWnd, &window);
    const int x = area.left + ((area.right - area.left) - (window.right - window.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (window.bottom - window.top)) / 2;
    SetWindowPos(m_hWnd, HWND_BOTTOM, x, y, 1, 1, SWP_NOACTIVATE | SWP_HIDEWINDOW);
    ShowWindow(m_hWnd, SW_HIDE);
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    ShowWindow(m_hWnd, SW_HIDE);
}

bool CWebBrowserAxDialog::NavigateWithBrowser()
{
    IUnknown* control = GetHostedControl(GetDlgItem(m_hWnd, IDC_BROWSER));
    if (!control) return false;
    const HRESULT found = control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowser));
    control->Release();
    if (FAILED(found) || !HasHtmlEngine()) return false;
    // Nobody sees the page, so nobody could answer a box of the control's
    // own (a script error, a certificate question).
    m_pBrowser->put_Silent(VARIANT_TRUE);

    IConnectionPointContainer* points = nullptr;
    if (FAILED(m_pBrowser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))))
        return false;
    const HRESULT pointFound = points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_pEvents);
    points->Release();
    if (FAILED(pointFound) || FAILED(m_pEvents->Advise(&m_events, &m_nAdviseCookie))) return false;

    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(m_url);
    const HRESULT navigated = m_pBrowser->Navigate2(&url, nullptr, nullptr, nullptr, nullptr);
    VariantClear(&url);
    return SUCCEEDED(navigated);
}

bool CWebBrowserAxDialog::HasHtmlEngine()
{
    IUnknown* document = nullptr;
    if (FAILED(CoCreateInstance(kHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&document))))
        return false;
    document->Release();
    return true;
}

bool CWebBrowserAxDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR&)
{
    switch (message) {
    case WM_WINDOWPOSCHANGING:
        // The modal loop shows a dialog that is not visible when it first
        // idles; this one stays hidden.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
        return true;
    case kPageOutcomeMessage:
        EndWithOutcome(wParam == 1);
        return true;
    case WM_TIMER:
        if (wParam != kTimeLimitTimer) return false;
        if (m_bEnded) return true;
        DebugOutput(std::wstring(L"No answer from ") + m_url + L" within the time limit");
        EndWithOutcome(false);
        return true;
    case WM_CLOSE:
        if (!m_bEnded) {
            m_bEnded = true;
            EndDialog(kEndedByClose);
        }
        return true;
    case WM_DESTROY:
        Detach();
        return false;
    default:
        return false;
    }
}

void CWebBrowserAxDialog::Detach()
{
    if (m_hWnd) KillTimer(m_hWnd, kTimeLimitTimer);
    m_request.Detach();
    ReleaseBrowser();
}

void CWebBrowserAxDialog::ReleaseBrowser()
{
    if (m_pEvents) {
        m_pEvents->Unadvise(m_nAdviseCookie);
        m_pEvents->Release();
        m_pEvents = nullptr;
    }
    if (m_pBrowser) {
        m_pBrowser->Stop();
        m_pBrowser->Release();
        m_pBrowser = nullptr;
    }
}
