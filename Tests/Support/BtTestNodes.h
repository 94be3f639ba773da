#pragma once

// Scriptable test nodes shared by the executor and node suites. Every callback of a test node is
// written to one journal with its occurrence path, so that tests can assert exact callback orders;
// the trace renders as compact lines ("Enter Root/0:A Success") for exact sequence assertions.

#include "BtContext.h"
#include "BtControl.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtTask.h"
#include "GameplayTagsManager.h"
#include "UObject/ScriptClass.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

/** Journal or trace lines, as the tests compare them. */
using FLines = TArray<FString>;

namespace BtTest
{
	/** The lines that start with Prefix ("Enter ", "Cancel "), in order. */
	inline FLines Starting(const FLines& Lines, const TCHAR* Prefix)
	{
		FLines Matching;
		for (const FString& Line : Lines)
		{
			if (Line.StartsWith(Prefix))
			{
				Matching.Add(Line);
			}
		}
		return Matching;
	}

	/** The tag of that name, registered on first use. */
	inline FGameplayTag Tag(const TCHAR* Name)
	{
		return UGameplayTagsManager::Get().AddNativeGameplayTag(FName(Name));
	}

	/** An event whose tag (registered on first use) has the given name, without payload. */
	inline FBtEvent TagEvent(const TCHAR* TagName)
	{
		FBtEvent Event;
		Event.Tag = Tag(TagName);
		return Event;
	}

	/** Callbacks of all test nodes in call order, e.g. "Enter Root/0:A" or "Cancel Root/1:B Cancelled". */
	inline TArray<FString>& Journal()
	{
		static TArray<FString> Lines;
		return Lines;
	}

	inline FString PathOf(const UBtInstance* Instance, int32 OccurrenceId)
	{
		return Instance != nullptr && Instance->GetDefinition() != nullptr ? Instance->GetDefinition()->GetOccurrencePath(OccurrenceId) : FString(TEXT("-"));
	}

	inline void Log(const UBtInstance* Instance, int32 OccurrenceId, const TCHAR* Callback, const FString& Suffix = FString())
	{
		FString Line = FString(Callback) + TEXT(" ") + PathOf(Instance, OccurrenceId);
		if (!Suffix.IsEmpty())
		{
			Line += TEXT(" ");
			Line += Suffix;
		}
		Journal().Add(Line);
	}
}

/** A task whose answers are simple members; set them per object, or per class with MakeTaskClass. */
class UBtTestTask : public UBtTask
{
	DECLARE_CLASS(UBtTestTask, UBtTask, CLASS_None)

public:
	UBtTestTask() = default;

	bool bCanEnter = true;
	bool bCanContinue = true;
	EBtResult EnterResult = EBtResult::Running;
	EBtResult TickResult = EBtResult::Running;
	/** The answer of Cancel: false obliges an acknowledgement. */
	bool bCancelReleases = true;
	/** Runs inside Enter before it answers (to misuse the instance from a callback, for example). */
	std::function<void(UBtTestTask&)> OnEnter;
	/** Run inside Tick, Cancel, Exit and OnEvent after they are logged. */
	std::function<void(UBtTestTask&)> OnTick;
	std::function<void(UBtTestTask&)> OnCancel;
	std::function<void(UBtTestTask&)> OnExit;
	std::function<void(UBtTestTask&, const FBtEvent&)> OnEventReceived;

	double LastDeltaTime = -1.0;
	FBtActivationToken EnteredToken;

	UBtInstance* GetOwningInstance() const { return GetBoundInstance().Get(); }

	bool CanEnter_Implementation() const override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("CanEnter"));
		return bCanEnter;
	}
	bool CanContinue_Implementation() const override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("CanContinue"));
		return bCanContinue;
	}
	EBtResult Enter_Implementation() override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Enter"));
		EnteredToken = GetOwningInstance()->GetActivationToken(GetOccurrenceId());
		if (OnEnter)
		{
			OnEnter(*this);
		}
		return EnterResult;
	}
	EBtResult Tick_Implementation(double DeltaTime) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Tick"));
		LastDeltaTime = DeltaTime;
		if (OnTick)
		{
			OnTick(*this);
		}
		return TickResult;
	}
	bool Cancel_Implementation(EBtExitReason Reason) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Cancel"), UEnum::GetValueName(Reason));
		if (OnCancel)
		{
			OnCancel(*this);
		}
		return bCancelReleases;
	}
	void Exit_Implementation(EBtExitReason Reason) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Exit"), UEnum::GetValueName(Reason));
		if (OnExit)
		{
			OnExit(*this);
		}
	}
	void OnEvent_Implementation(const FBtEvent& Event) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("OnEvent"), Event.Tag.ToString());
		if (OnEventReceived)
		{
			OnEventReceived(*this, Event);
		}
	}
};

