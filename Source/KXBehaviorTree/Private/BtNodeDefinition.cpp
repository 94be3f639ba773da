// Authoring of node declarations; a sealed declaration never changes.
#include "BtNodeDefinition.h"

#include "BtControl.h"
#include "BtGuard.h"
#include "BtRuntimeNode.h"
#include "BtSubtree.h"
#include "BtSubtreeDefinition.h"
#include "Controls/BtBuiltinControls.h"
#include "Providers/BtProvider.h"

namespace
{
	const TCHAR* const DuplicateInputError = TEXT("Node input names must be nonempty and unique.");
	const TCHAR* const MissingSubtreeError = TEXT("Missing shared subtree definition.");

	/** The built-in control class that runs a collection kind; null for kinds without one. */
	UClass* GetBuiltinControlClass(EBtNodeKind Kind)
	{
		// Kinds without a case, such as Task, Subtree and Control, fall to the default and get
		// null. A new built-in kind needs its own case here, or MakeCollection builds its
		// declaration with a null NodeClass.
		switch (Kind)
		{
		case EBtNodeKind::Selector: return UBtControl_Selector::StaticClass();
		case EBtNodeKind::Sequence: return UBtControl_Sequence::StaticClass();
		case EBtNodeKind::ParallelAll: return UBtControl_ParallelAll::StaticClass();
		case EBtNodeKind::Every: return UBtControl_Every::StaticClass();
		case EBtNodeKind::Wait: return UBtControl_Wait::StaticClass();
		case EBtNodeKind::Timeout: return UBtControl_Timeout::StaticClass();
		case EBtNodeKind::Cooldown: return UBtControl_CooldownAfterCompletion::StaticClass();
		case EBtNodeKind::Repeat: return UBtControl_Repeat::StaticClass();
		case EBtNodeKind::Retry: return UBtControl_Retry::StaticClass();
		case EBtNodeKind::ForceSuccess: return UBtControl_ForceSuccess::StaticClass();
		case EBtNodeKind::ForceFailure: return UBtControl_ForceFailure::StaticClass();
		case EBtNodeKind::MainWithCompanions: return UBtControl_MainWithCompanions::StaticClass();
		case EBtNodeKind::Services: return UBtControl_Services::StaticClass();
		case EBtNodeKind::Random: return UBtControl_Random::StaticClass();
		case EBtNodeKind::WeightedRandom: return UBtControl_WeightedRandom::StaticClass();
		case EBtNodeKind::Recover: return UBtControl_Recover::StaticClass();
		case EBtNodeKind::Resource: return UBtControl_Resource::StaticClass();
		default: return nullptr;
		}
	}
}

// Shared by the Make functions, which have already checked the thread. The transient package does
// not keep its contents alive, so the new declaration survives garbage collection only while
// something else references it.
UBtNodeDefinition* UBtNodeDefinition::NewDeclaration(EBtNodeKind InKind, FName InLabel, TSubclassOf<UBtRuntimeNode> InNodeClass)
{
	UBtNodeDefinition* Declaration = NewObject<UBtNodeDefinition>(GetTransientPackage());
	Declaration->Kind = InKind;
	Declaration->Label = InLabel;
	Declaration->NodeClass = InNodeClass;
	return Declaration;
}

// A null class is not refused: it yields a Task declaration with a null NodeClass. A null return
// therefore means only that the call came from outside the game thread.
UBtNodeDefinition* UBtNodeDefinition::MakeNode(TSubclassOf<UBtRuntimeNode> InNodeClass, FName InLabel)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UClass* Class = InNodeClass.Get();
	// A subtree class is also a control, so it is recognised first.
	EBtNodeKind NodeKind = EBtNodeKind::Task;
	if (Class != nullptr && Class->IsChildOf(UBtSubtree::StaticClass()))
	{
		NodeKind = EBtNodeKind::Subtree;
	}
	else if (Class != nullptr && Class->IsChildOf(UBtControl::StaticClass()))
	{
		NodeKind = EBtNodeKind::Control;
	}
	const bool bRuntimeNodeClass = Class != nullptr && Class->IsChildOf(UBtRuntimeNode::StaticClass());
	// The class name stands in for a missing label, but only for real runtime node classes.
	// MakeNode(UBtControl_Wait, None) is labelled BtControl_Wait, while a null class with no label
	// stays None.
	const FName DefaultedLabel = InLabel.IsNone() && bRuntimeNodeClass ? Class->GetFName() : InLabel;
	return NewDeclaration(NodeKind, DefaultedLabel, InNodeClass);
}

