#pragma once

// Fundamental types and assertion macros of the engine stand-in.

#include <atomic>
#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using UPTRINT = std::uintptr_t;
using PTRINT = std::intptr_t;

// Text is UTF-16 throughout the engine.
using TCHAR = char16_t;
using ANSICHAR = char;
using UTF8CHAR = char;

#define TEXT(x) u##x

inline constexpr int32 INDEX_NONE = -1;

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))

#define KX_LIKELY(x) __builtin_expect(!!(x), 1)
#define KX_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace KXCore::Private
{
	// Report a failed check() and abort. Message may be null.
	[[noreturn]] void CheckFailed(const char* Expression, const char* File, int Line, const TCHAR* Message);
	[[noreturn]] void CheckFailed(const char* Expression, const char* File, int Line, const char* Message);

	// Formats the checkf() message with the printf rules of FString::Printf, then aborts.
	// Defined in String/PrintfFormat.h, included at the end of this file.
	template <class FormatT, class... ArgTypes>
	[[noreturn]] void CheckFailedFormatted(const char* Expression, const char* File, int Line, FormatT Format, const ArgTypes&... Args);

	// Reports a failed ensure() the first time a given call site fails; returns false.
	bool EnsureFailed(const char* Expression, const char* File, int Line, std::atomic<bool>& bReported);
}

// Active in every build: a failed check is a programming error.
#define check(expr)                                                                          \
	do                                                                                       \
	{                                                                                        \
		if (KX_UNLIKELY(!(expr)))                                                            \
		{                                                                                    \
			::KXCore::Private::CheckFailed(#expr, __FILE__, __LINE__, static_cast<const char*>(nullptr)); \
		}                                                                                    \
	} while (false)

// checkf(expr, TEXT("format"), args...): the message uses FString::Printf rules.
#define checkf(expr, ...)                                                                    \
	do                                                                                       \
	{                                                                                        \
		if (KX_UNLIKELY(!(expr)))                                                            \
		{                                                                                    \
			::KXCore::Private::CheckFailedFormatted(#expr, __FILE__, __LINE__, __VA_ARGS__); \
		}                                                                                    \
	} while (false)

#define checkNoEntry() ::KXCore::Private::CheckFailed("checkNoEntry", __FILE__, __LINE__, static_cast<const char*>(nullptr))

// Evaluates to the condition; the first failure at each call site is printed, none aborts.
#define ensure(expr)                                                                         \
	(KX_LIKELY(!!(expr)) ||                                                                  \
	 ::KXCore::Private::EnsureFailed(#expr, __FILE__, __LINE__, []() -> std::atomic<bool>& {  \
		 static std::atomic<bool> bReported{false};                                           \
		 return bReported;                                                                    \
	 }()))

// The message formatter behind checkf().
#include "String/PrintfFormat.h"
