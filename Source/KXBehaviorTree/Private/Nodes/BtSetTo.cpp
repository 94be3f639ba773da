// The built-in value nodes; each reads and writes only through the context it was handed, and SetTo never stays running.
#include "Nodes/BtSetTo.h"

#include "BtContext.h"
#include "BtNodeDefinition.h"
#include "GameFramework/Actor.h"

// ---------------------------------------------------------------------------------------------
// SetTo

namespace
{
	const TCHAR* const SetToInputsError = TEXT("SetTo requires Source and writable Destination providers of the same type.");

	// The name is built on the first call and then reused, so repeated validations and entries
	// need no new lookup from text.
	FName SourceInputName()
	{
		static const FName Name(TEXT("Source"));
		return Name;
	}

	FName DestinationInputName()
	{
		static const FName Name(TEXT("Destination"));
		return Name;
	}
}

bool UBtSetTo::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	const UBtProvider* const Source = Declaration != nullptr ? Declaration->GetProvider(SourceInputName()) : nullptr;
	const UBtProvider* const Destination = Declaration != nullptr ? Declaration->GetProvider(DestinationInputName()) : nullptr;
	// The null tests come first because the later ones dereference both providers. Comparing value
	// types here refuses a mismatched pair, such as a vector source with a bool destination,
	// before the node runs.
	if (Source == nullptr || Destination == nullptr || !Destination->IsWritable() || Source->GetValueType() != Destination->GetValueType())
	{
		Error = SetToInputsError;
		return false;
	}
	return true;
}

EBtResult UBtSetTo::Enter_Implementation()
{
	const UBtNodeDefinition* const Declaration = GetDeclaration();
	const UBtProvider* const Source = Declaration != nullptr ? Declaration->GetProvider(SourceInputName()) : nullptr;
	// A non-null Source also proves that Declaration is non-null, which the return below relies
	// on. Destination is not tested here: the typed CopyTo casts it to its slot class, so a null
	// one ends as Failure.
	if (Source == nullptr)
	{
		return EBtResult::Failure;
	}
	// The copy checks that Destination is Source's slot class, reads once and writes once.
	return Source->CopyTo(GetInputs(), Declaration->GetProvider(DestinationInputName())) ? EBtResult::Success : EBtResult::Failure;
}

// ---------------------------------------------------------------------------------------------
// The current location provider

bool UBtCurrentLocationProvider::Evaluate_Implementation(const FBtProviderContext& Inputs, FVector& OutValue) const
{
	// The cast makes evaluation fail for an owner that is not an actor.
	const AActor* const Actor = Inputs.Context != nullptr ? Cast<AActor>(Inputs.Context->Owner) : nullptr;
	if (Actor == nullptr || Actor->IsGarbage() || Actor->IsActorBeingDestroyed())
	{
		return false;
	}
	const USceneComponent* const Root = Actor->GetRootComponent();
	// An actor without a root component still succeeds and reports the origin, so callers cannot
	// tell it from one standing at zero.
	OutValue = Root != nullptr ? Root->GetComponentLocation() : FVector::ZeroVector;
	return true;
}
