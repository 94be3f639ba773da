// Typed parameter schemas of reusable subtrees; each parameter is itself a provider or a slot.
#pragma once

#include "CoreUObject.h"
#include "BtParameterBinding.h"
#include "Providers/BtValueProviders.h"

/**
 * The typed parameter schema of a shared subtree definition. Each builder creates a fresh
 * parameter object (a provider, or a slot for an in-out parameter) with this schema as outer and
 * appends it with its default; nodes of the body use the returned object as an ordinary input.
 * The schema holds only the signature: no actor values and no state of an active call. A compile
 * that calls the definition seals the schema; a sealed schema refuses new parameters silently.
 */
class UBtParameters : public UObject
{
	DECLARE_CLASS(UBtParameters, UObject, CLASS_None)

public:
	UBtParameters() = default;

	static constexpr int32 MaxParameters = 64;

	// Typed builders: the new parameter, or null when the name is None or taken (case-insensitive),
	// the schema is full, or it is sealed.
	UBtActorProvider* ActorInput(FName Name, UBtActorProvider* Default = nullptr);
	UBtActorSlot* ActorInOut(FName Name, UBtActorSlot* Default = nullptr);
	UBtBoolProvider* BoolInput(FName Name, UBtBoolProvider* Default = nullptr);
	UBtBoolSlot* BoolInOut(FName Name, UBtBoolSlot* Default = nullptr);
	UBtClassProvider* ClassInput(FName Name, UBtClassProvider* Default = nullptr);
	UBtClassSlot* ClassInOut(FName Name, UBtClassSlot* Default = nullptr);
	UBtDurationProvider* DurationInput(FName Name, UBtDurationProvider* Default = nullptr);
	UBtDurationSlot* DurationInOut(FName Name, UBtDurationSlot* Default = nullptr);
	UBtFloatProvider* FloatInput(FName Name, UBtFloatProvider* Default = nullptr);
	UBtFloatSlot* FloatInOut(FName Name, UBtFloatSlot* Default = nullptr);
	UBtIntProvider* IntInput(FName Name, UBtIntProvider* Default = nullptr);
	UBtIntSlot* IntInOut(FName Name, UBtIntSlot* Default = nullptr);
	UBtNameProvider* NameInput(FName Name, UBtNameProvider* Default = nullptr);
	UBtNameSlot* NameInOut(FName Name, UBtNameSlot* Default = nullptr);
	UBtObjectProvider* ObjectInput(FName Name, UBtObjectProvider* Default = nullptr);
	UBtObjectSlot* ObjectInOut(FName Name, UBtObjectSlot* Default = nullptr);
	UBtTagProvider* TagInput(FName Name, UBtTagProvider* Default = nullptr);
	UBtTagSlot* TagInOut(FName Name, UBtTagSlot* Default = nullptr);
	UBtTagsProvider* TagsInput(FName Name, UBtTagsProvider* Default = nullptr);
	UBtTagsSlot* TagsInOut(FName Name, UBtTagsSlot* Default = nullptr);
	UBtVectorProvider* VectorInput(FName Name, UBtVectorProvider* Default = nullptr);
	UBtVectorSlot* VectorInOut(FName Name, UBtVectorSlot* Default = nullptr);

	/** True when some entry's parameter is this provider. */
	bool Contains(const UBtProvider* Provider) const;
	/** The parameter at Index in declaration order, or null outside [0, GetCount()). */
	UBtProvider* GetParameter(int32 Index) const;
	int32 GetCount() const;
	/** One entry per parameter in declaration order: the parameter, its default (may be null), -1. */
	const TArray<FBtParameterBinding>& GetEntries() const;
	bool IsSealed() const;
	/** The last authoring error; never cleared. A non-empty error fails every compile of a call. */
	FString GetLastError() const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class FBtDefinitionCompiler;

	/** Makes Parameter this schema's parameter Name with Default; returns it, or null. */
	UBtProvider* AddParameter(FName Name, UBtProvider* Parameter, UBtProvider* Default);

	/** Creates a TParameter with this schema as outer and adds it; the object is dropped on failure. */
	template <typename TParameter>
	TParameter* AddNewParameter(FName Name, UBtProvider* Default);

	TArray<FBtParameterBinding> Entries;
	FString LastError;
	bool bSealed = false;
};
