#include "Providers/BtValueProviders.h"

#include "GameFramework/Actor.h"

#include <type_traits>
#include <utility>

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
