// The inspector tests' known trace and the program runner.

#include "InspectTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
	// Both the snapshots and the tokens that MakeEvent builds carry this id, so every guard event
	// names the instance it is recorded under. The scout has its own id but shares Definition.
	const FGuid GuardInstance(0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u);
	const FGuid Definition(0xDu, 0u, 0u, 1u);

	// GameTime follows from the tick at 0.05 a step, so tick 2 gives 0.1, the time its snapshot
	// carries. Reason defaults to Succeeded even for events that end nothing, such as Enter or
	// Cancel; the page test expects an empty ShownReason for such a Cancel.
	FBtTraceEvent MakeEvent(int32 Occurrence, int64 Activation, int64 Tick, EBtTraceKind Kind, EBtResult Result,
							EBtExitReason Reason = EBtExitReason::Succeeded, const TCHAR* Detail = TEXT(""))
	{
		FBtTraceEvent Event;
		Event.Token = {GuardInstance, Occurrence, Activation};
		Event.TickNumber = Tick;
		Event.GameTime = double(Tick) * 0.05;
		Event.Kind = Kind;
		Event.Result = Result;
		Event.Reason = Reason;
		Event.Detail = Detail;
		return Event;
	}

	/** Adds the event to the snapshot's tick trace and to its node's observations. */
	void Observe(FBtDebugSnapshot& Snapshot, const FBtTraceEvent& Event)
	{
		Snapshot.Events.Add(Event);
		// Occurrence doubles as the index into Nodes, so the nodes must be in place, in index
		// order, before the first event is observed.
		Snapshot.Nodes[Event.Token.Occurrence].Observations.Add(Event);
	}

	// A file that cannot be opened reads as an empty string, not as an error.
	std::string ReadFile(const std::string& Path)
	{
		std::ifstream Stream(Path, std::ios::binary);
		std::ostringstream Text;
		Text << Stream.rdbuf();
		return Text.str();
	}

	std::string ShellQuoted(const std::string& Text)
	{
		std::string Out = "'";
		for (const char Character : Text)
		{
			// Nothing can be escaped inside single quotes, so a quote closes the string, adds an
			// escaped quote and opens it again: it's becomes 'it'\''s'.
			Out += Character == '\'' ? std::string("'\\''") : std::string(1, Character);
		}
		return Out + "'";
	}
}

