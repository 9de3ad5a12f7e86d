// The one door to the kernel interface. On Windows the driver compiles against the DDK headers; on
// the host against our own stand-in, which declares the same routines and records by the same names.
#pragma once

#ifdef _WIN32
// wdm.h declares these intrinsics inline a second time when compiled as C++; mark them as known.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>
#include <kbdmou.h>
#include <ntddmou.h>
#include <ntdd8042.h>
#else
#include "platform/kernel/wdm_host.h"
#endif
