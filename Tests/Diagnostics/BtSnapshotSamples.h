/*
 * Builds two fixed debug snapshots by hand and tells where two snapshots differ. One builder makes
 * a large, regular tree for volume; the other makes a two-node one with mostly non-ASCII texts.
 * Both create their trace records through the same helper, and neither uses clocks or random
 * numbers, so repeated calls with the same argument give equal content. The comparison walks the
 * header, then the nodes with their values and records, then the event list, and stops at the
 * first difference. Its result names that place, and an empty string means equality.
 */
#pragma once

// Sample snapshots and a field-by-field comparison, shared by the diagnostics tests, the decode
// fuzzer, its seed writer and the codec benchmarks.

#include "Debug/BtDebugSnapshot.h"

#include <bit>
#include <string>

namespace BtSnapshotSamples
{
	inline FBtTraceEvent MakeTraceEvent(const FGuid& Instance, int32 Occurrence, int64 Activation, int64 Tick, EBtTraceKind Kind,
	                                    EBtResult Result, const TCHAR* Detail)
	{
		FBtTraceEvent Event;
		Event.Token.Instance = Instance;
		Event.Token.Occurrence = Occurrence;
		Event.Token.Activation = Activation;
		Event.TickNumber = Tick;
		// Time is derived from the tick at 0.05 seconds each: tick 1200 gives 60.0, the GameTime
		// the large sample sets for itself.
		Event.GameTime = double(Tick) * 0.05;
		Event.Kind = Kind;
		Event.Result = Result;
		Event.Detail = Detail;
		return Event;
	}

