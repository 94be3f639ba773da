// The soak's observed node classes, its context-backed slot, and the registry that finds each node's host.

#include "SoakNodes.h"

#include "BtContext.h"
#include "BtInstance.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "UObject/ScriptClass.h"

#include <unordered_map>

namespace
{
	// Keys are raw addresses that are compared and not dereferenced, so an entry may outlast its
	// object. The map is a function-local static, built on first use. Register keeps at most one
	// instance per host here, since it drops the host's earlier entries first.
	std::unordered_map<const UBtInstance*, ISoakNodeHost*>& HostsByInstance()
	{
		static std::unordered_map<const UBtInstance*, ISoakNodeHost*> Hosts;
		return Hosts;
	}

	// One host may own several keys here, because AddContext adds to what Register stored. Guards
	// and the slot are handed a context and no instance, so they find their host through this map
	// alone.
	std::unordered_map<const UBtContext*, ISoakNodeHost*>& HostsByContext()
	{
		static std::unordered_map<const UBtContext*, ISoakNodeHost*> Hosts;
		return Hosts;
	}

	/** A check of any node: the host decides, after the node's own admission; unhosted nodes keep their own answer. */
	bool Check(ISoakNodeHost* Host, const UBtRuntimeNode& Node, ESoakCallback Kind, bool bOwnAdmission = true)
	{
		if (Host == nullptr)
		{
			// With no host, a task is admitted through the default of true, and a control gets the
			// answer its base class gave.
			return bOwnAdmission;
		}
		FSoakCallbackArgs Args;
		Args.bOwnAdmission = bOwnAdmission;
		Host->Begin(Node, Kind, Args);
		// The host is asked first, even when the node's own admission already failed, so its
		// random draw happens either way. Swapping the operands would skip that draw and shift
		// each later answer of the stream. Example: own admission false and host true still gives
		// false.
		const bool bAnswer = Host->DecideCheck(Node, Kind) && bOwnAdmission;
		// A check has no EBtResult, so Running only fills the parameter; the combined answer
		// travels in bAnswer.
		Host->End(Node, Kind, EBtResult::Running, bAnswer);
		return bAnswer;
	}

	bool ObservedCancel(ISoakNodeHost* Host, UBtRuntimeNode& Node, EBtExitReason Reason)
	{
		if (Host == nullptr)
		{
			// An unhosted node releases its work at once, as nobody would be there to acknowledge
			// a pending cancellation.
			return true;
		}
		FSoakCallbackArgs Args;
		Args.Reason = Reason;
		Host->Begin(Node, ESoakCallback::Cancel, Args);
		// False leaves the cancellation open, and the host then owes an acknowledgement.
		// FSoakBrain, for one, queues the node's activation token for that before it returns
		// false.
		const bool bReleased = Host->DecideCancel(Node, Reason);
		Host->End(Node, ESoakCallback::Cancel, EBtResult::Running, bReleased);
		return bReleased;
	}

	/** A control callback that keeps the built-in behaviour, observed around it. */
	template <typename TCallable>
	auto Observe(ISoakNodeHost* Host, const UBtRuntimeNode& Node, ESoakCallback Kind, TCallable&& Base, const FSoakCallbackArgs& Args = FSoakCallbackArgs())
	{
		if (Host == nullptr)
		{
			// Base runs exactly once on either path, so a missing host changes what is reported
			// and not what the control does.
			return Base();
		}
		Host->Begin(Node, Kind, Args);
		// The result is held in a variable until End has been told, so Base must return a value.
		// That is why callers wrap void callbacks such as Exit in a lambda that ends with "return
		// true".
		const auto Result = Base();
		// Result is declared const, so its decltype is "const EBtResult". Without the decay the
		// comparison would fail, and every real result would be reported as Running by the other
		// branch.
		if constexpr (std::is_same_v<std::decay_t<decltype(Result)>, EBtResult>)
		{
			Host->End(Node, Kind, Result, true);
		}
		else
		{
			Host->End(Node, Kind, EBtResult::Running, true);
		}
		return Result;
	}

	/** Whether the host collected inside the node's Initialize; the node then refuses at once, since it may be gone. */
	bool CollectedDuringInitialize(ISoakNodeHost* Host, UBtRuntimeNode& Node)
	{
		// A missing host counts as "nothing collected", so Initialize goes on to the base class.
		return Host != nullptr && Host->CollectDuringInitialize(Node);
	}

