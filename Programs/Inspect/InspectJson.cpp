// Snapshot members to JSON with nlohmann::json, in declaration order, for the export and the page.

#include "InspectJson.h"

#include "InspectDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace
{
	using InspectDisplay::Name;
	using InspectJson::FJson;

	/** The export carries the members alone; the page also what the inspector shows of them. */
	enum class EForm
	{
		Export,
		Page,
	};

	std::string Text(const FString& Value)
	{
		return Value.ToUTF8();
	}

	FJson Number(double Value)
	{
		return std::isfinite(Value) ? FJson(Value) : FJson(nullptr);
	}

	template <typename TEnum>
	std::string NameOrEmpty(const std::optional<TEnum>& Value)
	{
		return Value ? Name(*Value) : std::string();
	}

	template <typename TItem, typename TConvert>
	FJson List(const TArray<TItem>& Items, TConvert Convert)
	{
		FJson Out = FJson::array();
		for (const TItem& Item : Items)
		{
			Out.push_back(Convert(Item));
		}
		return Out;
	}

	FJson DebugValue(const FBtDebugValue& Value, EForm Form)
	{
		FJson Out = FJson::object();
		Out["Name"] = Text(Value.Name);
		Out["Value"] = Text(Value.Value);
		Out["Deadline"] = Number(Value.Deadline);
		Out["Duration"] = Number(Value.Duration);
		Out["SampleTick"] = Value.SampleTick;
		Out["Activation"] = Value.Activation;
		Out["SampleTime"] = Number(Value.SampleTime);
		if (Form == EForm::Page)
		{
			Out["bTimer"] = Value.IsTimer();
		}
		return Out;
	}

	FJson TraceEvent(const FBtTraceEvent& Event, EForm Form)
	{
		FJson Token = FJson::object();
		Token["Instance"] = Text(Event.Token.Instance.ToString());
		Token["Occurrence"] = Event.Token.Occurrence;
		Token["Activation"] = Event.Token.Activation;
		FJson Out = FJson::object();
		Out["Token"] = std::move(Token);
		Out["TickNumber"] = Event.TickNumber;
		Out["GameTime"] = Number(Event.GameTime);
		Out["Kind"] = Name(Event.Kind);
		Out["Result"] = Name(Event.Result);
		Out["Reason"] = Name(Event.Reason);
		Out["Detail"] = Text(Event.Detail);
		if (Form == EForm::Page)
		{
			Out["ShownReason"] = NameOrEmpty(InspectDisplay::ShownReason(Event));
		}
		return Out;
	}

	FJson TraceEvents(const TArray<FBtTraceEvent>& Events, EForm Form)
	{
		return List(Events, [Form](const FBtTraceEvent& Event) { return TraceEvent(Event, Form); });
	}

	/** The members of a node that describe its occurrence and never change from tick to tick. */
	FJson NodeDescription(const FBtDebugNode& Node, EForm Form)
	{
		FJson Out = FJson::object();
		Out["Index"] = Node.Index;
		Out["Parent"] = Node.Parent;
		Out["Scope"] = Node.Scope;
		Out["Label"] = Text(Node.Label);
		Out["Path"] = Text(Node.Path);
		Out["ClassPath"] = Text(Node.ClassPath);
		Out["SourceFile"] = Text(Node.SourceFile);
		Out["SourceLine"] = Node.SourceLine;
		Out["ProtectionReason"] = Text(Node.ProtectionReason);
		Out["Bindings"] = Text(Node.Bindings);
		if (Form == EForm::Page)
		{
			Out["ShortClass"] = InspectDisplay::ShortClassName(Node.ClassPath);
		}
		return Out;
	}

	/** The members of a node captured at each tick: phase, result, lists and the rest. */
	FJson NodeState(const FBtDebugNode& Node, EForm Form)
	{
		FJson Out = FJson::object();
		Out["Phase"] = Name(Node.Phase);
		Out["Result"] = Name(Node.Result);
		Out["ExitReason"] = Name(Node.ExitReason);
		Out["Activation"] = Node.Activation;
		Out["bProtected"] = Node.bProtected;
		Out["bAwaitingAcknowledgement"] = Node.bAwaitingAcknowledgement;
		Out["CancellationAge"] = Number(Node.CancellationAge);
		Out["WorkMilliseconds"] = Number(Node.WorkMilliseconds);
		Out["Resource"] = Text(Node.Resource);
		Out["Values"] = List(Node.Values, [Form](const FBtDebugValue& Value) { return DebugValue(Value, Form); });
		Out["Decisions"] = TraceEvents(Node.Decisions, Form);
		Out["Observations"] = TraceEvents(Node.Observations, Form);
		if (Form == EForm::Page)
		{
			Out["ShownResult"] = NameOrEmpty(InspectDisplay::ShownResult(Node));
			Out["ShownExit"] = NameOrEmpty(InspectDisplay::ShownExit(Node));
			const std::optional<FString> Resource = InspectDisplay::HeldResource(Node);
			Out["ShownResource"] = Resource ? Text(*Resource) : std::string();
		}
		return Out;
	}

	/** The header members only: everything but Nodes and Events. */
	FJson SnapshotHeader(const FBtDebugSnapshot& Snapshot)
	{
		FJson Out = FJson::object();
		Out["SchemaVersion"] = Snapshot.SchemaVersion;
		Out["Instance"] = Text(Snapshot.Instance.ToString());
		Out["DefinitionVersion"] = Text(Snapshot.DefinitionVersion.ToString());
		Out["Revision"] = Snapshot.Revision;
		Out["TickNumber"] = Snapshot.TickNumber;
		Out["GameTime"] = Number(Snapshot.GameTime);
		Out["TickMilliseconds"] = Number(Snapshot.TickMilliseconds);
		Out["SnapshotMilliseconds"] = Number(Snapshot.SnapshotMilliseconds);
		Out["State"] = Name(Snapshot.State);
		Out["OwnerName"] = Text(Snapshot.OwnerName);
		Out["WorldName"] = Text(Snapshot.WorldName);
		Out["ComponentName"] = Text(Snapshot.ComponentName);
		Out["Error"] = Text(Snapshot.Error);
		Out["TotalNodes"] = Snapshot.TotalNodes;
		Out["DroppedNodes"] = Snapshot.DroppedNodes;
		Out["DroppedEvents"] = Snapshot.DroppedEvents;
		Out["DroppedValues"] = Snapshot.DroppedValues;
		Out["bCapturedValues"] = Snapshot.bCapturedValues;
		return Out;
	}

	/** The dumped text with the characters that must not pass as they are written as \u escapes. */
	std::string EscapeDumped(const std::string& Plain, bool bForScript)
	{
		// Outside strings JSON text is ASCII punctuation, digits and letters, so every character
		// handled here is inside a string, where its escape means the same.
		if (Plain.find_first_of(bForScript ? "\x7f\xc2\xe2<>&" : "\x7f\xc2") == std::string::npos)
		{
			return Plain;
		}
		std::string Out;
		Out.reserve(Plain.size() + Plain.size() / 16);
		char Escape[8];
		for (size_t Index = 0; Index < Plain.size(); ++Index)
		{
			const unsigned char Character = static_cast<unsigned char>(Plain[Index]);
			const unsigned char Next = Index + 1 < Plain.size() ? static_cast<unsigned char>(Plain[Index + 1]) : 0;
			const unsigned char Third = Index + 2 < Plain.size() ? static_cast<unsigned char>(Plain[Index + 2]) : 0;
			if (Character == 0x7f || (bForScript && (Character == '<' || Character == '>' || Character == '&')))
			{
				std::snprintf(Escape, sizeof(Escape), "\\u%04x", Character);
				Out += Escape;
			}
			else if (Character == 0xc2 && (Next & 0xe0) == 0x80)
			{
				// A C1 control, U+0080 to U+009F.
				std::snprintf(Escape, sizeof(Escape), "\\u%04x", Next);
				Out += Escape;
				Index += 1;
			}
			else if (bForScript && Character == 0xe2 && Next == 0x80 && (Third == 0xa8 || Third == 0xa9))
			{
				Out += Third == 0xa8 ? "\\u2028" : "\\u2029";
				Index += 2;
			}
			else
			{
				Out += char(Character);
			}
		}
		return Out;
	}
}

