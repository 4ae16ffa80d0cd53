/*
 * Gives each kind of Windows handle a move-only owner that closes it when replaced or destroyed.
 * UniqueHandle holds one raw handle and asks its traits which value means none and which call
 * closes it. Destruction, Reset, move assignment and Put close the old handle before taking the
 * new one, while Release hands the handle back unclosed. The empty value differs between traits:
 * null for most kinds, INVALID_HANDLE_VALUE for files, find handles and change notifications, so
 * the owner must match the function that produced the handle.
 */
#pragma once

#include <windows.h>
#include "framework/delay_loaded_api.h"

#include <utility>

// One owning type per handle kind: the traits say what "no handle" is and how
// to close one. Nobody calls a close function by hand.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    // Takes ownership; a handle equal to Traits::Invalid() leaves the owner empty.
    explicit UniqueHandle(Handle handle) : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }

    // The source is left empty, so only this owner closes the handle.
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        // Self-move does nothing; otherwise the held handle is closed and the other's is taken.
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const { return m_handle; }
    // True only when the handle differs from the traits' empty value.
    explicit operator bool() const { return m_handle != Traits::Invalid(); }

    // Gives up ownership without closing; the caller then has to close the returned handle.
    Handle Release() { return std::exchange(m_handle, Traits::Invalid()); }

    void Reset(Handle handle = Traits::Invalid())
    {
        // The new handle is stored before the old one is closed, so the owner never holds a closed
        // handle.
        Handle old = std::exchange(m_handle, handle);
        if (old != Traits::Invalid()) Traits::Close(old);
    }

    // For out-parameters of system calls: closes what is held first.
    Handle* Put()
    {
        Reset();
        return &m_handle;
    }

private:
    Handle m_handle = Traits::Invalid();
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};

// Files opened by CreateFile signal failure with INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    // Same empty value as files, but these handles must be closed with FindClose, not CloseHandle.
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindClose(h); }
};

// Service control manager and service handles.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseServiceHandle(h); }
};

// Security identifiers made by AllocateAndInitializeSid.
struct SidTraits {
    using Handle = PSID;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { FreeSid(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};

struct ChangeNotificationTraits {
    using Handle = HANDLE;
    // These handles are closed with FindCloseChangeNotification, and their empty value is
    // INVALID_HANDLE_VALUE rather than null.
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindCloseChangeNotification(h); }
};

// WinINet Internet, connection and request handles.
struct InternetHandleTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { InternetCloseHandle(h); }
};

// The screen's device context (GetDC(nullptr)).
struct ScreenDcTraits {
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    // The screen DC is released rather than deleted, with no window, matching GetDC(nullptr).
    static void Close(Handle dc) { ReleaseDC(nullptr, dc); }
};

// A memory device context (CreateCompatibleDC).
struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    // Memory DCs are deleted, unlike the screen DC above.
    static void Close(Handle dc) { DeleteDC(dc); }
};

struct BitmapTraits {
    using Handle = HBITMAP;
    static Handle Invalid() { return nullptr; }
    // Bitmaps are GDI objects and are freed with DeleteObject.
    static void Close(Handle bitmap) { DeleteObject(bitmap); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;
using UniqueServiceHandle = UniqueHandle<ServiceHandleTraits>;
using UniqueSid = UniqueHandle<SidTraits>;
using UniqueRegKey = UniqueHandle<RegKeyTraits>;
using UniqueChangeNotification = UniqueHandle<ChangeNotificationTraits>;
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;
using UniqueScreenDc = UniqueHandle<ScreenDcTraits>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueBitmap = UniqueHandle<BitmapTraits>;
