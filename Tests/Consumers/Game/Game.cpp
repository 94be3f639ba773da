// The game of both consumer builds: starts the engine, checks the module started, runs a tree to completion and reads its last snapshot.

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtTask.h"
#include "Debug/BtDebugSnapshot.h"
#include "HAL/IConsoleManager.h"
#include "Launch/EngineLoop.h"
#include "Providers/BtValueProviders.h"

#include <cstdio>

namespace
{
	/** Walks for as many decisions as its "Steps" input says. */
	class UWalkTask : public UBtTask
	{
		DECLARE_CLASS(UWalkTask, UBtTask, CLASS_None)

	public:
		UWalkTask() = default;

		EBtResult Enter_Implementation() override
		{
			StepsLeft = 0;
			return ReadInput<UBtIntProvider>(FName(TEXT("Steps")), StepsLeft) ? EBtResult::Running : EBtResult::Failure;
		}

		// The decrement comes before the comparison: with Steps at 3, the first two calls leave 2
		// and 1 and keep running, and the third leaves 0 and succeeds. An input of 0 or less
		// succeeds on the first call.
		EBtResult Tick_Implementation(double) override { return --StepsLeft > 0 ? EBtResult::Running : EBtResult::Success; }

	private:
		int32 StepsLeft = 0;
	};

	class URestTask : public UBtTask
	{
		DECLARE_CLASS(URestTask, UBtTask, CLASS_None)

	public:
		URestTask() = default;

		EBtResult Enter_Implementation() override { return EBtResult::Success; }
	};

	// Returns 1, so that a failed check in Play can print its reason and hand back the exit code
	// in one return statement.
	int Fail(const char* What, const FString& Why = FString())
	{
		std::printf("consumer game: %s %s\n", What, Why.ToUTF8().c_str());
		return 1;
	}

	int Play()
	{
		// The module's start-up registered its console variable, although nothing here names the module.
		if (IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter")) == nullptr)
		{
			return Fail("the module did not start: bt.Trace.Filter is missing");
		}

		UBtNodeDefinition* Day = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Day")));
		Day->AddChild(UBtNodeDefinition::MakeNode(UWalkTask::StaticClass(), FName(TEXT("Walk")))
				->With(FName(TEXT("Steps")), UBtIntProvider::Constant(3)));
		Day->AddClass(URestTask::StaticClass());

		// Strong pointers keep the definition, context and instance from being garbage collected,
		// since plain locals on the stack are not references the collector sees.
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		if (!Definition->Compile(Day))
		{
			return Fail("compile failed:", Definition->GetLastError());
		}
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>());
		// Set before Start, so that capture is active for the whole run and a snapshot exists to
		// be checked at the end.
		Instance->SetDebugCaptureEnabled(true);
		if (!Instance->Initialize(Definition.Get(), Context.Get()) || !Instance->Start())
		{
			return Fail("start failed:", Instance->GetLastError());
		}
		// The walk needs three Tick calls, so ten decisions leave room to spare, while a tree that
		// keeps running ends in a failure instead of a hang.
		for (int32 Decision = 1; Decision <= 10; ++Decision)
		{
			const EBtResult Result = Instance->Tick(0.05);
			if (Result == EBtResult::Success)
			{
				Instance->Stop();
				std::printf("consumer game: the day ended after %d decisions\n", Decision);
				// The snapshot's types come with their own header, not with the instance's.
				const FBtDebugSnapshot& Snapshot = Instance->GetDebugSnapshotView();
				// Three nodes are the Day sequence and its two children, Walk and the rest task.
				// The state is read after Stop, so the snapshot must have been renewed by it.
				if (Snapshot.State != EBtInstanceState::Stopped || Snapshot.Nodes.Num() != 3)
				{
					return Fail("the last snapshot does not show the stopped day");
				}
				return Instance->GetState() == EBtInstanceState::Stopped ? 0 : Fail("the instance did not stop");
			}
			if (Result == EBtResult::Failure)
			{
				return Fail("the tree failed:", Instance->GetLastError());
			}
		}
		return Fail("the tree never finished");
	}
}

int main()
{
	FEngineLoop::Startup();
	// Play is a function of its own so that its strong pointers are destroyed on return, before
	// the engine shuts down.
	const int ExitCode = Play();
	FEngineLoop::Shutdown();
	return ExitCode;
}
