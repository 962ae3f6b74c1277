// SPDX-License-Identifier: Apache-2.0
/* zobr: reads Java class files.
 *
 * ExtractClassName writes the name of a class file's own class (the
 * CONSTANT_Utf8 text of the CONSTANT_Class entry that this_class designates)
 * into `buffer`, in the internal form ("java/lang/Object") as printable
 * ASCII; every other character is written as a backslash escape (\t, \", \\,
 * ..., or \uXXXX). At least one byte of the buffer always stays unwritten: a
 * buffer of n bytes takes at most n - 2 characters plus the terminating zero.
 *
 * Results:
 *   S_OK            the whole name was written, zero-terminated
 *   E_INVALIDARG    path null or empty, buffer null, or size <= 10
 *   E_ACCESSDENIED  the file cannot be opened, or the path names no regular
 *                   file (a directory, FIFO, socket or device: never opened
 *                   for reading, so the call never waits on one)
 *   E_FAIL          not a class file, damaged, or no valid class name
 *   E_OUTOFMEMORY   the escaped name does not fit; the buffer holds the
 *                   pieces that fit, zero-terminated
 *
 * Calls keep no state and share nothing: any number of threads may call it.
 * On 32-bit Windows the function uses the standard-call convention and is
 * exported as _ExtractClassName@12.
 */
#ifndef ZOBR_H
#define ZOBR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZOBR_CALL __stdcall
#else
#define ZOBR_CALL
#endif

#if defined(ZOBR_BUILDING_LIBRARY) && !defined(_WIN32)
#define ZOBR_API __attribute__((visibility("default")))
#else
#define ZOBR_API
#endif

#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef int32_t HRESULT;
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0x00000000L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif

ZOBR_API HRESULT ZOBR_CALL ExtractClassName(const char* path, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZOBR_H */