/** A guard whose answers are switched on its class default; make one class per guard with MakeGuardClass. */
class UBtTestGuard : public UBtGuard
{
	DECLARE_CLASS(UBtTestGuard, UBtGuard, CLASS_None)

public:
	UBtTestGuard() = default;

	bool bPassEnter = true;
	bool bPassContinue = true;

	bool CanEnter_Implementation(UBtContext* Context) const override
	{
		(void)Context;
		BtTest::Journal().Add(TEXT("GuardEnter ") + GetClass()->GetName());
		return bPassEnter;
	}
	bool CanContinue_Implementation(UBtContext* Context) const override
	{
		(void)Context;
		BtTest::Journal().Add(TEXT("GuardContinue ") + GetClass()->GetName());
		return bPassContinue;
	}
};

/** A user control whose callbacks are set per object; without them it behaves like the base. */
class UBtTestControl : public UBtControl
{
	DECLARE_CLASS(UBtTestControl, UBtControl, CLASS_None)

public:
	UBtTestControl() = default;

	std::function<EBtResult(UBtTestControl&)> OnEnter;
	std::function<EBtResult(UBtTestControl&, bool)> OnEvaluateChildren;
	// The pure callbacks get a mutable control so that tests can try any operation from them.
	std::function<EBtResult(UBtTestControl&)> OnCheckStatus;
	std::function<bool(UBtTestControl&)> OnProbeChildren;
	/** The answer of Cancel: false obliges an acknowledgement. */
	bool bCancelReleases = true;

	UBtInstance* GetOwningInstance() const { return GetBoundInstance().Get(); }

	EBtResult Enter_Implementation() override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Enter"));
		return OnEnter ? OnEnter(*this) : EBtResult::Running;
	}
	bool Cancel_Implementation(EBtExitReason Reason) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Cancel"), UEnum::GetValueName(Reason));
		return bCancelReleases;
	}
	void Exit_Implementation(EBtExitReason Reason) override
	{
		BtTest::Log(GetOwningInstance(), GetOccurrenceId(), TEXT("Exit"), UEnum::GetValueName(Reason));
	}
	bool ProbeChildren_Implementation() const override { return OnProbeChildren ? OnProbeChildren(Mutable()) : true; }
	EBtResult CheckStatus_Implementation() const override { return OnCheckStatus ? OnCheckStatus(Mutable()) : EBtResult::Running; }
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override
	{
		return OnEvaluateChildren ? OnEvaluateChildren(*this, bAllowWork) : EBtResult::Running;
	}

private:
	UBtTestControl& Mutable() const { return const_cast<UBtTestControl&>(*this); }
};

/**
 * A user control whose children may be active together; unless OnEvaluateChildren is set it
 * evaluates every child in order with its own allowance and keeps running.
 */
class UBtTestConcurrentControl : public UBtTestControl
{
	DECLARE_CLASS(UBtTestConcurrentControl, UBtTestControl, CLASS_None)

public:
	UBtTestConcurrentControl() { bConcurrentChildren = true; }

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override
	{
		if (OnEvaluateChildren)
		{
			return OnEvaluateChildren(*this, bAllowWork);
		}
		for (int32 Child = 0; Child < GetChildCount(); ++Child)
		{
			EvaluateChild(Child, bAllowWork);
		}
		return EBtResult::Running;
	}
};

namespace BtTest
{
	/** A script task class whose defaults (applied to every new node) are set by Defaults; Name must be unused. */
	inline UClass* MakeTaskClass(const TCHAR* Name, std::function<void(UBtTestTask&)> SetDefaults)
	{
		UClass* Class = FScriptClassBuilder(Name, UBtTestTask::StaticClass()).Defaults<UBtTestTask>(std::move(SetDefaults)).Build();
		EXPECT_NE(Class, nullptr) << "script class name already taken";
		return Class;
	}

	/** A guard class with its own switch (its class default); Name must be unused. */
	inline UClass* MakeGuardClass(const TCHAR* Name)
	{
		UClass* Class = FScriptClassBuilder(Name, UBtTestGuard::StaticClass()).Build();
		EXPECT_NE(Class, nullptr) << "script class name already taken";
		return Class;
	}

	inline UBtTestGuard* GuardSwitch(UClass* GuardClass)
	{
		return GuardClass->GetDefaultObject<UBtTestGuard>();
	}

