// The per-node debug records: their static description, the decisions and observations taken from the trace, and the values nodes record.
#include "Debug/BtInstanceDebug.h"

#include "BtNodeDefinition.h"
#include "Debug/BtDebugPacket.h"
#include "Providers/BtProvider.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceKindText.h"

#include <algorithm>
#include <cmath>

namespace
{
	/** Occurrences that get a debug record, as many as a packet holds; those beyond count as dropped. */
	constexpr int32 MaxDebugNodes = BtDebugPacket::MaxNodes;
	/** Entries of each per-node list: values, decisions, observations. */
	constexpr int32 MaxDebugEntries = BtDebugPacket::MaxListEntries;
	static_assert(MaxDebugEntries <= 16, "a node's changed slots are kept as 16 bits");

	/**
	 * The slot for a new entry at the end of a list that has room. A list gets room for all its
	 * entries with its first one, so that filling it does not reallocate tick after tick.
	 */
	template <typename TEntry>
	TEntry& AddEntry(TArray<TEntry>& List)
	{
		if (List.IsEmpty())
		{
			List.Reserve(MaxDebugEntries);
		}
		return List.AddDefaulted_GetRef();
	}

	const TCHAR* const MissingObjectName = TEXT("None");
	const TCHAR* const BindingArrow = TEXT(" <- ");
	const TCHAR* const ReadDebugPrefix = TEXT("Read ");
	const TCHAR* const WriteDebugPrefix = TEXT("Write ");
	const TCHAR* const SucceededDebugSeparator = TEXT(": ");
	const TCHAR* const FailedDebugSeparator = TEXT(": failed - ");

	/** Letter case is ignored the way texts compare elsewhere: A to Z only. */
	TCHAR FoldCase(TCHAR Character)
	{
		return Character >= u'a' && Character <= u'z' ? static_cast<TCHAR>(Character - (u'a' - u'A')) : Character;
	}

	bool EqualsIgnoringCase(FStringView A, FStringView B)
	{
		return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](TCHAR X, TCHAR Y) { return FoldCase(X) == FoldCase(Y); });
	}

	void AssignText(FString& Out, FStringView Text)
	{
		Out.Reset();
		Out.Append(Text);
	}

	void AppendObjectName(FString& Out, const UObject* Object)
	{
		if (Object != nullptr)
		{
			Object->GetFName().AppendString(Out);
		}
		else
		{
			Out += MissingObjectName;
		}
	}

	bool IsDecision(EBtTraceKind Kind)
	{
		return Kind == EBtTraceKind::CanEnter || Kind == EBtTraceKind::CanContinue || Kind == EBtTraceKind::GuardEnter || Kind == EBtTraceKind::GuardContinue;
	}
}

FBtDebugRecords& FBtInstanceDebug::PrepareRecords(UBtInstance& Instance)
{
	if (Instance.Debug.Records == nullptr)
	{
		Instance.Debug.Records = std::make_unique<FBtDebugRecords>();
	}
	FBtDebugRecords& Records = *Instance.Debug.Records;
	if (Instance.Definition == nullptr || !Records.Nodes.IsEmpty())
	{
		return Records;
	}
	// The static part, built once per initialization.
	using namespace BtTextLimits;
	const int32 Count = std::min(Instance.Occurrences.Num(), MaxDebugNodes);
	Records.Nodes.SetNum(Count);
	Records.Lists.SetNum(Count);
	Records.bSnapshotNodesCopied = false;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FBtNodeOccurrence& Occurrence = Instance.UncheckedOccurrence(Index);
		FBtDebugNode& Node = Records.Nodes[Index];
		Node.Index = Index;
		Node.Parent = Occurrence.Parent;
		Node.Scope = Occurrence.Scope;
		// A declaration collected while in use (the instance has faulted for it) leaves its texts empty.
		const UBtNodeDefinition* const Declaration = Occurrence.Definition;
		if (Declaration != nullptr)
		{
			Declaration->GetLabel().ToString(Node.Label);
		}
		AssignText(Node.Path, Cut(Occurrence.Path.GetView(), DebugText));
		const UClass* NodeClass = Occurrence.NodeClass.Get();
		if (NodeClass != nullptr)
		{
			NodeClass->GetPathName(nullptr, Node.ClassPath);
		}
		if (Declaration != nullptr)
		{
			const FString ProtectionReason = Declaration->GetProtectionReason();
			AssignText(Node.ProtectionReason, Cut(ProtectionReason.GetView(), DebugProtectionReason));
		}
		if (FBtDebugCapture::ResolveSource.IsBound())
		{
			FBtDebugCapture::ResolveSource.Execute(NodeClass, Node.SourceFile, Node.SourceLine);
			if (Node.SourceFile.Len() > DebugText)
			{
				Node.SourceFile = FString(Cut(Node.SourceFile.GetView(), DebugText));
			}
		}
		for (const FBtParameterBinding& Binding : Occurrence.Bindings)
		{
			AppendObjectName(Node.Bindings, Binding.Parameter);
			Node.Bindings += BindingArrow;
			AppendObjectName(Node.Bindings, Binding.Value);
			Node.Bindings += TEXT('\n');
		}
		if (Node.Bindings.Len() > DebugBindings)
		{
			Node.Bindings = FString(Cut(Node.Bindings.GetView(), DebugBindings));
		}
	}
	return Records;
}