// The kind is not checked here. One that GetBuiltinControlClass does not map still gets a
// declaration, with a null NodeClass.
UBtNodeDefinition* UBtNodeDefinition::MakeCollection(EBtNodeKind InKind, FName InLabel)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	return NewDeclaration(InKind, InLabel, GetBuiltinControlClass(InKind));
}

// A null Definition still gives a declaration, so a chain of calls can go on; the problem is kept
// in ConfigurationError and carried into every later copy. NodeClass stays null because the
// content comes from SharedSubtree.
UBtNodeDefinition* UBtNodeDefinition::MakeCall(UBtSubtreeDefinition* Definition)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtNodeDefinition* Declaration = NewDeclaration(EBtNodeKind::Subtree, Definition != nullptr ? Definition->GetLabel() : NAME_None, nullptr);
	Declaration->SharedSubtree = Definition;
	if (Definition == nullptr)
	{
		Declaration->ConfigurationError = MissingSubtreeError;
	}
	return Declaration;
}

bool UBtNodeDefinition::IsCollectionKind(EBtNodeKind InKind)
{
	if (!IsInGameThread())
	{
		return false;
	}
	// The test relies on enumerator order: any kind placed between Selector and Control counts as
	// a collection and accepts children, except Subtree. Reordering the enum changes what AddChild
	// admits.
	const uint8 Value = uint8(InKind);
	return Value >= uint8(EBtNodeKind::Selector) && Value <= uint8(EBtNodeKind::Control) && InKind != EBtNodeKind::Subtree;
}

// Changes this declaration in place and returns it, unlike With, Bind, Guard and Uninterruptible,
// which leave it alone and return a copy. A refusal returns null and records no error. A null
// Child is stored like any other and keeps its index.
UBtNodeDefinition* UBtNodeDefinition::AddChild(UBtNodeDefinition* Child)
{
	if (!IsInGameThread() || bSealed || !IsCollectionKind(Kind))
	{
		return nullptr;
	}
	Children.Add(Child);
	return this;
}

UBtNodeDefinition* UBtNodeDefinition::AddClass(TSubclassOf<UBtRuntimeNode> InNodeClass)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	// The child is built before AddChild looks at the seal and the kind; if it is refused, nothing
	// holds it and the garbage collector takes it.
	return AddChild(MakeNode(InNodeClass, NAME_None));
}

// Copies are shallow. The arrays and maps are separate, so a child added to the copy does not
// appear in the original, but both lists point at the same child declarations. A new field must be
// added here too, or every fluent call drops it.
UBtNodeDefinition* UBtNodeDefinition::CopyDeclaration() const
{
	UBtNodeDefinition* Copy = NewObject<UBtNodeDefinition>(GetTransientPackage());
	Copy->Kind = Kind;
	Copy->Label = Label;
	Copy->NodeClass = NodeClass;
	Copy->Children = Children;
	Copy->SubtreeRoot = SubtreeRoot;
	Copy->Guards = Guards;
	Copy->Inputs = Inputs;
	Copy->Bindings = Bindings;
	Copy->SharedSubtree = SharedSubtree;
	Copy->ConfigurationError = ConfigurationError;
	Copy->bUninterruptible = bUninterruptible;
	Copy->ProtectionReason = ProtectionReason;
	// Every copy starts unsealed.
	return Copy;
}