	// Slots are null until PrepareSoakClasses fills them. The position in this table is the
	// guard's switch number: GuardClass reads it forwards and GuardIndex searches it backwards.
	UClass* GuardClasses[USoakGuard::Count] = {};
}

void SoakHosts::Register(const UBtInstance* Instance, const UBtContext* Context, ISoakNodeHost* Host)
{
	// Clears all earlier entries of Host, including contexts added through AddContext. Contexts
	// that should stay known must therefore be added after this call, not before it.
	Unregister(Host);
	// Null keys are kept out of both maps, here and in AddContext, so looking up a null instance
	// or context finds no host.
	if (Instance != nullptr)
	{
		// Assignment through the index operator replaces an existing entry, so a new object at a
		// reused address gets the host registered last.
		HostsByInstance()[Instance] = Host;
	}
	if (Context != nullptr)
	{
		HostsByContext()[Context] = Host;
	}
}

// The maps hold plain host pointers, so a host must be unregistered before it is destroyed;
// FSoakBrain does this in its destructor. The search goes by value because a host can sit under
// several contexts.
void SoakHosts::Unregister(ISoakNodeHost* Host)
{
	std::erase_if(HostsByInstance(), [Host](const auto& Entry) { return Entry.second == Host; });
	std::erase_if(HostsByContext(), [Host](const auto& Entry) { return Entry.second == Host; });
}

void SoakHosts::AddContext(const UBtContext* Context, ISoakNodeHost* Host)
{
	if (Context != nullptr)
	{
		// Host may be null, as when FindBrain knows no brain for the owner. The stored null then
		// reads back just like a missing entry.
		HostsByContext()[Context] = Host;
	}
}

ISoakNodeHost* SoakHosts::ForNode(const UBtInstance* Instance, const UBtContext* Context)
{
	// The instance takes precedence, and the context is the fallback. The brains in SoakWorld.cpp
	// add only contexts, so their nodes are resolved by the second step.
	if (ISoakNodeHost* const Host = ForInstance(Instance))
	{
		return Host;
	}
	return ForContext(Context);
}

ISoakNodeHost* SoakHosts::ForInstance(const UBtInstance* Instance)
{
	// Uses find rather than the index operator, which would insert a null entry for each unknown
	// instance that is looked up.
	const auto Found = HostsByInstance().find(Instance);
	return Found != HostsByInstance().end() ? Found->second : nullptr;
}

ISoakNodeHost* SoakHosts::ForContext(const UBtContext* Context)
{
	const auto Found = HostsByContext().find(Context);
	return Found != HostsByContext().end() ? Found->second : nullptr;
}

// Tasks: the host answers everything.

ISoakNodeHost* USoakTask::Host() const
{
	// Looked up afresh at each callback instead of being cached, so a node follows later
	// registrations and falls back to its unhosted answers once the host is gone.
	return SoakHosts::ForNode(GetBoundInstance().Get(), GetContext());
}

bool USoakTask::Initialize_Implementation(UBtContext* InContext)
{
	// The order matters: after a collection this node may no longer exist, so the short circuit
	// returns false without entering the base class or reading a member.
	return !CollectedDuringInitialize(Host(), *this) && Super::Initialize_Implementation(InContext);
}

bool USoakTask::CanEnter_Implementation() const
{
	return Check(Host(), *this, ESoakCallback::CanEnter);
}

bool USoakTask::CanContinue_Implementation() const
{
	return Check(Host(), *this, ESoakCallback::CanContinue);
}

EBtResult USoakTask::Enter_Implementation()
{
	// Fetched once, so that Begin, the decision and End reach the same host even if the
	// registration changes in between.
	ISoakNodeHost* const H = Host();
	if (H == nullptr)
	{
		// Tick answers Running as well without a host, so an unhosted task does not finish through
		// its own results.
		return EBtResult::Running;
	}
	H->Begin(*this, ESoakCallback::Enter);
	// The host may do more than answer here: FSoakBrain can return Running and schedule a
	// completion for a later frame through the node's token.
	const EBtResult Result = H->DecideResult(*this, ESoakCallback::Enter);
	H->End(*this, ESoakCallback::Enter, Result, true);
	return Result;
}

