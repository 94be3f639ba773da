// Parameter schemas; names stay nonempty and unique, and a sealed schema never changes.
#include "BtParameters.h"

namespace
{
	const TCHAR* const InvalidParameterError = TEXT("Parameter names must be nonempty and unique; maximum 64 parameters per schema.");
}

// Every check comes before the first write, so a refusal leaves Entries and the parameter
// untouched. A sealed schema or a null parameter is refused without setting LastError; only a bad
// name or a full schema sets it.
UBtProvider* UBtParameters::AddParameter(FName Name, UBtProvider* Parameter, UBtProvider* Default)
{
	if (bSealed || Parameter == nullptr)
	{
		return nullptr;
	}
	// FName comparison ignores case, so Speed and speed count as the same name.
	const bool bNameTaken = Entries.ContainsByPredicate([Name](const FBtParameterBinding& Entry)
		{ return Entry.Parameter != nullptr && Entry.Parameter->ParameterName == Name; });
	// The count is tested before adding, so a schema can hold exactly MaxParameters entries and
	// the next one is refused.
	if (Name.IsNone() || Entries.Num() >= MaxParameters || bNameTaken)
	{
		LastError = InvalidParameterError;
		return nullptr;
	}
	// The parameter learns its schema and name only once accepted; the duplicate test above reads
	// that name back from earlier entries.
	Parameter->Schema = this;
	Parameter->ParameterName = Name;
	FBtParameterBinding Entry;
	Entry.Parameter = Parameter;
	// A null Default is accepted and stored as a null Value.
	Entry.Value = Default;
	Entries.Add(Entry);
	return Parameter;
}

// Creates the parameter with this schema as its outer and lets AddParameter decide. TParameter
// must derive from UBtProvider. The body lives in this .cpp, so a new parameter type needs its
// wrapper here as well.
template <typename TParameter>
TParameter* UBtParameters::AddNewParameter(FName Name, UBtProvider* Default)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	// Created before the checks; a refused parameter is simply left to the collector.
	TParameter* Parameter = NewObject<TParameter>(this);
	// AddParameter returns the base type, so its result serves only as the verdict and the typed
	// pointer is handed out.
	return AddParameter(Name, Parameter, Default) != nullptr ? Parameter : nullptr;
}