UBtNodeDefinition* UBtNodeDefinition::With(FName Name, UBtProvider* Provider) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtNodeDefinition* Copy = CopyDeclaration();
	// The copy is still returned, marked with the error. With(Target, A) followed by With(Target,
	// B) gives one input, Target to B, and a ConfigurationError that later copies keep.
	if (Name.IsNone() || Inputs.Contains(Name))
	{
		Copy->ConfigurationError = DuplicateInputError;
	}
	// A repeated name replaces the earlier provider and keeps its position.
	Copy->Inputs.Add(Name, Provider);
	return Copy;
}

// A null provider leaves the input out altogether and is no error; the name is then not checked
// either. With would store the null under that name.
UBtNodeDefinition* UBtNodeDefinition::WithOptional(FName Name, UBtProvider* Provider) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	return Provider != nullptr ? With(Name, Provider) : CopyDeclaration();
}

UBtNodeDefinition* UBtNodeDefinition::Bind(UBtProvider* Parameter, UBtProvider* Value) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtNodeDefinition* Copy = CopyDeclaration();
	// Bindings are appended without checks, so binding one parameter twice leaves two entries in
	// call order.
	Copy->Bindings.Add(FBtParameterBinding{Parameter, Value, -1});
	return Copy;
}

UBtNodeDefinition* UBtNodeDefinition::Guard(TSubclassOf<UBtGuard> GuardClass) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtNodeDefinition* Copy = CopyDeclaration();
	// Order matters: UBtInstance::CheckGuards runs guards in the order they were added and stops
	// at the first that fails. A class added twice is run twice.
	Copy->Guards.Add(GuardClass);
	return Copy;
}

UBtNodeDefinition* UBtNodeDefinition::Uninterruptible(const FString& Reason) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtNodeDefinition* Copy = CopyDeclaration();
	// Read by the instance when it decides whether a running branch is protected. A second call
	// replaces the reason.
	Copy->bUninterruptible = true;
	Copy->ProtectionReason = Reason;
	return Copy;
}

// Null can mean a bad index, a call from another thread or a child that was added as null.
UBtNodeDefinition* UBtNodeDefinition::GetChild(int32 Index) const
{
	return IsInGameThread() && Children.IsValidIndex(Index) ? Children[Index] : nullptr;
}

const TArray<TSubclassOf<UBtGuard>>& UBtNodeDefinition::GetGuards() const
{
	// The result is a reference, so the refusal needs an array that outlives the call.
	static const TArray<TSubclassOf<UBtGuard>> NoGuards;
	return IsInGameThread() ? Guards : NoGuards;
}

int32 UBtNodeDefinition::GetChildCount() const
{
	return IsInGameThread() ? Children.Num() : 0;
}

// Invalid is the answer off the game thread, whatever the real kind.
EBtNodeKind UBtNodeDefinition::GetKind() const
{
	return IsInGameThread() ? Kind : EBtNodeKind::Invalid;
}

FName UBtNodeDefinition::GetLabel() const
{
	return IsInGameThread() ? Label : NAME_None;
}

FString UBtNodeDefinition::GetProtectionReason() const
{
	return IsInGameThread() ? ProtectionReason : FString();
}

UBtProvider* UBtNodeDefinition::GetProvider(FName Name) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	// Find returns a pointer to the stored value, hence the double pointer. An absent name and an
	// input stored as null both come back as null.
	UBtProvider* const* Provider = Inputs.Find(Name);
	return Provider != nullptr ? *Provider : nullptr;
}

// False off the game thread, even for a sealed declaration.
bool UBtNodeDefinition::IsSealed() const
{
	return IsInGameThread() && bSealed;
}

bool UBtNodeDefinition::IsUninterruptible() const
{
	return IsInGameThread() && bUninterruptible;
}

// Tells the garbage collector about the objects this declaration points at. A new object reference
// must be reported here or be visible to the collector in some other way, or its target may be
// destroyed while still in use.
void UBtNodeDefinition::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(Guards);
	Collector.AddReferencedObjects(Inputs);
	AddBindingReferences(Collector, Bindings);
	Collector.AddReferencedObject(SharedSubtree);
	Collector.AddReferencedObject(NodeClass);
	Collector.AddReferencedObjects(Children);
	Collector.AddReferencedObject(SubtreeRoot);
}
