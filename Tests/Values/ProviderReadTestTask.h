#pragma once

// A task that hands each of its callbacks to the test, so that reads and writes can be made from
// inside CanEnter, Enter and Tick (and CanContinue, when asked for) with the inputs each callback gets.

#include "BtTestNodes.h"
#include "Providers/BtValueProviders.h"

#include <functional>

class UProviderReadTestTask : public UBtTask
{
	DECLARE_CLASS(UProviderReadTestTask, UBtTask, CLASS_None)

public:
	UProviderReadTestTask() = default;

	/** Runs inside CanEnter, Enter and Tick with the callback's kind. */
	std::function<void(const UProviderReadTestTask&, EBtTraceKind)> OnCallback;
	/** Also hands CanContinue to OnCallback. */
	bool bCallbackInCanContinue = false;
	/** The answer of CanEnter. */
	bool bCanEnter = true;

	UBtInstance* GetOwningInstance() const { return GetBoundInstance().Get(); }

	bool CanEnter_Implementation() const override
	{
		Run(EBtTraceKind::CanEnter);
		return bCanEnter;
	}
	bool CanContinue_Implementation() const override
	{
		if (bCallbackInCanContinue)
		{
			Run(EBtTraceKind::CanContinue);
		}
		return true;
	}
	EBtResult Enter_Implementation() override
	{
		Run(EBtTraceKind::Enter);
		return EBtResult::Running;
	}
	EBtResult Tick_Implementation(double DeltaTime) override
	{
		(void)DeltaTime;
		Run(EBtTraceKind::Tick);
		return EBtResult::Running;
	}

private:
	void Run(EBtTraceKind Kind) const
	{
		if (OnCallback)
		{
			OnCallback(*this, Kind);
		}
	}
};

/** An int provider subclass, as a user would write one, that shows what its protected Resolve answers. */
class UProviderReadProbe : public UBtIntProvider
{
	DECLARE_CLASS(UProviderReadProbe, UBtIntProvider, CLASS_None)

public:
	UProviderReadProbe() = default;

	/** The resolution text for Context; Resolved tells whether a provider came back. */
	FString ResolveText(const FBtProviderContext& Context, bool bWrite, bool* bResolved = nullptr) const
	{
		FBtProviderContext Resolved;
		FString Text;
		const UBtProvider* Provider = Resolve(Context, bWrite, Resolved, Text);
		if (bResolved != nullptr)
		{
			*bResolved = Provider != nullptr;
		}
		return Text;
	}
};

namespace ProviderReadTest
{
	/** A tree whose root is one UProviderReadTestTask labelled Root, started; null on failure. */
	inline UProviderReadTestTask* StartSingleTask(BtTest::FTree& Tree)
	{
		if (!Tree.Start(BtTest::TaskNode(TEXT("Root"), UProviderReadTestTask::StaticClass())))
		{
			return nullptr;
		}
		return Tree.Node<UProviderReadTestTask>(TEXT("Root"));
	}
}
