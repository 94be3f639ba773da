// Snapshot members to JSON with nlohmann::json, in declaration order.

#include "InspectJson.h"

#include <cmath>

namespace
{
	using InspectJson::FJson;

	// Turns snapshots into JSON trees and the trees into text. Small helpers convert strings,
	// enums, doubles and arrays, and the functions for events, nodes and headers build objects
	// from them. Snapshot joins those pieces with the packet's own data into one object. Dump then
	// writes a tree as plain JSON, and DumpForScript escapes that text further for use inside a
	// script.
	std::string Text(const FString& Value)
	{
		return Value.ToUTF8();
	}

	// Enums are written by name, so a reader of the JSON needs no table of their numeric values.
	template <typename TEnum>
	std::string Name(TEnum Value)
	{
		return UEnum::GetValueName(Value).ToUTF8();
	}

	// JSON has no notation for NaN or infinity. They become null in the tree itself, so code that
	// inspects the tree sees the same value as the written text.
	FJson Number(double Value)
	{
		return std::isfinite(Value) ? FJson(Value) : FJson(nullptr);
	}

	FJson DebugValue(const FBtDebugValue& Value)
	{
		FJson Out = FJson::object();
		Out["Name"] = Text(Value.Name);
		Out["Value"] = Text(Value.Value);
		Out["Deadline"] = Number(Value.Deadline);
		Out["Duration"] = Number(Value.Duration);
		Out["SampleTick"] = Value.SampleTick;
		Out["Activation"] = Value.Activation;
		Out["SampleTime"] = Number(Value.SampleTime);
		return Out;
	}

	template <typename TItem, typename TConvert>
	FJson List(const TArray<TItem>& Items, TConvert Convert)
	{
		// Starting from an explicit array makes an empty list come out as []; a default value
		// would stay null.
		FJson Out = FJson::array();
		for (const TItem& Item : Items)
		{
			Out.push_back(Convert(Item));
		}
		return Out;
	}
}

// Node decisions, node observations and the snapshot's own events all use this one shape.
FJson InspectJson::TraceEvent(const FBtTraceEvent& Event)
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
	return Out;
}

// Together with NodeState this covers a node in two halves that share no key. Snapshot relies on
// that when it merges them: a key added to both would lose the value written here.
FJson InspectJson::NodeDescription(const FBtDebugNode& Node)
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
	return Out;
}

// ProtectionReason is written by NodeDescription, although bProtected is here.
FJson InspectJson::NodeState(const FBtDebugNode& Node)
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
	Out["Values"] = List(Node.Values, DebugValue);
	Out["Decisions"] = List(Node.Decisions, TraceEvent);
	Out["Observations"] = List(Node.Observations, TraceEvent);
	return Out;
}

// Leaves out the nodes and events, which Snapshot adds, so a caller can have the header without
// the bulk of the data.
FJson InspectJson::SnapshotHeader(const FBtDebugSnapshot& Snapshot)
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

FJson InspectJson::Snapshot(const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info)
{
	FJson Out = SnapshotHeader(Snapshot);
	FJson Nodes = FJson::array();
	for (const FBtDebugNode& Node : Snapshot.Nodes)
	{
		FJson Merged = NodeDescription(Node);
		// State has to be a named variable: items() refers to the object it is called on, and a
		// temporary could be gone before the loop body runs. Its values are moved out, so it is
		// not used afterwards.
		FJson State = NodeState(Node);
		for (auto& [Key, Value] : State.items())
		{
			Merged[Key] = std::move(Value);
		}
		Nodes.push_back(std::move(Merged));
	}
	Out["Nodes"] = std::move(Nodes);
	Out["Events"] = List(Snapshot.Events, TraceEvent);
	// These values describe how the packet arrived and not what it says, so they sit under a key
	// of their own. For raw packets Number is the position from 1 and both ids are 0.
	FJson Packet = FJson::object();
	Packet["Number"] = Info.Packet;
	Packet["Cycle"] = Info.Cycle;
	Packet["OwnerId"] = Info.OwnerId;
	Packet["ComponentId"] = Info.ComponentId;
	Packet["Bytes"] = Info.Total;
	Out["Packet"] = std::move(Packet);
	return Out;
}

std::string InspectJson::Dump(const FJson& Value)
{
	// An indent of -1 puts everything on one line, and false leaves non-ASCII text as UTF-8. With
	// the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
	return Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string InspectJson::DumpForScript(const FJson& Value)
{
	// These characters occur in JSON text only inside strings, where the escapes mean the same.
	const std::string Plain = Dump(Value);
	std::string Out;
	// Leaves a sixteenth spare for escapes, 1600 bytes reserving 1700. This is only an estimate,
	// and the string still grows if more is needed.
	Out.reserve(Plain.size() + Plain.size() / 16);
	for (size_t Index = 0; Index < Plain.size(); ++Index)
	{
		const char Character = Plain[Index];
		if (Character == '<')
		{
			Out += "\\u003c";
		}
		else if (Character == '>')
		{
			Out += "\\u003e";
		}
		else if (Character == '&')
		{
			Out += "\\u0026";
		}
		else if (Character == '\xe2' && Index + 2 < Plain.size() && Plain[Index + 1] == '\x80' && (Plain[Index + 2] == '\xa8' || Plain[Index + 2] == '\xa9'))
		{
			// U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8, and older JavaScript treats
			// them as line ends inside string literals. They arrive here as raw bytes because Dump
			// does not escape non-ASCII text. Other characters that start with E2 are copied
			// unchanged.
			Out += Plain[Index + 2] == '\xa8' ? "\\u2028" : "\\u2029";
			// Skips the two remaining bytes of the character; the loop's own increment passes the
			// first.
			Index += 2;
		}
		else
		{
			Out += Character;
		}
	}
	return Out;
}