	/**
	 * What a captured snapshot of a complete 4-ary tree of Sequences, four levels deep, with four
	 * leaf tasks under each lowest Sequence, looks like after many ticks: 341 records in pre-order,
	 * each with its decisions, a full list of observations (ObservationsPerNode) and some values;
	 * 256 trace records of the current tick.
	 */
	inline FBtDebugSnapshot MakeSequenceTreeSnapshot(int32 ObservationsPerNode = 16)
	{
		FBtDebugSnapshot Snapshot;
		Snapshot.Instance = FGuid(0x1A2B3C4D, 0x11223344, 0x55667788, 0x99AABBCC);
		Snapshot.DefinitionVersion = FGuid(0xDEADBEEF, 0x01020304, 0x05060708, 0x090A0B0C);
		Snapshot.Revision = 1201;
		Snapshot.TickNumber = 1200;
		Snapshot.GameTime = 60.0;
		Snapshot.TickMilliseconds = 0.0421;
		Snapshot.SnapshotMilliseconds = 0.0187;
		Snapshot.State = EBtInstanceState::Running;
		Snapshot.OwnerName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.BP_GuardCharacter_C_17");
		Snapshot.WorldName = TEXT("/Game/Maps/Arena.Arena");
		Snapshot.ComponentName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.BP_GuardCharacter_C_17.KX_BtComponent");
		Snapshot.DroppedValues = 5120;
		Snapshot.bCapturedValues = true;

		// Pre-order walk: a node of depth < 4 has four children, depth 4 are the leaves.
		struct FFrame
		{
			int32 Parent;
			int32 Depth;
			FString Path;
		};
		// The stack starts with the root alone. Levels hold 1, 4, 16, 64 and 256 nodes, which add
		// up to the 341 records.
		TArray<FFrame> Stack;
		Stack.Add({-1, 0, FString(TEXT("Root"))});
		while (!Stack.IsEmpty())
		{
			// Copied out of the stack, because the pushes at the end of this pass may move its
			// storage while Frame is still read.
			const FFrame Frame = Stack.Pop();
			// Taken before the node is added, so it equals the position the node gets in Nodes;
			// children pushed below carry it as their Parent.
			const int32 Index = Snapshot.Nodes.Num();
			const bool bLeaf = Frame.Depth == 4;
			FBtDebugNode& Node = Snapshot.Nodes.AddDefaulted_GetRef();
			Node.Index = Index;
			Node.Parent = Frame.Parent;
			Node.Scope = 0;
			// Labels number nodes by visit order while paths use the position among siblings. The
			// root and the first child's 85-node subtree come before the root's second child,
			// which is therefore labelled Sequence 86 but has the path Root/Sequence[1].
			Node.Label = bLeaf ? FString::Printf(TEXT("Pass %d"), Index) : FString::Printf(TEXT("Sequence %d"), Index);
			Node.Path = Frame.Path;
			Node.ClassPath = bLeaf ? TEXT("/Script/KXBenchmarks.BtBenchmarkPassTask") : TEXT("/Script/KXBehaviorTree.BtSequence");
			Node.SourceFile = bLeaf ? TEXT("Benchmarks/Shapes/BtBenchmarkShapes.cpp") : TEXT("Source/KXBehaviorTree/Private/Controls/BtBuiltinControls.cpp");
			Node.SourceLine = 40 + Index % 200;
			// Picks indices 3, 11, 19 and so on up to 339, so 43 nodes carry bindings and the
			// others leave the text empty.
			if (Index % 8 == 3)
			{
				Node.Bindings = TEXT("Target <- BtActorProvider_12\nRange <- BtFloatProvider_3\n");
			}
			Node.Phase = bLeaf ? EBtPhase::Complete : EBtPhase::Running;
			Node.Result = bLeaf ? EBtResult::Success : EBtResult::Running;
			// Numbers activations as if each of the 341 nodes had been activated once per tick:
			// node 5 gets 409200 + 5 = 409205. Subtracting 341 therefore gives the same node's
			// number for the tick before, which Timer uses along with sample tick 1199.
			Node.Activation = 1200 * 341 + Index;
			Node.WorkMilliseconds = 0.0001 * double(Index % 17);
			Node.Resource = TEXT("None");
			if (Index % 5 == 0)
			{
				FBtDebugValue& Counter = Node.Values.AddDefaulted_GetRef();
				Counter.Name = TEXT("Visits");
				Counter.Value = FString::FromInt(1200 + Index);
				Counter.SampleTick = 1200;
				Counter.Activation = Node.Activation;
				Counter.SampleTime = 60.0;
				FBtDebugValue& Timer = Node.Values.AddDefaulted_GetRef();
				Timer.Name = TEXT("Cooldown");
				Timer.Deadline = 61.5;
				Timer.Duration = 1.5;
				Timer.SampleTick = 1199;
				Timer.Activation = Node.Activation - 341;
				Timer.SampleTime = 59.95;
			}
			Node.Decisions.Add(MakeTraceEvent(Snapshot.Instance, Index, Node.Activation, 1200, EBtTraceKind::CanEnter, EBtResult::Success, TEXT("")));
			for (int32 Observation = 0; Observation < ObservationsPerNode; ++Observation)
			{
				// Counts back from tick 1200 in pairs, oldest first. With 16 observations, 0 and 1
				// fall on tick 1193 and 14 and 15 on 1200, so an Enter and its Exit share a tick;
				// with an odd count the pairs are split across ticks.
				const int64 Tick = 1200 - (ObservationsPerNode - 1 - Observation) / 2;
				const bool bEnter = Observation % 2 == 0;
				Node.Observations.Add(MakeTraceEvent(Snapshot.Instance, Index, Node.Activation, Tick,
					bEnter ? EBtTraceKind::Enter : EBtTraceKind::Exit, EBtResult::Success, bEnter ? TEXT("") : TEXT("Succeeded")));
			}
			if (!bLeaf)
			{
				// Children pushed last-first so that the first child is visited next.
				for (int32 Child = 3; Child >= 0; --Child)
				{
					const FString ChildPath = Frame.Depth == 3 ? FString::Printf(TEXT("%s/Pass[%d]"), *Frame.Path, Child)
															   : FString::Printf(TEXT("%s/Sequence[%d]"), *Frame.Path, Child);
					Stack.Add({Index, Frame.Depth + 1, ChildPath});
				}
			}
		}
		Snapshot.TotalNodes = Snapshot.Nodes.Num();
		for (int32 Record = 0; Record < 256; ++Record)
		{
			// With 256 records and 341 nodes the remainder equals Record, so the events cover
			// nodes 0 to 255 once each. Every third one, 86 in all, is a ControlEvaluate with a
			// detail text.
			const int32 Occurrence = Record % Snapshot.Nodes.Num();
			Snapshot.Events.Add(MakeTraceEvent(Snapshot.Instance, Occurrence, 1200 * 341 + Occurrence, 1200,
				Record % 3 == 0 ? EBtTraceKind::ControlEvaluate : EBtTraceKind::Enter, EBtResult::Success,
				Record % 3 == 0 ? TEXT("child 2 of 4") : TEXT("")));
		}
		Snapshot.DroppedEvents = 1790;
		return Snapshot;
	}