void FBtInstanceDebug::ObserveEvent(UBtInstance& Instance, FBtDebugRecords& Records, int32 RecordIndex)
{
	const FBtTraceRecord& Record = Instance.TraceEvents.Records[RecordIndex];
	if (!Records.Nodes.IsValidIndex(Record.Occurrence))
	{
		return;
	}
	FBtDebugNode& Node = Records.Nodes[Record.Occurrence];

	// Every record is an observation, kept as its place in the trace until the next capture
	// copies it; a full list gives up its oldest entry.
	FBtDebugNodeLists& Lists = Records.Lists[Record.Occurrence];
	if (Lists.Observations >= MaxDebugEntries)
	{
		++Instance.Debug.DroppedDebugEntries;
	}
	else
	{
		++Lists.Observations;
	}
	Lists.AddObservation() = RecordIndex;
	Records.bObservationsTraced = true;

	// A decision keeps one slot per kind and detail: the latest of its kind wins it.
	if (!IsDecision(Record.Kind))
	{
		return;
	}
	const FStringView Detail = Instance.TraceEvents.Detail(Record);
	FBtTraceEvent* Slot = nullptr;
	for (FBtTraceEvent& Decision : Node.Decisions)
	{
		if (Decision.Kind == Record.Kind && EqualsIgnoringCase(Decision.Detail.GetView(), Detail))
		{
			Slot = &Decision;
			break;
		}
	}
	if (Slot == nullptr && Node.Decisions.Num() < MaxDebugEntries)
	{
		Slot = &AddEntry(Node.Decisions);
	}
	if (Slot != nullptr)
	{
		Instance.FillTraceEvent(Record, *Slot);
		Lists.ChangedDecisions |= static_cast<uint16>(1u << (Slot - Node.Decisions.GetData()));
	}
	else
	{
		++Instance.Debug.DroppedDebugEntries;
	}
}

void FBtInstanceDebug::PinObservations(UBtInstance& Instance, FBtDebugRecords& Records)
{
	for (FBtDebugNodeLists& Lists : Records.Lists)
	{
		for (int32 Index = 0; Index < Lists.NewObservations; ++Index)
		{
			int32& Observation = Lists.PendingObservations[(Lists.PendingHead + Index) % FBtDebugNodeLists::MaxEntries];
			if (Observation >= 0)
			{
				Instance.FillTraceEvent(Instance.TraceEvents.Records[Observation], Records.PinnedObservations.AddDefaulted_GetRef());
				Observation = -Records.PinnedObservations.Num();
			}
		}
	}
	Records.bObservationsTraced = false;
}

void UBtInstance::RecordDebugValue(int32 OccurrenceId, const FString& Name, const FString& Value, double Deadline, double Duration)
{
	// "Record while executing, never from the inspector."
	if (!IsInGameThread() || !IsDebugCapturing() || OccurrenceId < 0 || OccurrenceId != CurrentCall.Occurrence || Name.IsEmpty()
		|| !std::isfinite(Deadline) || !std::isfinite(Duration))
	{
		return;
	}
	// Recording is a capture point too: capture may have begun since the last one.
	FBtInstanceDebug::FollowCapture(*this);
	FBtDebugRecords& Records = FBtInstanceDebug::PrepareRecords(*this);
	if (!Records.Nodes.IsValidIndex(OccurrenceId))
	{
		return;
	}
	FBtDebugNode& Node = Records.Nodes[OccurrenceId];
	const FStringView CutName = BtTextLimits::Cut(Name.GetView(), BtTextLimits::DebugValueName);
	FBtDebugValue* Entry = nullptr;
	for (FBtDebugValue& Existing : Node.Values)
	{
		if (EqualsIgnoringCase(Existing.Name.GetView(), CutName))
		{
			Entry = &Existing;
			break;
		}
	}
	if (Entry == nullptr)
	{
		if (Node.Values.Num() >= MaxDebugEntries)
		{
			++Debug.DroppedDebugEntries;
			return;
		}
		Entry = &AddEntry(Node.Values);
	}
	AssignText(Entry->Name, CutName);
	AssignText(Entry->Value, BtTextLimits::Cut(Value.GetView(), BtTextLimits::DebugValueText));
	Entry->Deadline = Deadline;
	Entry->Duration = Duration;
	Entry->SampleTick = TickNumber;
	Entry->SampleTime = GameTime;
	Entry->Activation = UncheckedRecord(OccurrenceId).Activation;
	Records.Lists[OccurrenceId].ChangedValues |= static_cast<uint16>(1u << (Entry - Node.Values.GetData()));
}

void UBtInstance::RecordProviderDebugValue(int32 OccurrenceId, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value)
{
	// "Read BtIntProvider" = "EBtTraceKind::Enter: 7", or ": failed - Read failed".
	const FBtScratchText Name;
	*Name += bWrite ? WriteDebugPrefix : ReadDebugPrefix;
	*Name += Description;
	const FBtScratchText Text;
	BtTraceKindText::Append(*Text, CurrentCall.Kind);
	*Text += bSucceeded ? SucceededDebugSeparator : FailedDebugSeparator;
	*Text += Value;
	RecordDebugValue(OccurrenceId, *Name, *Text, FBtDebugValue::PlainValueDeadline, 0.0);
}
