// The base of every runtime node: the callbacks the executor calls and what a node may read while in them.
#pragma once

#include "CoreUObject.h"
#include "BtNodeDefinition.h"
#include "BtTypes.h"
#include "Providers/BtProviderContext.h"

#include <concepts>

class UBtContext;
class UBtInstance;
class UBtNodeDefinition;

/**
 * An input a node requires of its declaration: a provider of the family TProvider under Name.
 * The node's ValidateDeclaration rejects a declaration without it, so that its callbacks read it
 * (ReadInput) knowing that the compiler admitted only declarations that have it.
 */
template <typename TProvider>
	requires std::derived_from<TProvider, UBtProvider>
struct TBtRequiredInput
{
	FName Name;                // the input's name
	const TCHAR* MissingError; // the compile error for a declaration without it, or with another family

	/** True when Declaration has the input; otherwise Error := MissingError. */
	bool Require(const UBtNodeDefinition* Declaration, FString& Error) const
	{
		if (UBtNodeDefinition::FindInput<TProvider>(Declaration, Name) != nullptr)
		{
			return true;
		}
		Error = MissingError;
		return false;
	}
};

/**
 * "Occurrence-local executable object. Initialize only validates/binds data; it must not start work."
 *
 * One node object exists per compiled occurrence per instance. Its members persist across
 * activations of its occurrence, so per-activation state is set in Enter. Every overridable
 * operation is a native event: the public wrapper runs a script override when the class has one
 * and the _Implementation otherwise. Wrappers make no checks; the executor checks before calling.
 */
class UBtRuntimeNode : public UObject
{
	DECLARE_CLASS(UBtRuntimeNode, UObject, CLASS_None)

public:
	UBtRuntimeNode() = default;

	// Native events, in slot order.
	static inline const TNativeEvent<bool(const UBtRuntimeNode&, const UBtNodeDefinition*, FString&)> ValidateDeclarationEvent{TEXT("ValidateDeclaration")};
	static inline const TNativeEvent<bool(UBtRuntimeNode&, UBtContext*)> InitializeEvent{TEXT("Initialize")};
	static inline const TNativeEvent<bool(const UBtRuntimeNode&)> CanEnterEvent{TEXT("CanEnter")};
	static inline const TNativeEvent<bool(const UBtRuntimeNode&)> CanContinueEvent{TEXT("CanContinue")};
	static inline const TNativeEvent<EBtResult(UBtRuntimeNode&)> EnterEvent{TEXT("Enter")};
	static inline const TNativeEvent<EBtResult(UBtRuntimeNode&, double)> TickEvent{TEXT("Tick")};
	static inline const TNativeEvent<bool(UBtRuntimeNode&, EBtExitReason)> CancelEvent{TEXT("Cancel")};
	static inline const TNativeEvent<void(UBtRuntimeNode&, EBtExitReason)> ExitEvent{TEXT("Exit")};
	static inline const TNativeEvent<void(UBtRuntimeNode&, const FBtEvent&)> OnEventEvent{TEXT("OnEvent")};

	/** "Pure CDO validation of authored inputs. Called before any instance or gameplay work is created." */
	bool ValidateDeclaration(const UBtNodeDefinition* Declaration, FString& Error) const;
	bool Initialize(UBtContext* InContext);
	// Inline: the executor calls them around every step of every tick.
	/** "Pure admission check. No claims, subscriptions or gameplay side effects." */
	bool CanEnter() const { return CanEnterEvent.Dispatch(*this, &ThisClass::CanEnter_Implementation); }
	/** "Independent from CanEnter: entry-only conditions are not automatically repeated." */
	bool CanContinue() const { return CanContinueEvent.Dispatch(*this, &ThisClass::CanContinue_Implementation); }
	EBtResult Enter() { return EnterEvent.Dispatch(*this, &ThisClass::Enter_Implementation); }
	EBtResult Tick(double DeltaTime) { return TickEvent.Dispatch(*this, &ThisClass::Tick_Implementation, DeltaTime); }
	/** "True means all owned work was released. False requires AcknowledgeCancellation later." */
	bool Cancel(EBtExitReason Reason) { return CancelEvent.Dispatch(*this, &ThisClass::Cancel_Implementation, Reason); }
	void Exit(EBtExitReason Reason) { ExitEvent.Dispatch(*this, &ThisClass::Exit_Implementation, Reason); }
	/** "Receives a broadcast only while Running. Retain needed payload explicitly; no consumption." */
	void OnEvent(const FBtEvent& Event) { OnEventEvent.Dispatch(*this, &ThisClass::OnEvent_Implementation, Event); }