	/** Texts in several scripts, surrogate pairs included, in every kind of text field. */
	inline FBtDebugSnapshot MakeScriptsSnapshot()
	{
		FBtDebugSnapshot Snapshot;
		Snapshot.Instance = FGuid(1, 2, 3, 4);
		Snapshot.TickNumber = 3;
		Snapshot.GameTime = 0.15;
		Snapshot.State = EBtInstanceState::Faulted;
		Snapshot.OwnerName = FString(u"/Game/Карта.Охранник_3");
		Snapshot.WorldName = FString(u"/Game/地図.世界");
		Snapshot.ComponentName = FString(u"/Game/Χάρτης.Φύλακας:Συστατικό");
		// Mixes right-to-left, Devanagari and emoji text with escaped quotes. The first emoji lies
		// outside the Basic Multilingual Plane and takes two UTF-16 units, the second takes one.
		Snapshot.Error = FString(u"Root/ضرب: \"फ़ॉल्ट\" 🙂 ❌");
		Snapshot.TotalNodes = 2;
		Snapshot.bCapturedValues = true;
		FBtDebugNode& Root = Snapshot.Nodes.AddDefaulted_GetRef();
		Root.Index = 0;
		Root.Label = FString(u"Überprüfung ✓");
		Root.Path = FString(u"Корень");
		Root.ClassPath = TEXT("/Script/KXBehaviorTree.BtSelector");
		Root.ProtectionReason = FString(u"保護された理由");
		Root.Resource = FString(u"Ресурс");
		Root.Decisions.Add(MakeTraceEvent(Snapshot.Instance, 0, 6, 3, EBtTraceKind::GuardEnter, EBtResult::Failure, u"Wächter «nein»"));
		// Root must not be used from here on, because adding the second node can move the array's
		// elements. All of its fields are set above.
		FBtDebugNode& Leaf = Snapshot.Nodes.AddDefaulted_GetRef();
		Leaf.Index = 1;
		Leaf.Parent = 0;
		Leaf.Label = FString(u"𝒜𝓁𝓅𝒽𝒶 😀");
		Leaf.Path = FString(u"Корень/𝒜𝓁𝓅𝒽𝒶");
		Leaf.Bindings = FString(u"Ziel <- Anbieter_Ä\n");
		FBtDebugValue& Value = Leaf.Values.AddDefaulted_GetRef();
		Value.Name = FString(u"名前");
		Value.Value = FString(u"値 ∑");
		Leaf.Observations.Add(MakeTraceEvent(Snapshot.Instance, 1, 7, 3, EBtTraceKind::Fault, EBtResult::Failure, u"Ошибка: ∅"));
		Snapshot.Events.Add(Leaf.Observations[0]);
		Snapshot.Events.Add(MakeTraceEvent(Snapshot.Instance, 0, 6, 3, EBtTraceKind::Exit, EBtResult::Failure, u"終了"));
		return Snapshot;
	}

	// Unlike ==, this tells 0.0 from -0.0 and lets a NaN match a NaN with the same bits, so a
	// round trip that changes a double's representation at all is noticed.
	inline bool SameBits(double A, double B)
	{
		return std::bit_cast<uint64>(A) == std::bit_cast<uint64>(B);
	}

	/** Appends to Out where A and B first differ in the trace record. */
	inline bool CompareTraceEvent(const FBtTraceEvent& A, const FBtTraceEvent& B, const std::string& Where, std::string& Out)
	{
		if (A.Token == B.Token && A.TickNumber == B.TickNumber && SameBits(A.GameTime, B.GameTime) && A.Kind == B.Kind &&
			A.Result == B.Result && A.Reason == B.Reason && A.Detail == B.Detail)
		{
			return true;
		}
		// Replaces whatever Out held; it stays untouched when the records match, which lets
		// DescribeDifference return it unchecked.
		Out = Where;
		return false;
	}

	// Compares the counts first, since the loop indexes B by A's length. A mismatch reads like
	// Nodes[3].Decisions count or Events[7].
	inline bool CompareTraceEvents(const TArray<FBtTraceEvent>& A, const TArray<FBtTraceEvent>& B, const std::string& Where, std::string& Out)
	{
		if (A.Num() != B.Num())
		{
			Out = Where + " count";
			return false;
		}
		for (int32 Index = 0; Index < A.Num(); ++Index)
		{
			if (!CompareTraceEvent(A[Index], B[Index], Where + "[" + std::to_string(Index) + "]", Out))
			{
				return false;
			}
		}
		return true;
	}