// In each pair the Input form creates and returns a provider and the InOut form a slot, with a
// default of the same type. FloatInput(Range, D) creates a UBtFloatProvider named Range and an
// entry whose Value is D.
UBtActorProvider* UBtParameters::ActorInput(FName Name, UBtActorProvider* Default) { return AddNewParameter<UBtActorProvider>(Name, Default); }
UBtActorSlot* UBtParameters::ActorInOut(FName Name, UBtActorSlot* Default) { return AddNewParameter<UBtActorSlot>(Name, Default); }
UBtBoolProvider* UBtParameters::BoolInput(FName Name, UBtBoolProvider* Default) { return AddNewParameter<UBtBoolProvider>(Name, Default); }
UBtBoolSlot* UBtParameters::BoolInOut(FName Name, UBtBoolSlot* Default) { return AddNewParameter<UBtBoolSlot>(Name, Default); }
UBtClassProvider* UBtParameters::ClassInput(FName Name, UBtClassProvider* Default) { return AddNewParameter<UBtClassProvider>(Name, Default); }
UBtClassSlot* UBtParameters::ClassInOut(FName Name, UBtClassSlot* Default) { return AddNewParameter<UBtClassSlot>(Name, Default); }
UBtDurationProvider* UBtParameters::DurationInput(FName Name, UBtDurationProvider* Default) { return AddNewParameter<UBtDurationProvider>(Name, Default); }
UBtDurationSlot* UBtParameters::DurationInOut(FName Name, UBtDurationSlot* Default) { return AddNewParameter<UBtDurationSlot>(Name, Default); }
UBtFloatProvider* UBtParameters::FloatInput(FName Name, UBtFloatProvider* Default) { return AddNewParameter<UBtFloatProvider>(Name, Default); }
UBtFloatSlot* UBtParameters::FloatInOut(FName Name, UBtFloatSlot* Default) { return AddNewParameter<UBtFloatSlot>(Name, Default); }
UBtIntProvider* UBtParameters::IntInput(FName Name, UBtIntProvider* Default) { return AddNewParameter<UBtIntProvider>(Name, Default); }
UBtIntSlot* UBtParameters::IntInOut(FName Name, UBtIntSlot* Default) { return AddNewParameter<UBtIntSlot>(Name, Default); }
UBtNameProvider* UBtParameters::NameInput(FName Name, UBtNameProvider* Default) { return AddNewParameter<UBtNameProvider>(Name, Default); }
UBtNameSlot* UBtParameters::NameInOut(FName Name, UBtNameSlot* Default) { return AddNewParameter<UBtNameSlot>(Name, Default); }
UBtObjectProvider* UBtParameters::ObjectInput(FName Name, UBtObjectProvider* Default) { return AddNewParameter<UBtObjectProvider>(Name, Default); }
UBtObjectSlot* UBtParameters::ObjectInOut(FName Name, UBtObjectSlot* Default) { return AddNewParameter<UBtObjectSlot>(Name, Default); }
UBtTagProvider* UBtParameters::TagInput(FName Name, UBtTagProvider* Default) { return AddNewParameter<UBtTagProvider>(Name, Default); }
UBtTagSlot* UBtParameters::TagInOut(FName Name, UBtTagSlot* Default) { return AddNewParameter<UBtTagSlot>(Name, Default); }
UBtTagsProvider* UBtParameters::TagsInput(FName Name, UBtTagsProvider* Default) { return AddNewParameter<UBtTagsProvider>(Name, Default); }
UBtTagsSlot* UBtParameters::TagsInOut(FName Name, UBtTagsSlot* Default) { return AddNewParameter<UBtTagsSlot>(Name, Default); }
UBtVectorProvider* UBtParameters::VectorInput(FName Name, UBtVectorProvider* Default) { return AddNewParameter<UBtVectorProvider>(Name, Default); }
UBtVectorSlot* UBtParameters::VectorInOut(FName Name, UBtVectorSlot* Default) { return AddNewParameter<UBtVectorSlot>(Name, Default); }

bool UBtParameters::Contains(const UBtProvider* Provider) const
{
	if (!IsInGameThread() || Provider == nullptr)
	{
		return false;
	}
	// Compares object identity, not names: a parameter of another schema with the same name is not
	// contained.
	return Entries.ContainsByPredicate([Provider](const FBtParameterBinding& Entry) { return Entry.Parameter == Provider; });
}

// Indices follow declaration order, because AddParameter only appends.
UBtProvider* UBtParameters::GetParameter(int32 Index) const
{
	return IsInGameThread() && Entries.IsValidIndex(Index) ? Entries[Index].Parameter : nullptr;
}

int32 UBtParameters::GetCount() const
{
	return IsInGameThread() ? Entries.Num() : 0;
}

// The reference is to the live array. Pointers to single entries must not be kept across another
// AddParameter, which may move them.
const TArray<FBtParameterBinding>& UBtParameters::GetEntries() const
{
	static const TArray<FBtParameterBinding> NoEntries;
	return IsInGameThread() ? Entries : NoEntries;
}

bool UBtParameters::IsSealed() const
{
	return IsInGameThread() && bSealed;
}

// Holds the latest recorded refusal. A later success does not clear it, so test the returned
// parameter for null to learn whether a call worked.
FString UBtParameters::GetLastError() const
{
	return IsInGameThread() ? LastError : FString();
}

void UBtParameters::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	AddBindingReferences(Collector, Entries);
}

// Also used by UBtNodeDefinition for its Bindings. The array is taken by non-const reference
// because the collector works on the stored pointers themselves and may clear them.
void AddBindingReferences(FReferenceCollector& Collector, TArray<FBtParameterBinding>& Bindings)
{
	for (FBtParameterBinding& Binding : Bindings)
	{
		Collector.AddReferencedObject(Binding.Parameter);
		// The default or bound provider may be referenced from nowhere else, so it is reported
		// along with the parameter.
		Collector.AddReferencedObject(Binding.Value);
	}
}