// A single Snapshot is changed from tick to tick and copied into the list at the end of each, so
// whatever a tick does not touch carries over from the one before. Moving or dropping a step
// therefore alters all later snapshots too.
std::vector<FBtDebugSnapshot> InspectTest::MakeGuardSnapshots()
{
	FBtDebugSnapshot Snapshot;
	Snapshot.Instance = GuardInstance;
	Snapshot.DefinitionVersion = Definition;
	Snapshot.State = EBtInstanceState::Running;
	Snapshot.OwnerName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Guard_1");
	Snapshot.WorldName = TEXT("/Game/Maps/Arena.Arena");
	Snapshot.ComponentName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Guard_1.Brain");
	Snapshot.TotalNodes = 3;
	Snapshot.bCapturedValues = true;
	const TCHAR* const Labels[] = {TEXT("Main"), TEXT("Attack"), TEXT("Patrol")};
	const TCHAR* const Paths[] = {TEXT("Main"), TEXT("Main/0:Attack"), TEXT("Main/1:Patrol")};
	const TCHAR* const Classes[] = {TEXT("/Script/KXBehaviorTree.BtSelector"), TEXT("/Script/ArenaGame.StrikeTask"), TEXT("/Script/ArenaGame.PatrolTask")};
	for (int32 Index = 0; Index < 3; ++Index)
	{
		FBtDebugNode& Node = Snapshot.Nodes.AddDefaulted_GetRef();
		Node.Index = Index;
		// The root has parent -1; the other two nodes hang directly under node 0.
		Node.Parent = Index == 0 ? -1 : 0;
		Node.Scope = 0;
		Node.Label = Labels[Index];
		Node.Path = Paths[Index];
		Node.ClassPath = Classes[Index];
		Node.Resource = TEXT("None");
	}
	Snapshot.Nodes[1].ProtectionReason = TEXT("Holds the door until it lands.");
	Snapshot.Nodes[1].Bindings = TEXT("Range <- Constant\n");

	std::vector<FBtDebugSnapshot> Snapshots;
	// Tick 0: the capture right after Start.
	Snapshot.Revision = 1;
	Snapshots.push_back(Snapshot);

	// Tick 1: no enemy in sight, so the selector takes the patrol.
	Snapshot.Revision = 2;
	Snapshot.TickNumber = 1;
	Snapshot.GameTime = 0.05;
	// Events hold one tick only, while each node's Observations keep growing. By tick 2 the patrol
	// has three: Enter from tick 1, then Cancel and Exit.
	Snapshot.Events.Reset();
	Snapshot.Nodes[0].Phase = EBtPhase::Running;
	Snapshot.Nodes[0].Activation = 1;
	Observe(Snapshot, MakeEvent(0, 1, 1, EBtTraceKind::Enter, EBtResult::Running));
	// Activation is 0 because the guard is asked before the node is entered. Entered nodes are
	// numbered across the whole tree: Main 1, Patrol 2, Attack 3.
	const FBtTraceEvent Refused = MakeEvent(1, 0, 1, EBtTraceKind::GuardEnter, EBtResult::Failure, EBtExitReason::Succeeded, TEXT("EnemyInSight"));
	Observe(Snapshot, Refused);
	Snapshot.Nodes[1].Decisions.Add(Refused);
	Snapshot.Nodes[2].Phase = EBtPhase::Running;
	Snapshot.Nodes[2].Activation = 2;
	Observe(Snapshot, MakeEvent(2, 2, 1, EBtTraceKind::Enter, EBtResult::Running));
	// The value is recorded in tick 1 under activation 2 and never refreshed, so the tick 2
	// snapshot still shows it as coming from tick 1.
	Snapshot.Nodes[2].Values.Add({TEXT("Waypoint"), TEXT("3"), -1.0, 0.0, 1, 2, 0.05});
	Snapshots.push_back(Snapshot);

	// Tick 2: the enemy shows; the attack preempts the patrol and claims the door.
	Snapshot.Revision = 3;
	Snapshot.TickNumber = 2;
	Snapshot.GameTime = 0.1;
	Snapshot.Events.Reset();
	const FBtTraceEvent Admitted = MakeEvent(1, 0, 2, EBtTraceKind::GuardEnter, EBtResult::Success, EBtExitReason::Succeeded, TEXT("EnemyInSight"));
	Observe(Snapshot, Admitted);
	// The new decision replaces the refusal from tick 1, so Decisions holds just the latest one;
	// Observations keep both.
	Snapshot.Nodes[1].Decisions[0] = Admitted;
	// The patrol is cancelled and exits before the attack enters, so the two never overlap in the
	// trace.
	Observe(Snapshot, MakeEvent(2, 2, 2, EBtTraceKind::Cancel, EBtResult::Running));
	Observe(Snapshot, MakeEvent(2, 2, 2, EBtTraceKind::Exit, EBtResult::Failure, EBtExitReason::Cancelled));
	Snapshot.Nodes[2].Phase = EBtPhase::Complete;
	Snapshot.Nodes[2].Result = EBtResult::Failure;
	Snapshot.Nodes[2].ExitReason = EBtExitReason::Cancelled;
	Observe(Snapshot, MakeEvent(1, 3, 2, EBtTraceKind::Enter, EBtResult::Running));
	Snapshot.Nodes[1].Phase = EBtPhase::Running;
	Snapshot.Nodes[1].Activation = 3;
	Snapshot.Nodes[1].bProtected = true;
	Snapshot.Nodes[1].Resource = TEXT("Door");
	Snapshot.Nodes[1].Values.Add({TEXT("Cooldown"), TEXT(""), 12.5, 3.0, 2, 3, 0.1});
	Snapshots.push_back(Snapshot);

	// Tick 3: the attack faults, which stops the tree.
	Snapshot.Revision = 4;
	Snapshot.TickNumber = 3;
	Snapshot.GameTime = 0.15;
	Snapshot.State = EBtInstanceState::Faulted;
	Snapshot.Error = TEXT("Main/0:Attack: Lost its target.");
	Snapshot.Events.Reset();
	// The fault comes first, then the exits from the child up to the root.
	Observe(Snapshot, MakeEvent(1, 3, 3, EBtTraceKind::Fault, EBtResult::Failure, EBtExitReason::Faulted, TEXT("Lost its target.")));
	Observe(Snapshot, MakeEvent(1, 3, 3, EBtTraceKind::Exit, EBtResult::Failure, EBtExitReason::Faulted));
	Observe(Snapshot, MakeEvent(0, 1, 3, EBtTraceKind::Exit, EBtResult::Failure, EBtExitReason::Faulted));
	// The patrol is left out: it completed in tick 2 and keeps its Cancelled exit.
	for (const int32 Index : {0, 1})
	{
		Snapshot.Nodes[Index].Phase = EBtPhase::Complete;
		Snapshot.Nodes[Index].Result = EBtResult::Failure;
		Snapshot.Nodes[Index].ExitReason = EBtExitReason::Faulted;
	}
	Snapshot.Nodes[1].bProtected = false;
	Snapshot.Nodes[1].Resource = TEXT("None");
	Snapshots.push_back(Snapshot);
	return Snapshots;
}

