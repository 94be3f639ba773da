// Snapshot members to JSON in declaration order: the export written directly, the page built with nlohmann::json.

#include "InspectJson.h"

#include "InspectDisplay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace
{
	using InspectDisplay::Name;
	using InspectJson::FJson;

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
		Out["bTimer"] = Value.IsTimer();
		return Out;
	}

	FJson TraceEvent(const FBtTraceEvent& Event)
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
		Out["ShownReason"] = NameOrEmpty(InspectDisplay::ShownReason(Event));
		return Out;
	}

	FJson TraceEvents(const TArray<FBtTraceEvent>& Events)
	{
		return List(Events, [](const FBtTraceEvent& Event) { return TraceEvent(Event); });
	}

	/** The members of a node that describe its occurrence and never change from tick to tick. */
	FJson NodeDescription(const FBtDebugNode& Node)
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
		Out["ShortClass"] = InspectDisplay::ShortClassName(Node.ClassPath);
		return Out;
	}

	/** The members of a node captured at each tick: phase, result, lists and the rest. */
	FJson NodeState(const FBtDebugNode& Node)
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
		Out["Values"] = List(Node.Values, [](const FBtDebugValue& Value) { return DebugValue(Value); });
		Out["Decisions"] = TraceEvents(Node.Decisions);
		Out["Observations"] = TraceEvents(Node.Observations);
		Out["ShownResult"] = NameOrEmpty(InspectDisplay::ShownResult(Node));
		Out["ShownExit"] = NameOrEmpty(InspectDisplay::ShownExit(Node));
		const std::optional<FString> Resource = InspectDisplay::HeldResource(Node);
		Out["ShownResource"] = Resource ? Text(*Resource) : std::string();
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

namespace
{
	/**
	 * Writes the export's JSON text member by member, without building a document first: an
	 * export writes every snapshot of a trace, and the document's many small allocations were
	 * most of its time. Texts that need no escape are written as they are; the others go through
	 * nlohmann/json and the escapes of Dump.
	 */
	class FExportWriter
	{
	public:
		explicit FExportWriter(std::string& InOut) : Out(InOut) {}

		FExportWriter& Key(std::string_view Name)
		{
			Out += bFirst ? "\"" : ",\"";
			Out += Name;
			Out += "\":";
			bFirst = false;
			return *this;
		}
		void Open(char Bracket)
		{
			Out += Bracket;
			bFirst = true;
		}
		void Close(char Bracket)
		{
			Out += Bracket;
			bFirst = false;
		}
		/** Before an item of a list. */
		void Item()
		{
			if (!bFirst)
			{
				Out += ',';
			}
			bFirst = false;
		}
		void Text(const std::string& Utf8)
		{
			const bool bPlain = std::all_of(Utf8.begin(), Utf8.end(), [](char Character) {
				return Character >= 0x20 && Character < 0x7f && Character != '"' && Character != '\\';
			});
			if (bPlain)
			{
				Out += '"';
				Out += Utf8;
				Out += '"';
			}
			else
			{
				Out += InspectJson::Dump(FJson(Utf8));
			}
		}
		void Text(const FString& Value) { Text(Value.ToUTF8()); }
		template <typename TEnum>
		void Enum(TEnum Value)
		{
			Text(Name(Value));
		}
		void Whole(int64 Value) { Append(std::to_chars(Buffer, Buffer + sizeof(Buffer), Value)); }
		void Unsigned(uint64 Value) { Append(std::to_chars(Buffer, Buffer + sizeof(Buffer), Value)); }
		void Bool(bool bValue) { Out += bValue ? "true" : "false"; }
		/**
		 * A double in the shortest digits that read back the same, laid out as nlohmann/json lays
		 * them out: plain from 1e-4 to below 1e15 (whole numbers with ".0"), else with an exponent
		 * of two digits at least; null when not finite.
		 */
		void Real(double Value)
		{
			if (!std::isfinite(Value))
			{
				Out += "null";
				return;
			}
			if (Value == 0.0)
			{
				Out += std::signbit(Value) ? "-0.0" : "0.0";
				return;
			}
			// "-d.ddde-XX": the digits and where the point goes.
			const char* const End = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::scientific).ptr;
			const char* Cursor = Buffer;
			if (*Cursor == '-')
			{
				Out += '-';
				++Cursor;
			}
			const char* const Exponent = std::find(Cursor, End, 'e');
			std::string Digits(Cursor, Exponent);
			Digits.erase(std::remove(Digits.begin(), Digits.end(), '.'), Digits.end());
			int Point = 0;
			std::from_chars(Exponent + (Exponent[1] == '+' ? 2 : 1), End, Point);
			Point += 1;
			const int Count = int(Digits.size());
			if (Count <= Point && Point <= 15)
			{
				Out += Digits;
				Out.append(size_t(Point - Count), '0');
				Out += ".0";
			}
			else if (0 < Point && Point <= 15)
			{
				Out.append(Digits, 0, size_t(Point)).append(".").append(Digits, size_t(Point));
			}
			else if (-4 < Point && Point <= 0)
			{
				Out.append("0.").append(size_t(-Point), '0').append(Digits);
			}
			else
			{
				Out += Digits[0];
				if (Count > 1)
				{
					Out.append(".").append(Digits, 1);
				}
				const int Power = Point - 1;
				Out += Power < 0 ? "e-" : "e+";
				Out += (std::abs(Power) < 10 ? "0" : "") + std::to_string(std::abs(Power));
			}
		}