EBtResult USoakTask::Tick_Implementation(double DeltaTime)
{
	(void)DeltaTime;
	ISoakNodeHost* const H = Host();
	if (H == nullptr)
	{
		return EBtResult::Running;
	}
	H->Begin(*this, ESoakCallback::Tick);
	// Same bracket as Enter, but DeltaTime is not passed on: the host's decision does not depend
	// on the frame length.
	const EBtResult Result = H->DecideResult(*this, ESoakCallback::Tick);
	H->End(*this, ESoakCallback::Tick, Result, true);
	return Result;
}

bool USoakTask::Cancel_Implementation(EBtExitReason Reason)
{
	return ObservedCancel(Host(), *this, Reason);
}

void USoakTask::Exit_Implementation(EBtExitReason Reason)
{
	if (ISoakNodeHost* const H = Host())
	{
		FSoakCallbackArgs Args;
		Args.Reason = Reason;
		H->Begin(*this, ESoakCallback::Exit, Args);
		// Act runs inside the bracket, so the host can tell calls it makes into the instance
		// during Exit from calls made outside any callback.
		H->Act(*this, ESoakCallback::Exit);
		H->End(*this, ESoakCallback::Exit, EBtResult::Running, true);
	}
}

void USoakTask::OnEvent_Implementation(const FBtEvent& Event)
{
	(void)Event;
	if (ISoakNodeHost* const H = Host())
	{
		// The host learns that an event arrived but not which one, as Event is left out of the
		// arguments.
		H->Begin(*this, ESoakCallback::OnEvent);
		H->Act(*this, ESoakCallback::OnEvent);
		H->End(*this, ESoakCallback::OnEvent, EBtResult::Running, true);
	}
}

// Controls: the built-in behaviour, observed; the host answers checks and cancellations.

#define SOAK_OBSERVED_CONTROL(TClass)                                                                                                     \
	ISoakNodeHost* TClass::Host() const { return SoakHosts::ForNode(GetBoundInstance().Get(), GetContext()); }                                        \
	bool TClass::Initialize_Implementation(UBtContext* InContext)                                                                          \
	{                                                                                                                                      \
		return !CollectedDuringInitialize(Host(), *this) && Super::Initialize_Implementation(InContext);                                  \
	}                                                                                                                                      \
	bool TClass::CanEnter_Implementation() const { return Check(Host(), *this, ESoakCallback::CanEnter, Super::CanEnter_Implementation()); } \
	bool TClass::CanContinue_Implementation() const { return Check(Host(), *this, ESoakCallback::CanContinue); }                           \
	EBtResult TClass::Enter_Implementation()                                                                                               \
	{                                                                                                                                      \
		return Observe(Host(), *this, ESoakCallback::Enter, [this] { return Super::Enter_Implementation(); });                             \
	}                                                                                                                                      \
	EBtResult TClass::Tick_Implementation(double DeltaTime)                                                                                \
	{                                                                                                                                      \
		return Observe(Host(), *this, ESoakCallback::Tick, [this, DeltaTime] { return Super::Tick_Implementation(DeltaTime); });          \
	}                                                                                                                                      \
	EBtResult TClass::CheckStatus_Implementation() const                                                                                   \
	{                                                                                                                                      \
		return Observe(Host(), *this, ESoakCallback::CheckStatus, [this] { return Super::CheckStatus_Implementation(); });                 \
	}                                                                                                                                      \
	EBtResult TClass::EvaluateChildren_Implementation(bool bAllowWork)                                                                     \
	{                                                                                                                                      \
		FSoakCallbackArgs Args;                                                                                                            \
		Args.bAllowWork = bAllowWork;                                                                                                      \
		return Observe(                                                                                                                    \
			Host(), *this, ESoakCallback::EvaluateChildren, [this, bAllowWork] { return Super::EvaluateChildren_Implementation(bAllowWork); }, Args); \
	}                                                                                                                                      \
	bool TClass::Cancel_Implementation(EBtExitReason Reason) { return ObservedCancel(Host(), *this, Reason); }                             \
	void TClass::Exit_Implementation(EBtExitReason Reason)                                                                                 \
	{                                                                                                                                      \
		FSoakCallbackArgs Args;                                                                                                            \
		Args.Reason = Reason;                                                                                                              \
		Observe(Host(), *this, ESoakCallback::Exit, [this, Reason] { Super::Exit_Implementation(Reason); return true; }, Args);           \
	}                                                                                                                                      \
	void TClass::OnEvent_Implementation(const FBtEvent& Event)                                                                             \
	{                                                                                                                                      \
		Observe(Host(), *this, ESoakCallback::OnEvent, [this, &Event] { Super::OnEvent_Implementation(Event); return true; });            \
	}

