#pragma once

// Inspector test fixtures: a known three-node trace written through the snapshot channel, and a runner for kxbt-inspect.

#include "CoreUObject.h"
#include "Debug/BtDebugSnapshot.h"
#include "HAL/IConsoleManager.h"
#include "ObjectTrace.h"
#include "Trace/FileTraceSink.h"
#include "Trace/Trace.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class UInspectTestObject : public UObject
{
	DECLARE_CLASS(UInspectTestObject, UObject, CLASS_None)

public:
	UInspectTestObject() = default;
};

/** What one run of kxbt-inspect printed and returned. */
struct FInspectRun
{
	int Status = -1;
	std::string Out;
	std::string Err;
};

namespace InspectTest
{
	/**
	 * The guard's four snapshots, ticks 0 to 3, of the tree
	 *   [0] Main (selector)  [1] Main/0:Attack (guarded, protected while it runs)  [2] Main/1:Patrol
	 * tick 1 patrols, tick 2 lets the attack preempt the patrol, tick 3 faults in the attack.
	 */
	std::vector<FBtDebugSnapshot> MakeGuardSnapshots();
	/** One snapshot of a second instance, the scout, with no node records. */
	FBtDebugSnapshot MakeScoutSnapshot();
}

/**
 * Each test gets its own folder; WriteTrace emits snapshots through FBtDebugCapture::Emit into a
 * file sink there, with the snapshot and object channels on, as a game records a trace.
 */
class FInspectTest : public testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	std::string PathOf(const std::string& Name) const { return Folder + "/" + Name; }
	/** Writes the guard's and then the scout's snapshots to Name and returns its path. */
	std::string WriteKnownTrace(const std::string& Name = "known.kxtrace");
	/** Records what Write sends on the channels into a trace file called Name. */
	template <typename TWrite>
	std::string WriteTrace(const std::string& Name, TWrite Write)
	{
		const std::string Path = PathOf(Name);
		// Plain, so that tests can cut and damage records at known bytes.
		FFileTraceSink File(FString(Path.c_str()), ETraceFileCompression::None);
		EXPECT_TRUE(File.IsOpen());
		FTraceSinks::Add(&File);
		Write();
		FTraceSinks::Remove(&File);
		File.Close();
		EXPECT_FALSE(File.HasError());
		return Path;
	}
	void EmitGuard(const FBtDebugSnapshot& Snapshot) { FBtDebugCapture::Emit(Snapshot, GuardOwner.Get(), GuardComponent.Get()); }
	void EmitScout(const FBtDebugSnapshot& Snapshot) { FBtDebugCapture::Emit(Snapshot, ScoutOwner.Get(), ScoutComponent.Get()); }

	/** Runs kxbt-inspect with the arguments; Input, when given, is its standard input. */
	FInspectRun Run(const std::vector<std::string>& Arguments, const std::string& InputFile = std::string()) const
	{
		return RunProgram(KXBT_INSPECT_PROGRAM, Arguments, InputFile);
	}
	FInspectRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments, const std::string& InputFile = std::string()) const;

	std::string Folder;
	TStrongObjectPtr<UInspectTestObject> GuardOwner{NewObject<UInspectTestObject>()};
	TStrongObjectPtr<UInspectTestObject> GuardComponent{NewObject<UInspectTestObject>()};
	TStrongObjectPtr<UInspectTestObject> ScoutOwner{NewObject<UInspectTestObject>()};
	TStrongObjectPtr<UInspectTestObject> ScoutComponent{NewObject<UInspectTestObject>()};
};
