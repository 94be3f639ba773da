#pragma once

// One value of each object kind the value families hold, live and marked as garbage, for the
// tables that read and write every family.

#include "BtTestNodes.h"
#include "GameFramework/Actor.h"
#include "Providers/BtValueProviders.h"

#include <limits>

namespace BtTest
{
	inline constexpr double Infinity = std::numeric_limits<double>::infinity();
	inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

	struct FSampleValues
	{
		AActor* Actor = NewObject<AActor>(GetTransientPackage());
		/** Marked as garbage, so a family that holds objects must refuse it. */
		AActor* GarbageActor = MarkedAsGarbage(NewObject<AActor>(GetTransientPackage()));
		UObject* Object = NewObject<UBtBoolProvider>(GetTransientPackage());
		UObject* GarbageObject = MarkedAsGarbage(NewObject<UBtBoolProvider>(GetTransientPackage()));
		UClass* Class = UBtIntProvider::StaticClass();
		/** TagPrefix.First and TagPrefix.Second. */
		FGameplayTagContainer Tags;

		explicit FSampleValues(const TCHAR* TagPrefix)
		{
			Tags.AddTag(Tag(*(FString(TagPrefix) + TEXT(".First"))));
			Tags.AddTag(Tag(*(FString(TagPrefix) + TEXT(".Second"))));
		}

	private:
		template <typename TObject>
		static TObject* MarkedAsGarbage(TObject* Object)
		{
			Object->MarkAsGarbage();
			return Object;
		}
	};
}