	virtual bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const;
	virtual bool Initialize_Implementation(UBtContext* InContext);
	virtual bool CanEnter_Implementation() const;
	virtual bool CanContinue_Implementation() const;
	virtual EBtResult Enter_Implementation();
	virtual EBtResult Tick_Implementation(double DeltaTime);
	virtual bool Cancel_Implementation(EBtExitReason Reason);
	virtual void Exit_Implementation(EBtExitReason Reason);
	virtual void OnEvent_Implementation(const FBtEvent& Event);

	int32 GetOccurrenceId() const;
	UBtContext* GetContext() const;
	/** The declaration of this occurrence in the instance's definition; null when unbound. */
	const UBtNodeDefinition* GetDeclaration() const;
	/** The provider context of this occurrence; empty (occurrence -1) when unbound or outside this node's callbacks. */
	FBtProviderContext GetInputs() const;
	/** The token of the current activation; the default token when unbound. */
	FBtActivationToken GetActivationToken() const;
	/**
	 * Reads this node's input Name as a value of the family TProvider (UBtFloatProvider, ...) with
	 * the inputs of the running callback: the declaration's provider, the family check and the
	 * validated, traced Read in one call. False, with OutValue at the family default, when the
	 * declaration has no such input, the input belongs to another family, or the read fails (for
	 * instance outside this node's own callbacks).
	 */
	template <typename TProvider>
		requires std::derived_from<TProvider, UBtProvider>
	bool ReadInput(FName Name, typename TProvider::FValue& OutValue) const
	{
		OutValue = typename TProvider::FValue{};
		const TProvider* Provider = UBtNodeDefinition::FindInput<TProvider>(GetDeclaration(), Name);
		return Provider != nullptr && Provider->Read(GetInputs(), OutValue);
	}
	/** Reads a required input; its family is the requirement's. */
	template <typename TProvider>
	bool ReadInput(const TBtRequiredInput<TProvider>& Input, typename TProvider::FValue& OutValue) const
	{
		return ReadInput<TProvider>(Input.Name, OutValue);
	}
	bool Complete(const FBtActivationToken& Token, EBtResult Result);
	bool AcknowledgeCancellation(const FBtActivationToken& Token);
	bool SendEvent(const FBtEvent& Event);
	/** "Deadline uses the instance game clock. Record when a timer is created or changed." */
	void RecordDebugTimer(FName Name, double Deadline, double Duration) const;
	/** "Record while executing, never from the inspector. Values are bounded and copied when capture is enabled." */
	void RecordDebugValue(FName Name, const FString& Value) const;

	/** The context's world; null without a context or when it is marked as garbage. */
	UWorld* GetWorld() const override;

protected:
	/** The owning instance; resolves only while the node is bound. */
	TWeakObjectPtr<UBtInstance> GetBoundInstance() const;
	/** The bound occurrence, -1 when unbound; for callers that have checked the thread. */
	int32 GetBoundOccurrence() const { return OccurrenceId; }

private:
	// The owning instance binds the node to its occurrence before Initialize and clears the
	// binding (-1) when it is reset. The instance is the node's outer, so the node keeps no
	// reference of its own to it or to its context: bound means an occurrence and an outer that is
	// not garbage, and the context is the instance's.
	friend class UBtInstance;

	/** On the game thread and bound to a live instance. */
	bool IsBound() const;
	/** The outer, which is the instance that created the node; for callers that have checked IsBound. */
	UBtInstance* GetOuterInstance() const;

	int32 OccurrenceId = -1;
};
