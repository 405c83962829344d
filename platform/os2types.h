// The scalar and handle types that every part of the platform layer speaks,
// under the spellings that the whole system uses. Handles are 32-bit numbers chosen
// by the layer; message parameters are pointer-sized.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = unsigned char;
using BYTE = unsigned char;
using CHAR = char;
using BOOL = std::uint32_t;
using APIRET = ULONG;
using PVOID = void*;
using PPVOID = void**;
using PSZ = char*;
using PCSZ = const char*;
using PULONG = ULONG*;
using PLONG = LONG*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Handles: 0 is never a valid handle.
using LHANDLE = ULONG;
using HFILE = LHANDLE;
using HDIR = LHANDLE;
using HMTX = LHANDLE;
using HQUEUE = LHANDLE;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HWND = LHANDLE;
using HPS = LHANDLE;
using HPOINTER = LHANDLE;
using HATOMTBL = LHANDLE;
using HINI = LHANDLE;
using HMODULE = LHANDLE;
using ATOM = ULONG;
using PID = ULONG;
using TID = ULONG;

using MPARAM = void*;
using MRESULT = void*;

constexpr APIRET NO_ERROR = 0;