	private:
		void Append(const std::to_chars_result& Written) { Out.append(Buffer, size_t(Written.ptr - Buffer)); }

		std::string& Out;
		bool bFirst = true;
		char Buffer[64];
	};

	void WriteEvent(FExportWriter& Writer, const FBtTraceEvent& Event)
	{
		Writer.Open('{');
		Writer.Key("Token").Open('{');
		Writer.Key("Instance").Text(Event.Token.Instance.ToString());
		Writer.Key("Occurrence").Whole(Event.Token.Occurrence);
		Writer.Key("Activation").Whole(Event.Token.Activation);
		Writer.Close('}');
		Writer.Key("TickNumber").Whole(Event.TickNumber);
		Writer.Key("GameTime").Real(Event.GameTime);
		Writer.Key("Kind").Enum(Event.Kind);
		Writer.Key("Result").Enum(Event.Result);
		Writer.Key("Reason").Enum(Event.Reason);
		Writer.Key("Detail").Text(Event.Detail);
		Writer.Close('}');
	}

	template <typename TItem, typename TWrite>
	void WriteList(FExportWriter& Writer, const TArray<TItem>& Items, TWrite Write)
	{
		Writer.Open('[');
		for (const TItem& Item : Items)
		{
			Writer.Item();
			Write(Writer, Item);
		}
		Writer.Close(']');
	}

	void WriteValue(FExportWriter& Writer, const FBtDebugValue& Value)
	{
		Writer.Open('{');
		Writer.Key("Name").Text(Value.Name);
		Writer.Key("Value").Text(Value.Value);
		Writer.Key("Deadline").Real(Value.Deadline);
		Writer.Key("Duration").Real(Value.Duration);
		Writer.Key("SampleTick").Whole(Value.SampleTick);
		Writer.Key("Activation").Whole(Value.Activation);
		Writer.Key("SampleTime").Real(Value.SampleTime);
		Writer.Close('}');
	}

	void WriteNode(FExportWriter& Writer, const FBtDebugNode& Node)
	{
		Writer.Open('{');
		Writer.Key("Index").Whole(Node.Index);
		Writer.Key("Parent").Whole(Node.Parent);
		Writer.Key("Scope").Whole(Node.Scope);
		Writer.Key("Label").Text(Node.Label);
		Writer.Key("Path").Text(Node.Path);
		Writer.Key("ClassPath").Text(Node.ClassPath);
		Writer.Key("SourceFile").Text(Node.SourceFile);
		Writer.Key("SourceLine").Whole(Node.SourceLine);
		Writer.Key("ProtectionReason").Text(Node.ProtectionReason);
		Writer.Key("Bindings").Text(Node.Bindings);
		Writer.Key("Phase").Enum(Node.Phase);
		Writer.Key("Result").Enum(Node.Result);
		Writer.Key("ExitReason").Enum(Node.ExitReason);
		Writer.Key("Activation").Whole(Node.Activation);
		Writer.Key("bProtected").Bool(Node.bProtected);
		Writer.Key("bAwaitingAcknowledgement").Bool(Node.bAwaitingAcknowledgement);
		Writer.Key("CancellationAge").Real(Node.CancellationAge);
		Writer.Key("WorkMilliseconds").Real(Node.WorkMilliseconds);
		Writer.Key("Resource").Text(Node.Resource);
		WriteList(Writer.Key("Values"), Node.Values, WriteValue);
		WriteList(Writer.Key("Decisions"), Node.Decisions, WriteEvent);
		WriteList(Writer.Key("Observations"), Node.Observations, WriteEvent);
		Writer.Close('}');
	}
}