	inline UBtNodeDefinition* TaskNode(const TCHAR* Label, UClass* Class = UBtTestTask::StaticClass())
	{
		return UBtNodeDefinition::MakeNode(Class, FName(Label));
	}

	inline UBtNodeDefinition* ControlNode(UClass* Class, const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children = {})
	{
		UBtNodeDefinition* Node = UBtNodeDefinition::MakeNode(Class, FName(Label));
		for (UBtNodeDefinition* Child : Children)
		{
			Node->AddChild(Child);
		}
		return Node;
	}

	/** A built-in collection (Sequence, Selector, Parallel...) of Kind over Children. */
	inline UBtNodeDefinition* CollectionNode(EBtNodeKind Kind, const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children)
	{
		UBtNodeDefinition* Node = UBtNodeDefinition::MakeCollection(Kind, FName(Label));
		for (UBtNodeDefinition* Child : Children)
		{
			Node->AddChild(Child);
		}
		return Node;
	}

	/** One trace record as "Kind Path Result[ Reason][: Detail]"; the reason is shown only when not Succeeded. */
	inline FString TraceLine(const UBtInstance& Instance, const FBtTraceEvent& Event)
	{
		FString Line = UEnum::GetValueName(Event.Kind) + TEXT(" ") + PathOf(&Instance, Event.Token.Occurrence) + TEXT(" ") + UEnum::GetValueName(Event.Result);
		if (Event.Reason != EBtExitReason::Succeeded)
		{
			Line += TEXT(" ");
			Line += UEnum::GetValueName(Event.Reason);
		}
		if (!Event.Detail.IsEmpty())
		{
			Line += TEXT(": ");
			Line += Event.Detail;
		}
		return Line;
	}

	/**
	 * A compiled tree with an initialized, started instance over a fresh context. Construct, adjust
	 * the instance if needed (RandomSeed before Start), then Start.
	 */
	struct FTree
	{
		TStrongObjectPtr<UBtDefinition> Definition{NewObject<UBtDefinition>()};
		TStrongObjectPtr<UBtContext> Context{NewObject<UBtContext>()};
		TStrongObjectPtr<UBtInstance> Instance{NewObject<UBtInstance>()};

		/** Compiles, initializes and starts; clears the journal. Reports a failure with its message. */
		bool Start(UBtNodeDefinition* Root, const TArray<UBtNodeDefinition*>& Globals = {})
		{
			Journal().Reset();
			if (!Definition->CompileWithGlobals(Root, Globals))
			{
				ADD_FAILURE() << "compile: " << Definition->GetLastError();
				return false;
			}
			if (!Instance->Initialize(Definition.Get(), Context.Get()) || !Instance->Start())
			{
				ADD_FAILURE() << "start: " << Instance->GetLastError();
				return false;
			}
			return true;
		}

		UBtInstance* operator->() const { return Instance.Get(); }

		/** The occurrence index of a path, or -1. */
		int32 Find(const TCHAR* Path) const
		{
			for (int32 Index = 0; Index < Definition->GetOccurrenceCount(); ++Index)
			{
				if (Definition->GetOccurrencePath(Index) == Path)
				{
					return Index;
				}
			}
			ADD_FAILURE() << "no occurrence at " << FString(Path);
			return -1;
		}

		template <typename T>
		T* Node(const TCHAR* Path) const
		{
			return Cast<T>(Instance->GetNode(Find(Path)));
		}
		UBtTestTask* Task(const TCHAR* Path) const { return Node<UBtTestTask>(Path); }
		UBtTestControl* Control(const TCHAR* Path) const { return Node<UBtTestControl>(Path); }
		EBtPhase Phase(const TCHAR* Path) const { return Instance->GetPhase(Find(Path)); }

		/** The last tick's trace as compact lines; only the given kinds when any are given. */
		TArray<FString> TraceLines(std::initializer_list<EBtTraceKind> Only = {}) const
		{
			TArray<FString> Lines;
			for (const FBtTraceEvent& Event : Instance->GetTraceEvents())
			{
				bool bWanted = Only.size() == 0;
				for (const EBtTraceKind Kind : Only)
				{
					bWanted |= Event.Kind == Kind;
				}
				if (bWanted)
				{
					Lines.Add(TraceLine(*Instance.Get(), Event));
				}
			}
			return Lines;
		}

		/** The journal since the last call, emptied. */
		TArray<FString> TakeJournal() const
		{
			TArray<FString> Lines = std::move(Journal());
			Journal().Reset();
			return Lines;
		}
	};
}
