// Snapshot members to JSON in declaration order: the export's text, its document, and the page's data made from it.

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

	template <typename TEnum>
	std::string NameOrEmpty(const std::optional<TEnum>& Value)
	{
		return Value ? Name(*Value) : std::string();
	}

	/** The members of a node that describe its occurrence and never change from tick to tick. */
	constexpr const char* DescriptionMembers[] = {"Index", "Parent", "Scope", "Label", "Path", "ClassPath", "SourceFile", "SourceLine",
												   "ProtectionReason", "Bindings"};

	/** Adds to each record of the list what the inspector shows of it. */
	void AddShownReasons(FJson& Records, const TArray<FBtTraceEvent>& Events)
	{
		for (int32 Index = 0; Index < Events.Num(); ++Index)
		{
			Records[size_t(Index)]["ShownReason"] = NameOrEmpty(InspectDisplay::ShownReason(Events[Index]));
		}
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
				if (std::abs(Power) < 10)
				{
					Out += '0';
				}
				Out += std::to_string(std::abs(Power));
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

InspectJson::FJson InspectJson::Snapshot(const FBtDebugSnapshot& Snapshot, const FBtSnapshotPacketInfo& Info)
{
	std::string Text;
	AppendSnapshot(Text, Snapshot, Info);
	return FJson::parse(Text);
}

void InspectJson::FPageData::AddSnapshot(const FBtDebugSnapshot& Snapshot)
{
	auto Found = IndexOf.find(Snapshot.Instance);
	if (Found == IndexOf.end())
	{
		Found = IndexOf.emplace(Snapshot.Instance, Instances.size()).first;
		FJson& Added = Instances.emplace_back().Data;
		Added = FJson::object();
		Added["Instance"] = Snapshot.Instance.ToString().ToUTF8();
		Added["Nodes"] = FJson::array();
		Added["Snapshots"] = FJson::array();
	}
	FInstance& Instance = Instances[Found->second];
	// Names follow the latest packet, as in the list; the description of the nodes is that
	// of the first snapshot that carries them (a reduced packet carries none).
	Instance.Data["OwnerName"] = Snapshot.OwnerName.ToUTF8();
	Instance.Data["WorldName"] = Snapshot.WorldName.ToUTF8();
	Instance.Data["ComponentName"] = Snapshot.ComponentName.ToUTF8();
	Instance.Data["DefinitionVersion"] = Snapshot.DefinitionVersion.ToString().ToUTF8();
	// The page form: the export's members without the packet info, the description of the nodes
	// apart, and what the inspector shows of them.
	FJson Captured = InspectJson::Snapshot(Snapshot, FBtSnapshotPacketInfo());
	Captured.erase("Packet");
	FJson& Description = Instance.Data["Nodes"];
	for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
	{
		const FBtDebugNode& Node = Snapshot.Nodes[Index];
		FJson& State = Captured["Nodes"][size_t(Index)];
		FJson Static = FJson::object();
		for (const char* Member : DescriptionMembers)
		{
			Static[Member] = std::move(State[Member]);
			State.erase(Member);
		}
		if (Index >= int32(Description.size()))
		{
			Static["ShortClass"] = InspectDisplay::ShortClassName(Node.ClassPath);
			Description.push_back(std::move(Static));
		}
		for (int32 Value = 0; Value < Node.Values.Num(); ++Value)
		{
			State["Values"][size_t(Value)]["bTimer"] = Node.Values[Value].IsTimer();
		}
		AddShownReasons(State["Decisions"], Node.Decisions);
		AddShownReasons(State["Observations"], Node.Observations);
		State["ShownResult"] = NameOrEmpty(InspectDisplay::ShownResult(Node));
		State["ShownExit"] = NameOrEmpty(InspectDisplay::ShownExit(Node));
		const std::optional<FString> Resource = InspectDisplay::HeldResource(Node);
		State["ShownResource"] = Resource ? Resource->ToUTF8() : std::string();
	}
	AddShownReasons(Captured["Events"], Snapshot.Events);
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
