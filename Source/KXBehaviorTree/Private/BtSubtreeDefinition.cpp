// Shared subtree definitions; a sealed definition keeps its root.
#include "BtSubtreeDefinition.h"

#include "BtNodeDefinition.h"
#include "BtParameters.h"

// Holds a root declaration and a parameter schema that call nodes can share. Create makes both
// objects, with the definition as the schema's outer, but leaves the root for TrySetRoot. Once the
// compiler's Seal sets bSealed, the root can't be replaced. Off the game thread, creation and
// setting fail and the getters answer null, None or false.
UBtSubtreeDefinition* UBtSubtreeDefinition::Create(FName InLabel)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtSubtreeDefinition* Definition = NewObject<UBtSubtreeDefinition>(GetTransientPackage());
	Definition->Label = InLabel;
	Definition->Parameters = NewObject<UBtParameters>(Definition);
	return Definition;
}

bool UBtSubtreeDefinition::TrySetRoot(UBtNodeDefinition* InRoot)
{
	if (!IsInGameThread() || bSealed)
	{
		return false;
	}
	Root = InRoot;
	return true;
}

void UBtSubtreeDefinition::SetRoot(UBtNodeDefinition* InRoot)
{
	TrySetRoot(InRoot);
}

UBtNodeDefinition* UBtSubtreeDefinition::GetRoot() const
{
	return IsInGameThread() ? Root : nullptr;
}

FName UBtSubtreeDefinition::GetLabel() const
{
	return IsInGameThread() ? Label : NAME_None;
}

bool UBtSubtreeDefinition::IsSealed() const
{
	return IsInGameThread() && bSealed;
}

void UBtSubtreeDefinition::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Parameters);
	Collector.AddReferencedObject(Root);
}
