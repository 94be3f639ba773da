// The runtime node's native-event wrappers and bound queries; an unbound node answers every query with its neutral value.
#include "BtRuntimeNode.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtEvent.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "Debug/BtDebugSnapshot.h"
#include "Text/BtScratchText.h"

// Wrappers only dispatch: a script override when the class has one, the native operation
// otherwise. The executor makes every check before it calls them; those it calls on every tick
// are inline in the header.

bool UBtRuntimeNode::ValidateDeclaration(const UBtNodeDefinition* Declaration, FString& Error) const
{
	return ValidateDeclarationEvent.Dispatch(*this, &ThisClass::ValidateDeclaration_Implementation, Declaration, Error);
}

bool UBtRuntimeNode::Initialize(UBtContext* InContext)
{
	return InitializeEvent.Dispatch(*this, &ThisClass::Initialize_Implementation, InContext);
}

bool UBtRuntimeNode::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	(void)Declaration;
	(void)Error;
	return true;
}

bool UBtRuntimeNode::Initialize_Implementation(UBtContext* InContext)
{
	return IsValid(InContext);
}

bool UBtRuntimeNode::CanEnter_Implementation() const
{
	return true;
}

bool UBtRuntimeNode::CanContinue_Implementation() const
{
	return true;
}

EBtResult UBtRuntimeNode::Enter_Implementation()
{
	// Without a terminal result or a completion the node runs until it is cancelled.
	return EBtResult::Running;
}

EBtResult UBtRuntimeNode::Tick_Implementation(double DeltaTime)
{
	(void)DeltaTime;
	return EBtResult::Running;
}

bool UBtRuntimeNode::Cancel_Implementation(EBtExitReason Reason)
{
	(void)Reason;
	return true;
}

void UBtRuntimeNode::Exit_Implementation(EBtExitReason Reason)
{
	(void)Reason;
}

void UBtRuntimeNode::OnEvent_Implementation(const FBtEvent& Event)
{
	(void)Event;
}

// Non-virtual operations. Only the owning instance binds a node; every operation below answers
// its neutral value for an unbound node, and a bound node is answered by its instance.

bool UBtRuntimeNode::IsBound() const
{
	return IsInGameThread() && OccurrenceId != -1 && IsValid(GetOuter());
}

UBtInstance* UBtRuntimeNode::GetOuterInstance() const
{
	return static_cast<UBtInstance*>(GetOuter());
}

TWeakObjectPtr<UBtInstance> UBtRuntimeNode::GetBoundInstance() const
{
	return TWeakObjectPtr<UBtInstance>(IsBound() ? GetOuterInstance() : nullptr);
}

int32 UBtRuntimeNode::GetOccurrenceId() const
{
	return IsInGameThread() ? OccurrenceId : -1;
}

UBtContext* UBtRuntimeNode::GetContext() const
{
	return IsInGameThread() && OccurrenceId != -1 ? GetOuterInstance()->Context : nullptr;
}

const UBtNodeDefinition* UBtRuntimeNode::GetDeclaration() const
{
	if (!IsBound())
	{
		return nullptr;
	}
	const UBtDefinition* Definition = GetOuterInstance()->GetDefinition();
	return Definition != nullptr ? Definition->GetOccurrenceDefinition(OccurrenceId) : nullptr;
}

FBtProviderContext UBtRuntimeNode::GetInputs() const
{
	if (!IsBound())
	{
		return FBtProviderContext();
	}
	return GetOuterInstance()->GetProviderContext(OccurrenceId);
}

FBtActivationToken UBtRuntimeNode::GetActivationToken() const
{
	if (!IsBound())
	{
		return FBtActivationToken();
	}
	return GetOuterInstance()->GetActivationToken(OccurrenceId);
}

bool UBtRuntimeNode::Complete(const FBtActivationToken& Token, EBtResult Result)
{
	// A node completes only its own occurrence; the instance checks the rest of the token.
	if (!IsBound() || Token.Occurrence != OccurrenceId)
	{
		return false;
	}
	return GetOuterInstance()->Complete(Token, Result);
}

bool UBtRuntimeNode::AcknowledgeCancellation(const FBtActivationToken& Token)
{
	if (!IsBound() || Token.Occurrence != OccurrenceId)
	{
		return false;
	}
	return GetOuterInstance()->AcknowledgeCancellation(Token);
}

bool UBtRuntimeNode::SendEvent(const FBtEvent& Event)
{
	if (!IsBound())
	{
		return false;
	}
	return GetOuterInstance()->SendEvent(Event);
}

void UBtRuntimeNode::RecordDebugTimer(FName Name, double Deadline, double Duration) const
{
	if (IsBound() && KX_UNLIKELY(GetOuterInstance()->IsDebugCapturing()))
	{
		// A timer has no value text. The None name reads as no name, which is not recorded.
		const FBtScratchText NameText;
		if (!Name.IsNone())
		{
			Name.ToString(*NameText);
		}
		GetOuterInstance()->RecordDebugValue(OccurrenceId, *NameText, FString(), Deadline, Duration);
	}
}

void UBtRuntimeNode::RecordDebugValue(FName Name, const FString& Value) const
{
	if (IsBound() && KX_UNLIKELY(GetOuterInstance()->IsDebugCapturing()))
	{
		// A value has no deadline.
		const FBtScratchText NameText;
		if (!Name.IsNone())
		{
			Name.ToString(*NameText);
		}
		GetOuterInstance()->RecordDebugValue(OccurrenceId, *NameText, Value, FBtDebugValue::PlainValueDeadline, 0.0);
	}
}

UWorld* UBtRuntimeNode::GetWorld() const
{
	UBtContext* const Context = GetContext();
	if (!IsValid(Context))
	{
		return nullptr;
	}
	return Context->GetWorld();
}
