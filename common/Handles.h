/*
 * Wraps each Win32 handle kind in one move-only owner, TUniqueHandle, whose traits struct gives
 * the handle type, the value meaning none and the closing call. An owner closes its handle when
 * destroyed, on Reset, and before Put hands its slot to a system call; Release passes ownership
 * out without closing. TComPtr does the same for COM interfaces, TCoInitScope pairs CoInitialize
 * with CoUninitialize, and TScopeExit runs a cleanup at scope end unless released.
 */
#pragma once
// RAII for every Win32 handle kind: one move-only wrapper whose invalid value is part of its type.
#include <windows.h>
#include <objbase.h>
#include <utility>

template <typename Traits> class TUniqueHandle {
public:
    using Type = typename Traits::Type;
    TUniqueHandle() = default;
    explicit TUniqueHandle(Type handle) : Handle(handle) {}
    TUniqueHandle(const TUniqueHandle &) = delete;
    TUniqueHandle &operator=(const TUniqueHandle &) = delete;
    // The source is left holding the invalid value, so its destructor closes nothing.
    TUniqueHandle(TUniqueHandle &&other) noexcept : Handle(other.Release()) {}
    TUniqueHandle &operator=(TUniqueHandle &&other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ~TUniqueHandle() { Reset(); }

    Type Get() const { return Handle; }
    bool Valid() const { return Handle != Traits::Invalid(); }
    explicit operator bool() const { return Valid(); }
    // For out-parameters of system calls: releases what is held and returns the slot.
    Type *Put() {
        Reset();
        return &Handle;
    }
    Type Release() { return std::exchange(Handle, Traits::Invalid()); }
    // Closes only a valid handle, so resetting an empty owner does nothing; the new handle may
    // itself be the invalid value.
    void Reset(Type handle = Traits::Invalid()) {
        if (Valid())
            Traits::Close(Handle);
        Handle = handle;
    }

private:
    Type Handle = Traits::Invalid();
};

struct TFileHandleTraits {
    using Type = HANDLE;
    // CreateFile reports failure with INVALID_HANDLE_VALUE; a null handle here would count as
    // valid and be passed to CloseHandle.
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
struct TKernelHandleTraits {
    using Type = HANDLE;
    // For calls that report failure with null, such as process, thread and token handles.
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CloseHandle(h); }
};
struct TFindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    // Search handles are closed with FindClose, not CloseHandle.
    static void Close(Type h) { FindClose(h); }
};
struct TRegKeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { RegCloseKey(h); }
};
struct TModuleTraits {
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { FreeLibrary(h); }
};
struct TGdiObjectTraits {
    using Type = HGDIOBJ;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { DeleteObject(h); }
};

using TFileHandle = TUniqueHandle<TFileHandleTraits>;     // CreateFile
using TKernelHandle = TUniqueHandle<TKernelHandleTraits>; // processes, threads, events
using TFindHandle = TUniqueHandle<TFindHandleTraits>;     // FindFirstFile
using TRegKey = TUniqueHandle<TRegKeyTraits>;             // RegOpenKeyEx / RegCreateKeyEx results only
using TModule = TUniqueHandle<TModuleTraits>;             // LoadLibrary
using TGdiObject = TUniqueHandle<TGdiObjectTraits>;       // fonts, brushes, pens, bitmaps, palettes

// A COM interface pointer, released on every path.
template <typename T> class TComPtr {
public:
    TComPtr() = default;
    TComPtr(const TComPtr &) = delete;
    TComPtr &operator=(const TComPtr &) = delete;
    // No move assignment is declared, so a TComPtr can be moved into a new one but never assigned.
    TComPtr(TComPtr &&other) noexcept : Ptr(std::exchange(other.Ptr, nullptr)) {}
    ~TComPtr() { Reset(); }
    T *Get() const { return Ptr; }
    T *operator->() const { return Ptr; }
    explicit operator bool() const { return Ptr != nullptr; }
    T **Put() {
        Reset();
        return &Ptr;
    }
    // For calls that return an interface through a void** slot, such as QueryInterface; like Put,
    // it releases the held pointer first.
    void **PutVoid() { return reinterpret_cast<void **>(Put()); }
    void Reset() {
        if (Ptr)
            Ptr->Release();
        Ptr = nullptr;
    }

private:
    T *Ptr = nullptr;
};

// CoInitialize for the lifetime of a scope; uninitialises only when the call succeeded.
class TCoInitScope {
public:
    TCoInitScope() : Result(CoInitialize(nullptr)) {}
    TCoInitScope(const TCoInitScope &) = delete;
    TCoInitScope &operator=(const TCoInitScope &) = delete;
    ~TCoInitScope() {
        // S_FALSE, returned when COM is already initialised on the thread, also counts as success
        // and is matched by CoUninitialize.
        if (SUCCEEDED(Result))
            CoUninitialize();
    }
    HRESULT Result;
};

// Runs a function when the scope ends, unless released.
template <typename F> class TScopeExit {
public:
    explicit TScopeExit(F f) : Func(std::move(f)) {}
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;
    ~TScopeExit() {
        if (Active)
            Func();
    }
    // After Release the function is never run.
    void Release() { Active = false; }

private:
    F Func;
    bool Active = true;
};