void InspectJson::AppendSnapshot(std::string& Out, const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info)
{
	// The members in the order of SnapshotHeader, which the page's form shares.
	FExportWriter Writer(Out);
	Writer.Open('{');
	Writer.Key("SchemaVersion").Whole(Snapshot.SchemaVersion);
	Writer.Key("Instance").Text(Snapshot.Instance.ToString());
	Writer.Key("DefinitionVersion").Text(Snapshot.DefinitionVersion.ToString());
	Writer.Key("Revision").Whole(Snapshot.Revision);
	Writer.Key("TickNumber").Whole(Snapshot.TickNumber);
	Writer.Key("GameTime").Real(Snapshot.GameTime);
	Writer.Key("TickMilliseconds").Real(Snapshot.TickMilliseconds);
	Writer.Key("SnapshotMilliseconds").Real(Snapshot.SnapshotMilliseconds);
	Writer.Key("State").Enum(Snapshot.State);
	Writer.Key("OwnerName").Text(Snapshot.OwnerName);
	Writer.Key("WorldName").Text(Snapshot.WorldName);
	Writer.Key("ComponentName").Text(Snapshot.ComponentName);
	Writer.Key("Error").Text(Snapshot.Error);
	Writer.Key("TotalNodes").Whole(Snapshot.TotalNodes);
	Writer.Key("DroppedNodes").Whole(Snapshot.DroppedNodes);
	Writer.Key("DroppedEvents").Whole(Snapshot.DroppedEvents);
	Writer.Key("DroppedValues").Whole(Snapshot.DroppedValues);
	Writer.Key("bCapturedValues").Bool(Snapshot.bCapturedValues);
	WriteList(Writer.Key("Nodes"), Snapshot.Nodes, WriteNode);
	WriteList(Writer.Key("Events"), Snapshot.Events, WriteEvent);
	Writer.Key("Packet").Open('{');
	Writer.Key("Number").Unsigned(Info.Packet);
	Writer.Key("Cycle").Unsigned(Info.Cycle);
	Writer.Key("OwnerId").Unsigned(Info.OwnerId);
	Writer.Key("ComponentId").Unsigned(Info.ComponentId);
	Writer.Key("Bytes").Unsigned(Info.Total);
	Writer.Close('}');
	Writer.Close('}');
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
		Description.push_back(NodeDescription(Snapshot.Nodes[Index]));
	}
	FJson Captured = SnapshotHeader(Snapshot);
	Captured["Nodes"] = List(Snapshot.Nodes, [](const FBtDebugNode& Node) { return NodeState(Node); });
	Captured["Events"] = TraceEvents(Snapshot.Events);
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
