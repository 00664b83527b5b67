#pragma once

#include "platform/shellabi/ShellAbi.h"

#include <atomic>
#include <string>

/// The overlay module: its lock count (objects and factories alive, server locks) and its
/// registration.
class CSyncTagModule
{
public:
    static CSyncTagModule &instance();

    long lock() { return ++m_lockCount; }
    long unlock() { return --m_lockCount; }
    long lockCount() const { return m_lockCount; }

    /// Module script, each class script, type library; stops at the first failure.
    HRESULT registerServer(bool perUser);
    /// The same steps undone in reverse order, each one even after a failure; the first failure.
    HRESULT unregisterServer(bool perUser);

    /// Full path of this library's file; empty when it cannot be found.
    static std::string modulePath();

    static constexpr GUID libid = {0x4C4802DF, 0xD52E, 0x49AD, {0x87, 0xBE, 0x16, 0x63, 0xFB, 0xD0, 0xEE, 0x7C}};
    static constexpr GUID appid = {0x0444EBA2, 0x8301, 0x4E72, {0x9D, 0x2D, 0x91, 0x06, 0xCC, 0xD5, 0x90, 0x0D}};

private:
    std::atomic<long> m_lockCount {0};
};