	/**
	 * Empty when the snapshots are equal field by field, doubles compared by their bits (so a NaN
	 * equals the same NaN); otherwise the first field that differs.
	 */
	inline std::string DescribeDifference(const FBtDebugSnapshot& A, const FBtDebugSnapshot& B)
	{
		std::string Out;
// Returns from the enclosing function, so the order of the uses decides which difference is
// reported. Field is evaluated only on a mismatch, and the braces make a semicolon after each use
// unnecessary.
#define KX_SAME(Field, Condition)                                                                                                    \
	if (!(Condition))                                                                                                                \
	{                                                                                                                                \
		return Field;                                                                                                                \
	}
		KX_SAME("SchemaVersion", A.SchemaVersion == B.SchemaVersion)
		KX_SAME("Instance", A.Instance == B.Instance)
		KX_SAME("DefinitionVersion", A.DefinitionVersion == B.DefinitionVersion)
		KX_SAME("Revision", A.Revision == B.Revision)
		KX_SAME("TickNumber", A.TickNumber == B.TickNumber)
		KX_SAME("GameTime", SameBits(A.GameTime, B.GameTime))
		KX_SAME("TickMilliseconds", SameBits(A.TickMilliseconds, B.TickMilliseconds))
		KX_SAME("SnapshotMilliseconds", SameBits(A.SnapshotMilliseconds, B.SnapshotMilliseconds))
		KX_SAME("State", A.State == B.State)
		KX_SAME("OwnerName", A.OwnerName == B.OwnerName)
		KX_SAME("WorldName", A.WorldName == B.WorldName)
		KX_SAME("ComponentName", A.ComponentName == B.ComponentName)
		KX_SAME("Error", A.Error == B.Error)
		KX_SAME("TotalNodes", A.TotalNodes == B.TotalNodes)
		KX_SAME("DroppedNodes", A.DroppedNodes == B.DroppedNodes)
		KX_SAME("DroppedEvents", A.DroppedEvents == B.DroppedEvents)
		KX_SAME("DroppedValues", A.DroppedValues == B.DroppedValues)
		KX_SAME("bCapturedValues", A.bCapturedValues == B.bCapturedValues)
		KX_SAME("Nodes count", A.Nodes.Num() == B.Nodes.Num())
		for (int32 Index = 0; Index < A.Nodes.Num(); ++Index)
		{
			const FBtDebugNode& X = A.Nodes[Index];
			const FBtDebugNode& Y = B.Nodes[Index];
			const std::string Node = "Nodes[" + std::to_string(Index) + "]";
			KX_SAME(Node + " numbers", X.Index == Y.Index && X.Parent == Y.Parent && X.Scope == Y.Scope && X.SourceLine == Y.SourceLine &&
										   X.Activation == Y.Activation)
			KX_SAME(Node + " texts", X.Label == Y.Label && X.Path == Y.Path && X.ClassPath == Y.ClassPath && X.SourceFile == Y.SourceFile &&
										 X.ProtectionReason == Y.ProtectionReason && X.Bindings == Y.Bindings && X.Resource == Y.Resource)
			KX_SAME(Node + " state", X.Phase == Y.Phase && X.Result == Y.Result && X.ExitReason == Y.ExitReason && X.bProtected == Y.bProtected &&
										 X.bAwaitingAcknowledgement == Y.bAwaitingAcknowledgement)
			KX_SAME(Node + " times", SameBits(X.CancellationAge, Y.CancellationAge) && SameBits(X.WorkMilliseconds, Y.WorkMilliseconds))
			KX_SAME(Node + ".Values count", X.Values.Num() == Y.Values.Num())
			for (int32 ValueIndex = 0; ValueIndex < X.Values.Num(); ++ValueIndex)
			{
				const FBtDebugValue& P = X.Values[ValueIndex];
				const FBtDebugValue& Q = Y.Values[ValueIndex];
				KX_SAME(Node + ".Values[" + std::to_string(ValueIndex) + "]",
					P.Name == Q.Name && P.Value == Q.Value && SameBits(P.Deadline, Q.Deadline) && SameBits(P.Duration, Q.Duration) &&
						P.SampleTick == Q.SampleTick && P.Activation == Q.Activation && SameBits(P.SampleTime, Q.SampleTime))
			}
			// The || stops at the first list that differs, so Out keeps the Decisions entry and is
			// not overwritten by Observations.
			if (!CompareTraceEvents(X.Decisions, Y.Decisions, Node + ".Decisions", Out) ||
				!CompareTraceEvents(X.Observations, Y.Observations, Node + ".Observations", Out))
			{
				return Out;
			}
		}
#undef KX_SAME
		// The result needs no check: Out is still empty if the events match too.
		CompareTraceEvents(A.Events, B.Events, "Events", Out);
		return Out;
	}
}