FJson InspectJson::Snapshot(const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info)
{
	FJson Out = SnapshotHeader(Snapshot);
	FJson Nodes = FJson::array();
	for (const FBtDebugNode& Node : Snapshot.Nodes)
	{
		FJson Merged = NodeDescription(Node, EForm::Export);
		FJson State = NodeState(Node, EForm::Export);
		for (auto& [Key, Value] : State.items())
		{
			Merged[Key] = std::move(Value);
		}
		Nodes.push_back(std::move(Merged));
	}
	Out["Nodes"] = std::move(Nodes);
	Out["Events"] = TraceEvents(Snapshot.Events, EForm::Export);
	FJson Packet = FJson::object();
	Packet["Number"] = Info.Packet;
	Packet["Cycle"] = Info.Cycle;
	Packet["OwnerId"] = Info.OwnerId;
	Packet["ComponentId"] = Info.ComponentId;
	Packet["Bytes"] = Info.Total;
	Out["Packet"] = std::move(Packet);
	return Out;
}

void InspectJson::FPageData::AddSnapshot(const FBtDebugSnapshot& Snapshot)
{
	auto Found = IndexOf.find(Snapshot.Instance);
	if (Found == IndexOf.end())
	{
		Found = IndexOf.emplace(Snapshot.Instance, Instances.size()).first;
		FJson& Added = Instances.emplace_back().Data;
		Added = FJson::object();
		Added["Instance"] = Text(Snapshot.Instance.ToString());
		Added["Nodes"] = FJson::array();
		Added["Snapshots"] = FJson::array();
	}
	FInstance& Instance = Instances[Found->second];
	// Names follow the latest packet, as in the list; the description of the nodes is that
	// of the first snapshot that carries them (a reduced packet carries none).
	Instance.Data["OwnerName"] = Text(Snapshot.OwnerName);
	Instance.Data["WorldName"] = Text(Snapshot.WorldName);
	Instance.Data["ComponentName"] = Text(Snapshot.ComponentName);
	Instance.Data["DefinitionVersion"] = Text(Snapshot.DefinitionVersion.ToString());
	FJson& Description = Instance.Data["Nodes"];
	for (int32 Index = int32(Description.size()); Index < Snapshot.Nodes.Num(); ++Index)
	{
		Description.push_back(NodeDescription(Snapshot.Nodes[Index], EForm::Page));
	}
	FJson Captured = SnapshotHeader(Snapshot);
	Captured["Nodes"] = List(Snapshot.Nodes, [](const FBtDebugNode& Node) { return NodeState(Node, EForm::Page); });
	Captured["Events"] = TraceEvents(Snapshot.Events, EForm::Page);
	FJson& Snapshots = Instance.Data["Snapshots"];
	Snapshots.push_back(Snapshots.empty() ? Captured : Delta(Instance.Last, Captured));
	Instance.Last = std::move(Captured);
}

