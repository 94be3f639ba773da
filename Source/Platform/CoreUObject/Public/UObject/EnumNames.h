#pragma once

#include "Containers/String.h"

#include <type_traits>

/**
 * Reflected names of an enumeration with consecutive values from 0. A module declares them next
 * to the enumeration with DECLARE_ENUM_NAMES; UEnum::GetValueAsString then prints "EType::Name".
 */
template <typename TEnum>
struct TEnumNames;

#define DECLARE_ENUM_NAMES(TEnum, ...)                                                  \
	template <>                                                                          \
	struct TEnumNames<TEnum>                                                             \
	{                                                                                    \
		static constexpr const TCHAR* TypeName = TEXT(#TEnum);                           \
		static constexpr const TCHAR* Names[] = {__VA_ARGS__};                           \
		static constexpr int32 Count = int32(sizeof(Names) / sizeof(Names[0]));          \
	};

class UEnum
{
public:
	/** "EType::Name"; values without a name print as "EType::<number>". */
	template <typename TEnum>
	static FString GetValueAsString(TEnum Value)
	{
		using FNames = TEnumNames<TEnum>;
		const int64 Number = int64(static_cast<std::underlying_type_t<TEnum>>(Value));
		FString Result(FNames::TypeName);
		Result += TEXT("::");
		if (Number >= 0 && Number < FNames::Count)
		{
			Result += FNames::Names[Number];
		}
		else
		{
			Result += FString::FromInt(Number);
		}
		return Result;
	}

	/** The bare value name ("Enter"), or the number for values without a name. */
	template <typename TEnum>
	static FString GetValueName(TEnum Value)
	{
		using FNames = TEnumNames<TEnum>;
		const int64 Number = int64(static_cast<std::underlying_type_t<TEnum>>(Value));
		return Number >= 0 && Number < FNames::Count ? FString(FNames::Names[Number]) : FString::FromInt(Number);
	}
};
