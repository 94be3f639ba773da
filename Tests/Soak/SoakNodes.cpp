// The soak's observed node classes and the registry that finds each node's host.

#include "SoakNodes.h"

#include "BtContext.h"
#include "BtInstance.h"
#include "UObject/ScriptClass.h"

#include <unordered_map>

namespace
{
	std::unordered_map<const UBtInstance*, ISoakNodeHost*>& HostsByInstance()
	{
		static std::unordered_map<const UBtInstance*, ISoakNodeHost*> Hosts;
		return Hosts;
	}

	std::unordered_map<const UBtContext*, ISoakNodeHost*>& HostsByContext()
	{
		static std::unordered_map<const UBtContext*, ISoakNodeHost*> Hosts;
		return Hosts;
	}

	/** A check of any node: the host decides; unhosted nodes keep the default. */
	bool Check(ISoakNodeHost* Host, const UBtRuntimeNode& Node, ESoakCallback Kind)
	{
		if (Host == nullptr)
		{
			return true;
		}
		Host->Begin(Node, Kind);
		const bool bAnswer = Host->DecideCheck(Node, Kind);
		Host->End(Node, Kind, EBtResult::Running, bAnswer);
		return bAnswer;
	}

	bool ObservedCancel(ISoakNodeHost* Host, UBtRuntimeNode& Node, EBtExitReason Reason)
	{
		if (Host == nullptr)
		{
			return true;
		}
		Host->Begin(Node, ESoakCallback::Cancel);
		const bool bReleased = Host->DecideCancel(Node, Reason);
		Host->End(Node, ESoakCallback::Cancel, EBtResult::Running, bReleased);
		return bReleased;
	}

	/** A control callback that keeps the built-in behaviour, observed around it. */
	template <typename TCallable>
	auto Observe(ISoakNodeHost* Host, const UBtRuntimeNode& Node, ESoakCallback Kind, TCallable&& Base)
	{
		if (Host == nullptr)
		{
			return Base();
		}
		Host->Begin(Node, Kind);
		const auto Result = Base();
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

	UClass* GuardClasses[USoakGuard::Count] = {};
}

void SoakHosts::Register(const UBtInstance* Instance, const UBtContext* Context, ISoakNodeHost* Host)
{
	Unregister(Host);
	if (Instance != nullptr)
	{
		HostsByInstance()[Instance] = Host;
	}
	if (Context != nullptr)
	{
		HostsByContext()[Context] = Host;
	}
}

void SoakHosts::Unregister(ISoakNodeHost* Host)
{
	std::erase_if(HostsByInstance(), [Host](const auto& Entry) { return Entry.second == Host; });
	std::erase_if(HostsByContext(), [Host](const auto& Entry) { return Entry.second == Host; });
}

ISoakNodeHost* SoakHosts::ForInstance(const UBtInstance* Instance)
{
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
	return SoakHosts::ForInstance(GetBoundInstance().Get());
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
	ISoakNodeHost* const H = Host();
	if (H == nullptr)
	{
		return EBtResult::Running;
	}
	H->Begin(*this, ESoakCallback::Enter);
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
	(void)Reason;
	if (ISoakNodeHost* const H = Host())
	{
		H->Begin(*this, ESoakCallback::Exit);
		H->Act(*this, ESoakCallback::Exit);
		H->End(*this, ESoakCallback::Exit, EBtResult::Running, true);
	}
}

void USoakTask::OnEvent_Implementation(const FBtEvent& Event)
{
	(void)Event;
	if (ISoakNodeHost* const H = Host())
	{
		H->Begin(*this, ESoakCallback::OnEvent);
		H->Act(*this, ESoakCallback::OnEvent);
		H->End(*this, ESoakCallback::OnEvent, EBtResult::Running, true);
	}
}

// Controls: the built-in behaviour, observed; the host answers checks and cancellations.

#define SOAK_OBSERVED_CONTROL(TClass)                                                                                                     \
	ISoakNodeHost* TClass::Host() const { return SoakHosts::ForInstance(GetBoundInstance().Get()); }                                        \
	bool TClass::CanEnter_Implementation() const { return Check(Host(), *this, ESoakCallback::CanEnter); }                                 \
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
		return Observe(Host(), *this, ESoakCallback::EvaluateChildren, [this, bAllowWork] { return Super::EvaluateChildren_Implementation(bAllowWork); }); \
	}                                                                                                                                      \
	bool TClass::Cancel_Implementation(EBtExitReason Reason) { return ObservedCancel(Host(), *this, Reason); }                                     \
	void TClass::Exit_Implementation(EBtExitReason Reason)                                                                                 \
	{                                                                                                                                      \
		Observe(Host(), *this, ESoakCallback::Exit, [this, Reason] { Super::Exit_Implementation(Reason); return true; });                 \
	}                                                                                                                                      \
	void TClass::OnEvent_Implementation(const FBtEvent& Event)                                                                             \
	{                                                                                                                                      \
		Observe(Host(), *this, ESoakCallback::OnEvent, [this, &Event] { Super::OnEvent_Implementation(Event); return true; });            \
	}

SOAK_OBSERVED_CONTROL(USoakSequence)
SOAK_OBSERVED_CONTROL(USoakSelector)

#undef SOAK_OBSERVED_CONTROL

// Guards.

UClass* USoakGuard::GuardClass(int32 Index)
{
	return GuardClasses[Index];
}

int32 USoakGuard::GuardIndex() const
{
	for (int32 Index = 0; Index < Count; ++Index)
	{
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
	return Host == nullptr || Host->DecideGuard(GuardIndex(), true);
}

bool USoakGuard::CanContinue_Implementation(UBtContext* Context) const
{
	ISoakNodeHost* const Host = SoakHosts::ForContext(Context);
	return Host == nullptr || Host->DecideGuard(GuardIndex(), false);
}

void PrepareSoakClasses()
{
	for (int32 Index = 0; Index < USoakGuard::Count; ++Index)
	{
		if (GuardClasses[Index] == nullptr)
		{
			const FString Name = FString(TEXT("SoakGuard")) + FString::FromInt(Index);
			GuardClasses[Index] = FScriptClassBuilder(*Name, USoakGuard::StaticClass()).Build();
		}
		GuardClasses[Index]->GetDefaultObject();
	}
	USoakTask::StaticClass()->GetDefaultObject();
	USoakSequence::StaticClass()->GetDefaultObject();
	USoakSelector::StaticClass()->GetDefaultObject();
}