InspectJson::FJson InspectJson::FPageData::Finish(const std::string& Source, const std::string& Note, const std::string& Problems,
												  size_t TraceInstances)
{
	FJson Data = FJson::object();
	Data["Source"] = Source;
	Data["Note"] = Note;
	Data["Problems"] = Problems;
	Data["TraceInstances"] = TraceInstances;
	Data["Instances"] = FJson::array();
	for (FInstance& Instance : Instances)
	{
		Data["Instances"].push_back(std::move(Instance.Data));
	}
	Instances.clear();
	IndexOf.clear();
	return Data;
}

namespace
{
	/** The delta of two lists: see InspectJson::Delta. */
	FJson ListDelta(const FJson& Before, const FJson& After)
	{
		const size_t Old = Before.size();
		const size_t New = After.size();
		// A window: after dropping the first Drop items, what is left of Before starts After.
		size_t Drop = 0;
		for (; Drop < Old; ++Drop)
		{
			const size_t Kept = Old - Drop;
			if (Kept <= New && std::equal(Before.begin() + std::ptrdiff_t(Drop), Before.end(), After.begin()))
			{
				break;
			}
		}
		FJson Out = FJson::object();
		size_t Appended = 0;
		if (Drop < Old)
		{
			if (Drop > 0)
			{
				Out["D"] = Drop;
			}
			Appended = Old - Drop;
		}
		else
		{
			// Item by item: the changed slots, then a cut or the new items.
			const size_t Common = std::min(Old, New);
			FJson Changed = FJson::array();
			for (size_t Index = 0; Index < Common; ++Index)
			{
				if (Before[Index] != After[Index])
				{
					Changed.push_back(FJson::array({Index, InspectJson::Delta(Before[Index], After[Index])}));
				}
			}
			if (!Changed.empty())
			{
				Out["S"] = std::move(Changed);
			}
			if (New < Old)
			{
				Out["L"] = New;
			}
			Appended = Common;
		}
		if (Appended < New)
		{
			FJson Added = FJson::array();
			for (size_t Index = Appended; Index < New; ++Index)
			{
				Added.push_back(Index == 0 ? After[Index] : InspectJson::Delta(After[Index - 1], After[Index]));
			}
			Out["A"] = std::move(Added);
		}
		return Out;
	}
}

InspectJson::FJson InspectJson::Delta(const FJson& Before, const FJson& After)
{
	if (Before.is_array() && After.is_array())
	{
		return ListDelta(Before, After);
	}
	if (!Before.is_object() || !After.is_object())
	{
		return After;
	}
	FJson Out = FJson::object();
	for (const auto& [Key, Value] : After.items())
	{
		const auto Old = Before.find(Key);
		if (Old == Before.end())
		{
			Out[Key] = Value;
		}
		else if (*Old != Value)
		{
			Out[Key] = Delta(*Old, Value);
		}
	}
	return Out;
}

std::string InspectJson::Dump(const FJson& Value)
{
	return EscapeDumped(Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
}

std::string InspectJson::DumpForScript(const FJson& Value)
{
	return EscapeDumped(Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
}
