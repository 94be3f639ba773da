// What an instance reports to the garbage collector, and how it answers when the collector takes away an object it uses.

#include "BtInstance.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"
#include "UObject/GarbageCollection.h"

// The instance keeps everything it uses reachable, but an object marked as garbage is cleared
// from every reference and reclaimed anyway. Using it afterwards would read freed memory, so the
// instance faults instead: the fault stops the tree, and since every node callback but Cancel
// and Exit needs a running instance, only cleanup touches what is left.

namespace
{
	const TCHAR* const DefinitionCollectedError = TEXT("Definition was collected while the instance used it.");
	const TCHAR* const ContextCollectedError = TEXT("Context was collected while the instance used it.");
	const TCHAR* const NodeCollectedError = TEXT("Node object was collected while the instance used it.");
	const TCHAR* const DeclarationCollectedError = TEXT("Declaration was collected while the instance used it.");
}

void UBtInstance::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	const UBtDefinition* const UsedDefinition = Definition;
	const UBtContext* const UsedContext = Context;
	Collector.AddReferencedObject(Definition);
	Collector.AddReferencedObject(Context);
	Collector.AddReferencedObjects(Nodes);
	if (bInitialized || bInitializing)
	{
		// A context taken during Initialize reaches the nodes initialized after it as none, which they refuse.
		NoteCollectedReferences(UsedDefinition, bInitialized ? UsedContext : nullptr);
		// The declarations of a retained table stay alive as long as the definition's did.
		if (Retained != nullptr)
		{
			AddOccurrenceReferences(Collector, Retained->Occurrences);
		}
	}
}

void UBtInstance::NoteCollectedReferences(const UBtDefinition* UsedDefinition, const UBtContext* UsedContext)
{
	if (Definition == nullptr && UsedDefinition != nullptr)
	{
		// The collector deletes the definition after marking; until then its table is readable.
		Retained = std::make_unique<FRetainedTables>(FRetainedTables{UsedDefinition->Occurrences, UsedDefinition->GlobalOccurrences});
		Occurrences = TArrayView<const FBtNodeOccurrence>(Retained->Occurrences.GetData(), Retained->Occurrences.Num());
		GlobalOccurrences = TArrayView<const int32>(Retained->Globals.GetData(), Retained->Globals.Num());
		Fault(0, DefinitionCollectedError);
	}
	if (Context == nullptr && UsedContext != nullptr)
	{
		Fault(0, ContextCollectedError);
	}
	for (int32 OccurrenceId = 0; OccurrenceId < Nodes.Num(); ++OccurrenceId)
	{
		if (Nodes[OccurrenceId] == nullptr)
		{
			bNodesCollected = true;
			Fault(OccurrenceId, NodeCollectedError);
		}
	}
	// A retained table's garbage declarations are cleared when it is reported, after this check.
	for (int32 OccurrenceId = 0; OccurrenceId < Occurrences.Num(); ++OccurrenceId)
	{
		if (!IsValid(Occurrences[OccurrenceId].Definition))
		{
			Fault(OccurrenceId, DeclarationCollectedError);
		}
	}
}

bool UBtInstance::HasEveryDeclaration(const UBtDefinition& InDefinition)
{
	for (const FBtNodeOccurrence& Occurrence : InDefinition.GetOccurrences())
	{
		if (!IsValid(Occurrence.Definition))
		{
			return false;
		}
	}
	return true;
}
