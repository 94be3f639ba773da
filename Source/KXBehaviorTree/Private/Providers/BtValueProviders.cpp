// The typed value families; a failed read hands out the family's empty value and still traces.
#include "Providers/BtValueProviders.h"

#include "BtInstance.h"
#include "Executor/BtProviderCallScope.h"
#include "Text/BtNumberText.h"
#include "Text/BtScratchText.h"
#include "GameFramework/Actor.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace
{
	const TCHAR* const ReadFailedText = TEXT("Read failed");

	/** What makes a produced value of a family readable, and the text its successful read traces. */
	template <typename TValue>
	struct TBtFamilyRules;

	template <>
	struct TBtFamilyRules<FVector>
	{
		static bool IsReadable(const FVector& Value) { return !Value.ContainsNaN(); }
		static void AppendText(const FVector& Value, FString& Out)
		{
			Out += TEXT("X=");
			BtNumberText::Append(Out, "%3.3f", Value.X);
			Out += TEXT(" Y=");
			BtNumberText::Append(Out, "%3.3f", Value.Y);
			Out += TEXT(" Z=");
			BtNumberText::Append(Out, "%3.3f", Value.Z);
		}
	};

	template <>
	struct TBtFamilyRules<AActor*>
	{
		static bool IsReadable(const AActor* Value) { return IsValid(Value) && !Value->IsActorBeingDestroyed(); }
		static void AppendText(const AActor* Value, FString& Out) { Out += Value->GetPathName(); }
	};

	/** Objects and classes: any live engine object. */
	template <typename TObject>
	struct TBtObjectRules
	{
		static bool IsReadable(const TObject* Value) { return IsValid(Value); }
		static void AppendText(const TObject* Value, FString& Out) { Out += Value->GetPathName(); }
	};

	template <>
	struct TBtFamilyRules<UObject*> : TBtObjectRules<UObject>
	{
	};

	template <>
	struct TBtFamilyRules<UClass*> : TBtObjectRules<UClass>
	{
	};

	template <>
	struct TBtFamilyRules<bool>
	{
		static bool IsReadable(bool) { return true; }
		static void AppendText(bool Value, FString& Out) { Out += Value ? TEXT("true") : TEXT("false"); }
	};

	template <>
	struct TBtFamilyRules<int32>
	{
		static bool IsReadable(int32) { return true; }
		static void AppendText(int32 Value, FString& Out) { BtNumberText::Append(Out, "%d", Value); }
	};

	template <>
	struct TBtFamilyRules<double>
	{
		static bool IsReadable(double Value) { return std::isfinite(Value); }
		static void AppendText(double Value, FString& Out) { BtNumberText::Append(Out, "%f", Value); }
	};

	template <>
	struct TBtFamilyRules<FName>
	{
		static bool IsReadable(FName) { return true; }
		static void AppendText(FName Value, FString& Out) { Value.AppendString(Out); }
	};

	template <>
	struct TBtFamilyRules<FBtDuration>
	{
		/** Zero is a valid duration; only negative and non-finite ones fail. */
		static bool IsReadable(const FBtDuration& Value) { return std::isfinite(Value.Seconds) && Value.Seconds >= 0.0; }
		static void AppendText(const FBtDuration& Value, FString& Out) { BtNumberText::Append(Out, "%f", Value.Seconds); }
	};

	template <>
	struct TBtFamilyRules<FGameplayTag>
	{
		/** The empty tag reads successfully too. */
		static bool IsReadable(const FGameplayTag&) { return true; }
		static void AppendText(const FGameplayTag& Value, FString& Out) { Value.GetTagName().AppendString(Out); }
	};

	template <>
	struct TBtFamilyRules<FGameplayTagContainer>
	{
		static bool IsReadable(const FGameplayTagContainer&) { return true; }
		static void AppendText(const FGameplayTagContainer& Value, FString& Out) { Out += Value.ToStringSimple(false); }
	};
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
TSelf* TBtValueProvider<TSelf, TValue, InValueType>::Constant(TValue Value)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	TSelf* Provider = NewObject<TSelf>(GetTransientPackage());
	Provider->bHasConstant = true;
	Provider->ConstantValue = std::move(Value);
	return Provider;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Read(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	using FRules = TBtFamilyRules<TValue>;
	OutValue = TValue{};
	UBtInstance* Instance = IsInGameThread() ? Inputs.Instance.Get() : nullptr;
	if (Instance == nullptr)
	{
		// No instance to resolve against and none to trace in.
		return false;
	}

	// A read nested in Evaluate borrows texts of its own.
	const FBtScratchText Description;
	FBtProviderContext ResolvedContext;
	// Only a provider of this family can produce this family's value.
	const TSelf* Resolved = Cast<TSelf>(Instance->ResolveProvider(this, Inputs, false, ResolvedContext, *Description));
	bool bSucceeded = false;
	if (Resolved != nullptr)
	{
		const FBtProviderReadScope ReadScope(*Instance);
		bSucceeded = Resolved->Evaluate(ResolvedContext, OutValue) && FRules::IsReadable(OutValue);
	}

	const FBtScratchText ValueText;
	if (bSucceeded)
	{
		FRules::AppendText(OutValue, *ValueText);
	}
	else
	{
		*ValueText += ReadFailedText;
	}
	// Traced against the caller's context, not the resolved one.
	Instance->TraceProvider(Inputs, false, bSucceeded, *Description, *ValueText);
	if (!bSucceeded)
	{
		// Whatever Evaluate produced is not handed out.
		OutValue = TValue{};
	}
	return bSucceeded;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Evaluate(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	return EvaluateEvent.Dispatch(static_cast<const TSelf&>(*this), &TSelf::Evaluate_Implementation, Inputs, OutValue);
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Evaluate_Implementation(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	(void)Inputs;
	OutValue = ConstantValue;
	return bHasConstant;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
void TBtValueProvider<TSelf, TValue, InValueType>::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	// The object-like families hold their constant as an engine object reference.
	if constexpr (std::is_pointer_v<TValue>)
	{
		Collector.AddReferencedObject(ConstantValue);
	}
}

template class TBtValueProvider<UBtVectorProvider, FVector, EBtValueType::Vector>;
template class TBtValueProvider<UBtActorProvider, AActor*, EBtValueType::Actor>;
template class TBtValueProvider<UBtObjectProvider, UObject*, EBtValueType::Object>;
template class TBtValueProvider<UBtClassProvider, UClass*, EBtValueType::Class>;
template class TBtValueProvider<UBtBoolProvider, bool, EBtValueType::Bool>;
template class TBtValueProvider<UBtIntProvider, int32, EBtValueType::Int>;
template class TBtValueProvider<UBtFloatProvider, double, EBtValueType::Float>;
template class TBtValueProvider<UBtNameProvider, FName, EBtValueType::Name>;
template class TBtValueProvider<UBtDurationProvider, FBtDuration, EBtValueType::Duration>;
template class TBtValueProvider<UBtTagProvider, FGameplayTag, EBtValueType::Tag>;
template class TBtValueProvider<UBtTagsProvider, FGameplayTagContainer, EBtValueType::Tags>;