// Each line defines the complete set of overrides for one class, so this list must match the
// SOAK_DECLARE_OBSERVED_CONTROL list in the header; a class missing here would leave its overrides
// undefined at link time. CanEnter evaluates the base class's check before Begin and hands it to
// Check as the own admission. CanContinue and Cancel do not consult the base class: the host alone
// answers them. The remaining callbacks run the base class inside Observe.
SOAK_OBSERVED_CONTROL(USoakSequence)
SOAK_OBSERVED_CONTROL(USoakSelector)
SOAK_OBSERVED_CONTROL(USoakForceSuccess)
SOAK_OBSERVED_CONTROL(USoakForceFailure)
SOAK_OBSERVED_CONTROL(USoakRecover)
SOAK_OBSERVED_CONTROL(USoakRepeat)
SOAK_OBSERVED_CONTROL(USoakRetry)
SOAK_OBSERVED_CONTROL(USoakWait)
SOAK_OBSERVED_CONTROL(USoakTimeout)
SOAK_OBSERVED_CONTROL(USoakEvery)
SOAK_OBSERVED_CONTROL(USoakCooldown)
SOAK_OBSERVED_CONTROL(USoakParallelAll)
SOAK_OBSERVED_CONTROL(USoakServices)
SOAK_OBSERVED_CONTROL(USoakMainWithCompanions)
SOAK_OBSERVED_CONTROL(USoakRandomChoice)
SOAK_OBSERVED_CONTROL(USoakWeightedRandom)
SOAK_OBSERVED_CONTROL(USoakResource)

#undef SOAK_OBSERVED_CONTROL

// SetTo and the slot.

ISoakNodeHost* USoakSetTo::Host() const
{
	return SoakHosts::ForNode(GetBoundInstance().Get(), GetContext());
}

bool USoakSetTo::Initialize_Implementation(UBtContext* InContext)
{
	// The same short circuit as in USoakTask: once the host has collected, the base class must not
	// run on this node.
	return !CollectedDuringInitialize(Host(), *this) && Super::Initialize_Implementation(InContext);
}

bool USoakSetTo::CanEnter_Implementation() const
{
	// The base class's check is not consulted, unlike in the controls, so the host's answer alone
	// decides.
	return Check(Host(), *this, ESoakCallback::CanEnter);
}

EBtResult USoakSetTo::Enter_Implementation()
{
	// The copy happens between Begin and End. If the destination is a USoakIntSlot, the host's
	// DecideStore is therefore asked while this Enter is still open.
	return Observe(Host(), *this, ESoakCallback::Enter, [this] { return Super::Enter_Implementation(); });
}

void USoakSetTo::Exit_Implementation(EBtExitReason Reason)
{
	FSoakCallbackArgs Args;
	Args.Reason = Reason;
	// The "return true" exists only to give Observe a value to hold; its return value is dropped
	// here.
	Observe(Host(), *this, ESoakCallback::Exit, [this, Reason] { Super::Exit_Implementation(Reason); return true; }, Args);
}

bool USoakIntSlot::Evaluate_Implementation(const FBtProviderContext& Inputs, int32& OutValue) const
{
	// Cast gives null both for a missing context and for one of another class. The read then fails
	// and leaves OutValue untouched.
	const USoakContext* Store = Cast<USoakContext>(Inputs.Context);
	if (Store == nullptr)
	{
		return false;
	}
	OutValue = Store->SlotValue;
	return true;
}

bool USoakIntSlot::EvaluateWrite_Implementation(const FBtProviderContext& Inputs, int32 Value) const
{
	USoakContext* Store = Cast<USoakContext>(Inputs.Context);
	ISoakNodeHost* const Host = SoakHosts::ForContext(Inputs.Context);
	// Store is tested first, so the host is not asked, and draws nothing, for a write that has
	// nowhere to go. Without a host the store takes each write.
	if (Store == nullptr || (Host != nullptr && !Host->DecideStore()))
	{
		return false;
	}
	Store->SlotValue = Value;
	// Counts accepted writes, including those that repeat the current value. Three writes of which
	// the second is refused add 2.
	++Store->SlotWrites;
	return true;
}