FBtDebugSnapshot InspectTest::MakeScoutSnapshot()
{
	FBtDebugSnapshot Snapshot;
	Snapshot.Instance = FGuid(0xAAAAu, 0u, 0u, 7u);
	Snapshot.DefinitionVersion = Definition;
	Snapshot.Revision = 11;
	Snapshot.TickNumber = 10;
	Snapshot.GameTime = 0.5;
	Snapshot.State = EBtInstanceState::Running;
	Snapshot.OwnerName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Scout_7");
	Snapshot.WorldName = TEXT("/Game/Maps/Arena.Arena");
	Snapshot.ComponentName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Scout_7.Brain");
	// The error is set while the state stays Running, unlike the guard's, which comes with
	// Faulted. All three nodes count as dropped, in line with the empty Nodes.
	Snapshot.Error = TEXT(" Diagnostic packet exceeded its bounds; node data omitted.");
	Snapshot.TotalNodes = 3;
	Snapshot.DroppedNodes = 3;
	Snapshot.bCapturedValues = true;
	return Snapshot;
}

void FInspectTest::SetUp()
{
	const testing::TestInfo* Info = testing::UnitTest::GetInstance()->current_test_info();
	// Process id, suite and test name together keep tests that run at the same time out of each
	// other's folders.
	const std::filesystem::path Path = std::filesystem::temp_directory_path() /
		("kx-inspect-" + std::to_string(::getpid()) + "-" + Info->test_suite_name() + "-" + Info->name());
	// An earlier process with the same id may have left a folder behind.
	std::filesystem::remove_all(Path);
	std::filesystem::create_directories(Path);
	Folder = Path.string();
	FTraceChannels::SetEnabled(TEXT("KXBehaviorTreeChannel"), true);
	FObjectTrace::GetChannel().SetEnabled(true);
	// The console variable outlives a single test and TearDown does not touch it, so it is set
	// anew each time.
	IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"))->Set(TEXT(""));
}

void FInspectTest::TearDown()
{
	// Channels are shared by the whole process; left on, they would stay enabled for whatever runs
	// next.
	FTraceChannels::SetEnabled(TEXT("KXBehaviorTreeChannel"), false);
	FObjectTrace::GetChannel().SetEnabled(false);
	std::filesystem::remove_all(Folder);
}

std::string FInspectTest::WriteKnownTrace(const std::string& Name)
{
	return WriteTrace(Name, [this] {
		for (const FBtDebugSnapshot& Snapshot : InspectTest::MakeGuardSnapshots())
		{
			EmitGuard(Snapshot);
		}
		EmitScout(InspectTest::MakeScoutSnapshot());
	});
}

FInspectRun FInspectTest::RunProgram(const std::string& Program, const std::vector<std::string>& Arguments, const std::string& InputFile) const
{
	std::string Command = ShellQuoted(Program);
	for (const std::string& Argument : Arguments)
	{
		Command += " " + ShellQuoted(Argument);
	}
	// Each run overwrites the same two files, so their text is copied into the result before
	// returning.
	const std::string Out = PathOf("stdout.txt");
	const std::string Err = PathOf("stderr.txt");
	// Without an input file the program gets an immediate end of input, so it cannot hang waiting
	// on the terminal.
	Command += " <" + (InputFile.empty() ? std::string("/dev/null") : ShellQuoted(InputFile)) + " >" + ShellQuoted(Out) + " 2>" + ShellQuoted(Err);
	FInspectRun Result;
	const int Status = std::system(Command.c_str());
	// A run that yields no exit code gives -1, which no real exit code can equal.
	Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	Result.Out = ReadFile(Out);
	Result.Err = ReadFile(Err);
	return Result;
}
