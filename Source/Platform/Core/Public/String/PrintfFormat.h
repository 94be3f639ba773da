#pragma once

// Type-safe printf formatting shared by FString::Printf and checkf().
// Every argument is captured with its kind, so a conversion never reads a value of the
// wrong type: integers print at their own width, floating-point values as doubles, and
// %s prints text. Numeric conversions are delegated to snprintf one conversion at a time, so
// numbers come out exactly as C printf prints them.

#include "CoreTypes.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

struct FPrintfArg
{
	enum class EKind : uint8
	{
		Signed,
		Unsigned,
		Double,
		Text,       // UTF-16; a null pointer prints "(null)"
		NarrowText, // UTF-8; a null pointer prints "(null)"
		Pointer,
	};

	EKind Kind = EKind::Signed;
	// Width of an integer argument after C's promotion to int: %x of a negative int32
	// prints its 32-bit pattern, of a negative int64 its 64-bit pattern.
	uint8 IntegerBytes = 8;
	union
	{
		int64 SignedValue;
		uint64 UnsignedValue;
		double DoubleValue;
		const TCHAR* TextData;
		const char* NarrowData;
		const void* PointerValue;
	};
	int64 TextLength = 0; // code units for Text; -1 means "null terminated" for NarrowText

	template <class T>
		requires std::is_integral_v<T>
	FPrintfArg(T Value) : IntegerBytes(static_cast<uint8>(sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T)))
	{
		if constexpr (std::is_signed_v<T>)
		{
			Kind = EKind::Signed;
			SignedValue = static_cast<int64>(Value);
		}
		else
		{
			Kind = EKind::Unsigned;
			UnsignedValue = static_cast<uint64>(Value);
		}
	}

	template <class T>
		requires std::is_enum_v<T>
	FPrintfArg(T Value) : FPrintfArg(static_cast<std::underlying_type_t<T>>(Value))
	{
	}

	template <class T>
		requires std::is_floating_point_v<T>
	FPrintfArg(T Value) : Kind(EKind::Double), DoubleValue(static_cast<double>(Value))
	{
	}

	FPrintfArg(const TCHAR* Text) : Kind(EKind::Text), TextData(Text), TextLength(Text ? static_cast<int64>(std::char_traits<TCHAR>::length(Text)) : 0) {}
	FPrintfArg(std::u16string_view Text) : Kind(EKind::Text), TextData(Text.data() ? Text.data() : u""), TextLength(static_cast<int64>(Text.size())) {}
	FPrintfArg(const std::u16string& Text) : FPrintfArg(std::u16string_view(Text)) {}
	FPrintfArg(const char* Utf8Text) : Kind(EKind::NarrowText), NarrowData(Utf8Text), TextLength(-1) {}
	FPrintfArg(std::nullptr_t) : Kind(EKind::Text), TextData(nullptr) {}

	// Strings of the engine (FString) are accepted directly for %s.
	template <class S>
		requires requires(const S& Str) { { Str.GetView() } -> std::convertible_to<std::u16string_view>; }
	FPrintfArg(const S& Str) : FPrintfArg(std::u16string_view(Str.GetView()))
	{
	}

	template <class T>
		requires(!std::is_same_v<std::remove_cv_t<T>, TCHAR> && !std::is_same_v<std::remove_cv_t<T>, char>)
	FPrintfArg(T* Pointer) : Kind(EKind::Pointer), PointerValue(Pointer)
	{
	}
};

namespace KXCore::Private
{
	// Appends Format expanded with Args to Out. Missing arguments print nothing.
	void AppendPrintf(std::u16string& Out, const TCHAR* Format, const FPrintfArg* Args, int32 NumArgs);

	// checkf() messages may be written as TEXT("...") or as plain "..." literals.
	void AppendPrintf(std::u16string& Out, const char* Format, const FPrintfArg* Args, int32 NumArgs);

	template <class FormatT, class... ArgTypes>
	[[noreturn]] void CheckFailedFormatted(const char* Expression, const char* File, int Line, FormatT Format, const ArgTypes&... Args)
	{
		const std::array<FPrintfArg, sizeof...(ArgTypes)> Captured{FPrintfArg(Args)...};
		std::u16string Message;
		AppendPrintf(Message, Format, Captured.data(), static_cast<int32>(Captured.size()));
		CheckFailed(Expression, File, Line, Message.c_str());
	}
}