UClass* SoakClassOf(ESoakKind Kind)
{
	switch (Kind)
	{
	case ESoakKind::Task: return USoakTask::StaticClass();
	case ESoakKind::Sequence: return USoakSequence::StaticClass();
	case ESoakKind::Selector: return USoakSelector::StaticClass();
	case ESoakKind::ForceSuccess: return USoakForceSuccess::StaticClass();
	case ESoakKind::ForceFailure: return USoakForceFailure::StaticClass();
	case ESoakKind::Recover: return USoakRecover::StaticClass();
	case ESoakKind::Repeat: return USoakRepeat::StaticClass();
	case ESoakKind::Retry: return USoakRetry::StaticClass();
	case ESoakKind::Wait: return USoakWait::StaticClass();
	case ESoakKind::Timeout: return USoakTimeout::StaticClass();
	case ESoakKind::Every: return USoakEvery::StaticClass();
	case ESoakKind::Cooldown: return USoakCooldown::StaticClass();
	case ESoakKind::ParallelAll: return USoakParallelAll::StaticClass();
	case ESoakKind::Services: return USoakServices::StaticClass();
	case ESoakKind::MainWithCompanions: return USoakMainWithCompanions::StaticClass();
	case ESoakKind::Random: return USoakRandomChoice::StaticClass();
	case ESoakKind::WeightedRandom: return USoakWeightedRandom::StaticClass();
	case ESoakKind::Resource: return USoakResource::StaticClass();
	case ESoakKind::SetTo: return USoakSetTo::StaticClass();
	}
	// Reached only by a value outside the cases above. It keeps the result non-null, which
	// PrepareSoakClasses relies on when it dereferences it.
	return USoakTask::StaticClass();
}

// Guards.

UClass* USoakGuard::GuardClass(int32 Index)
{
	// Index must lie in [0, Count), and PrepareSoakClasses must have run, or the answer is null.
	return GuardClasses[Index];
}

int32 USoakGuard::GuardIndex() const
{
	for (int32 Index = 0; Index < Count; ++Index)
	{
		// The guard classes are built at run time and share this one C++ type, so the object's
		// exact class is what tells them apart.
		if (GetClass() == GuardClasses[Index])
		{
			return Index;
		}
	}
	return 0;
}

bool USoakGuard::CanEnter_Implementation(UBtContext* Context) const
{
	ISoakNodeHost* const Host = SoakHosts::ForContext(Context);
	// The second argument is true for entry and false in CanContinue, which lets a host use
	// different odds: FSoakBrain refuses 10% of entries but 3% of continuations. An unhosted guard
	// is open.
	return Host == nullptr || Host->DecideGuard(GuardIndex(), true);
}

bool USoakGuard::CanContinue_Implementation(UBtContext* Context) const
{
	ISoakNodeHost* const Host = SoakHosts::ForContext(Context);
	return Host == nullptr || Host->DecideGuard(GuardIndex(), false);
}

// Must run before trees are made, since their guards take classes from the table filled here.
// Calling it again is harmless to the table: classes already built are kept.
void PrepareSoakClasses()
{
	for (int32 Index = 0; Index < USoakGuard::Count; ++Index)
	{
		if (GuardClasses[Index] == nullptr)
		{
			const FString Name = FString(TEXT("SoakGuard")) + FString::FromInt(Index);
			GuardClasses[Index] = FScriptClassBuilder(*Name, USoakGuard::StaticClass()).Build();
		}
		// Creates the default object now. Made later, it would count as a new live object and
		// upset comparisons such as the leak check at the end of FSoakWorld::Run.
		GuardClasses[Index]->GetDefaultObject();
	}
	// The bound is inclusive, and the loop relies on the kinds being numbered without gaps from 0
	// to LastSoakKind.
	for (int32 Kind = 0; Kind <= static_cast<int32>(LastSoakKind); ++Kind)
	{
		SoakClassOf(static_cast<ESoakKind>(Kind))->GetDefaultObject();
	}
	// The classes of the inputs and of subtree calls, whose defaults are made on first use.
	for (UClass* Class : {UBtIntProvider::StaticClass(), UBtFloatProvider::StaticClass(), UBtDurationProvider::StaticClass(), UBtNameProvider::StaticClass(),
			 UBtSubtreeDefinition::StaticClass(), UBtParameters::StaticClass(), UBtControl_Sequence::StaticClass(), UBtIntSlot::StaticClass(),
			 UBtFloatSlot::StaticClass(), USoakIntSlot::StaticClass(), USoakContext::StaticClass()})
	{
		Class->GetDefaultObject();
	}
}
