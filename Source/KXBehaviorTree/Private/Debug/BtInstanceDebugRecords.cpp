// The per-node debug records: their static description, the decisions and observations taken from the trace, and the values nodes record.
#include "Debug/BtInstanceDebug.h"

#include "BtNodeDefinition.h"
#include "Debug/BtDebugPacket.h"
#include "Providers/BtProvider.h"
#include "Text/BtScratchText.h"
#include "Text/BtTextLimits.h"
#include "Text/BtTraceKindText.h"

#include <algorithm>
#include <bit>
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

void FBtInstanceDebug::ObserveDecision(UBtInstance& Instance, FBtDebugRecords& Records, FBtDebugNodeLists& Lists, int32 RecordIndex)
{
	const FBtTraceRecord& Record = Instance.TraceEvents.Records[RecordIndex];
	const FStringView Detail = Instance.TraceEvents.Detail(Record);
	const TArray<FBtTraceEvent>* const Copied =
		Records.Snapshot.Nodes.IsValidIndex(Record.Occurrence) ? &Records.Snapshot.Nodes[Record.Occurrence].Decisions : nullptr;
	int32 Slot = 0;
	for (; Slot < Lists.Decisions; ++Slot)
	{
		// A slot shows the record it took since the last capture, or else its copy in the snapshot.
		EBtTraceKind SlotKind;
		FStringView SlotDetail;
		if ((Lists.ChangedDecisions & (1u << Slot)) != 0)
		{
			const FBtPendingEntry Entry = Lists.PendingDecisions[Slot];
			if (Entry >= 0)
			{
				const FBtTraceRecord& Taken = Instance.TraceEvents.Records[Entry];
				SlotKind = Taken.Kind;
				SlotDetail = Instance.TraceEvents.Detail(Taken);
			}
			else
			{
				const FBtTraceEvent& Pinned = Records.PinnedEvents[-1 - Entry];
				SlotKind = Pinned.Kind;
				SlotDetail = Pinned.Detail.GetView();
			}
		}
		else
		{
			const FBtTraceEvent& Copy = (*Copied)[Slot];
			SlotKind = Copy.Kind;
			SlotDetail = Copy.Detail.GetView();
		}
		if (SlotKind == Record.Kind && EqualsIgnoringCase(SlotDetail, Detail))
		{
			break;
		}
	}
	if (Slot == Lists.Decisions)
	{
		if (Lists.Decisions >= MaxDebugEntries)
		{
			++Instance.Debug.DroppedDebugEntries;
			return;
		}
		++Lists.Decisions;
	}
	Lists.ChangedDecisions |= static_cast<uint16>(1u << Slot);
	if (Record.Form == EBtTraceDetail::Text)
	{
		Lists.PendingDecisions[Slot] = RecordIndex;
		return;
	}
	// A typed detail's text is what later decisions compare with, so it is made now.
	Instance.FillTraceEvent(Record, Records.PinnedEvents.AddDefaulted_GetRef());
	Lists.PendingDecisions[Slot] = -Records.PinnedEvents.Num();
}

void FBtInstanceDebug::MakeEvent(const UBtInstance& Instance, const FBtDebugRecords& Records, FBtPendingEntry Entry, FBtTraceEvent& Out)
{
	if (Entry >= 0)
	{
		Instance.FillTraceEvent(Instance.TraceEvents.Records[Entry], Out);
	}
	else
	{
		Out = Records.PinnedEvents[-1 - Entry];
	}
}

void FBtInstanceDebug::PinEntries(UBtInstance& Instance, FBtDebugRecords& Records)
{
	auto Pin = [&Instance, &Records](FBtPendingEntry& Entry) {
		if (Entry >= 0)
		{
			Instance.FillTraceEvent(Instance.TraceEvents.Records[Entry], Records.PinnedEvents.AddDefaulted_GetRef());
			Entry = -Records.PinnedEvents.Num();
		}
	};
	for (FBtDebugNodeLists& Lists : Records.Lists)
	{
		for (int32 Index = 0; Index < Lists.NewObservations; ++Index)
		{
			Pin(Lists.PendingObservation(Index));
		}
		for (uint16 Changed = Lists.ChangedDecisions; Changed != 0; Changed &= static_cast<uint16>(Changed - 1))
		{
			Pin(Lists.PendingDecisions[std::countr_zero(Changed)]);
		}
	}
	Records.bTraceReferenced = false;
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
