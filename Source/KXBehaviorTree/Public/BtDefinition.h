// A compiled, sealed definition: the occurrence table every instance of it runs.
#pragma once

#include "CoreUObject.h"
#include "BtParameterBinding.h"

class UBtNodeDefinition;
class UBtParameters;
class UBtRuntimeNode;

/** "One placement of a declaration; the same declaration can appear at several indices." */
struct FBtNodeOccurrence
{
	/** The placed declaration. */
	UBtNodeDefinition* Definition = nullptr;
	/** Runtime class instantiated here: the declaration's class, or the sequence that runs a shared subtree call. */
	TSubclassOf<UBtRuntimeNode> NodeClass;
	/** Indices of the compiled children in declaration order; a call or subtree-class node has exactly one, its body. */
	TArray<int32> Children;
	/** Index of the parent occurrence; -1 for the root and for each global root. */
	int32 Parent = -1;
	FString Path;
	/** "Nearest lexical call; a call node itself executes in its caller's scope." -1 outside every call. */
	int32 Scope = -1;
	/** For a shared subtree call: the called definition's schema. */
	UBtParameters* Schema = nullptr;
	/** For a shared subtree call: one resolved binding per schema entry, in schema order. */
	TArray<FBtParameterBinding> Bindings;
};

/** Reports the objects of compiled occurrences to the collector, which clears those marked as garbage. */
void AddOccurrenceReferences(FReferenceCollector& Collector, TArray<FBtNodeOccurrence>& Occurrences);

/**
 * A compiled tree: the immutable occurrence table built from a root declaration and optional
 * global trees. Occurrences are numbered depth-first, root 0, global roots after the root's tree.
 * A successful compile seals every declaration, subtree definition and schema it used and is
 * final; a failed compile changes nothing but LastError, so the author can fix the inputs and
 * compile again. One compiled definition is shared by any number of instances.
 */
class UBtDefinition : public UObject
{
	DECLARE_CLASS(UBtDefinition, UObject, CLASS_None)

public:
	UBtDefinition() = default;

	static constexpr int32 MaxGlobals = 64;

	/** CompileWithGlobals without globals. */
	bool Compile(UBtNodeDefinition* Root);
	/** True when the table was built and sealed; otherwise false with the reason in GetLastError(). */
	bool CompileWithGlobals(UBtNodeDefinition* Root, const TArray<UBtNodeDefinition*>& Globals);

	/** The occurrence table (native only); empty until a compile succeeds. */
	const TArray<FBtNodeOccurrence>& GetOccurrences() const;
	int32 GetOccurrenceCount() const;
	/** The occurrence's declaration, or null when Index is out of range. */
	UBtNodeDefinition* GetOccurrenceDefinition(int32 Index) const;
	/** The occurrence's path, or an empty string when Index is out of range. */
	FString GetOccurrencePath(int32 Index) const;
	/** The occurrence index of each global root, in the order the globals were given. */
	TArray<int32> GetGlobalOccurrences() const;
	/** Zero until compiled; then identifies this compiled table. */
	FGuid GetVersion() const;
	bool IsCompiled() const;
	/** Reason of the last refused or failed compile. */
	FString GetLastError() const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	/** An instance views the sealed global list instead of copying it. */
	friend class UBtInstance;

	TArray<FBtNodeOccurrence> Occurrences;
	TArray<int32> GlobalOccurrences;
	FGuid Version;
	bool bCompiled = false;
	FString LastError;
	/** Set while a compile of this definition runs; refuses a nested compile of it. */
	bool bCompiling = false;
};
