#pragma once

// Capture recordings: every snapshot and packet field as text lines, written as the changes from
// the same instance's previous snapshot, so that runs of two builds compare field by field.
//
// Uses only the module's public headers, so the same source records at any commit of the
// runtime. The wall-clock figures (TickMilliseconds, SnapshotMilliseconds, WorkMilliseconds and a
// packet's Cycle) are never written: they differ from run to run.

#include "CoreMinimal.h"
#include "Debug/BtDebugSnapshot.h"
#include "Debug/BtSnapshotReader.h"
#include "Trace/FileTraceReader.h"
#include "Trace/TraceSink.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BtCaptureRecording
{
	/** Field path and value, in the order a snapshot lists them. */
	using FFields = std::vector<std::pair<std::string, std::string>>;

	/** A recording's lines start a snapshot with this mark: "@ key place". */
	constexpr const char* SnapshotMark = "@ ";
	/** A field line is "path=value"; a field the previous snapshot had and this one lacks is "path-". */
	constexpr char ValueMark = '=';
	constexpr char RemovedMark = '-';

	/** Text with backslash, line breaks and control bytes escaped, so that every value is one line. */
	inline std::string Escape(const std::string& Text)
	{
		std::string Escaped;
		Escaped.reserve(Text.size());
		for (const char Character : Text)
		{
			const unsigned char Byte = static_cast<unsigned char>(Character);
			if (Character == '\\')
			{
				Escaped += "\\\\";
			}
			else if (Character == '\n')
			{
				Escaped += "\\n";
			}
			else if (Byte < 0x20 || Byte == 0x7f)
			{
				char Code[8];
				std::snprintf(Code, sizeof(Code), "\\x%02x", Byte);
				Escaped += Code;
			}
			else
			{
				Escaped += Character;
			}
		}
		return Escaped;
	}

	/** Object names that differ between processes (numbered per class as objects are made), and the stable words that replace them. */
	using FNameSubstitutions = std::vector<std::pair<FString, std::string>>;

	/** Whether Text holds a whole name at At: one that does not go on in the same name ("Provider_1" is not in "Provider_12"). */
	inline bool IsWholeName(const std::string& Text, size_t At, size_t Length)
	{
		const size_t End = At + Length;
		return End == Text.size() || !(std::isalnum(static_cast<unsigned char>(Text[End])) || Text[End] == '_');
	}

	inline std::string Text(const FString& Value, const FNameSubstitutions& Substitutions)
	{
		std::string Utf8 = Value.ToUTF8();
		for (const auto& [Name, Replacement] : Substitutions)
		{
			const std::string Needle = Name.ToUTF8();
			size_t At = Needle.empty() ? std::string::npos : Utf8.find(Needle);
			while (At != std::string::npos)
			{
				if (IsWholeName(Utf8, At, Needle.size()))
				{
					Utf8.replace(At, Needle.size(), Replacement);
					At += Replacement.size();
				}
				else
				{
					At += Needle.size();
				}
				At = Utf8.find(Needle, At);
			}
		}
		return Escape(Utf8);
	}

	/** Doubles in full precision, so that equal texts mean equal values. */
	inline std::string Number(double Value)
	{
		char Buffer[40];
		std::snprintf(Buffer, sizeof(Buffer), "%.17g", Value);
		return Buffer;
	}

	inline std::string Number(int64 Value) { return std::to_string(Value); }
	inline std::string Number(uint64 Value) { return std::to_string(Value); }
	inline std::string Number(int32 Value) { return std::to_string(Value); }
	inline std::string Number(uint32 Value) { return std::to_string(Value); }

	inline std::string Guid(const FGuid& Value)
	{
		char Buffer[40];
		std::snprintf(Buffer, sizeof(Buffer), "%08x-%08x-%08x-%08x", Value.A, Value.B, Value.C, Value.D);
		return Buffer;
	}

	template <typename TEnum>
	std::string Enum(TEnum Value)
	{
		return std::to_string(int(Value));
	}

	/** Appends fields under one path prefix. */
	struct FFieldWriter
	{
		FFields& Fields;
		const FNameSubstitutions& Substitutions;

		void Add(const std::string& Path, std::string Value) { Fields.emplace_back(Path, std::move(Value)); }
		void AddText(const std::string& Path, const FString& Value) { Add(Path, Text(Value, Substitutions)); }

		void AddEvent(const std::string& Path, const FBtTraceEvent& Event)
		{
			Add(Path + ".Token.Instance", Guid(Event.Token.Instance));
			Add(Path + ".Token.Occurrence", Number(Event.Token.Occurrence));
			Add(Path + ".Token.Activation", Number(Event.Token.Activation));
			Add(Path + ".TickNumber", Number(Event.TickNumber));
			Add(Path + ".GameTime", Number(Event.GameTime));
			Add(Path + ".Kind", Enum(Event.Kind));
			Add(Path + ".Result", Enum(Event.Result));
			Add(Path + ".Reason", Enum(Event.Reason));
			AddText(Path + ".Detail", Event.Detail);
		}

		void AddEvents(const std::string& Path, const TArray<FBtTraceEvent>& Events)
		{
			Add(Path + ".Num", Number(Events.Num()));
			for (int32 Index = 0; Index < Events.Num(); ++Index)
			{
				AddEvent(Path + "[" + std::to_string(Index) + "]", Events[Index]);
			}
		}

		void AddValue(const std::string& Path, const FBtDebugValue& Value)
		{
			AddText(Path + ".Name", Value.Name);
			AddText(Path + ".Value", Value.Value);
			Add(Path + ".Deadline", Number(Value.Deadline));
			Add(Path + ".Duration", Number(Value.Duration));
			Add(Path + ".SampleTick", Number(Value.SampleTick));
			Add(Path + ".Activation", Number(Value.Activation));
			Add(Path + ".SampleTime", Number(Value.SampleTime));
		}

		void AddNode(const std::string& Path, const FBtDebugNode& Node)
		{
			Add(Path + ".Index", Number(Node.Index));
			Add(Path + ".Parent", Number(Node.Parent));
			Add(Path + ".Scope", Number(Node.Scope));
			AddText(Path + ".Label", Node.Label);
			AddText(Path + ".Path", Node.Path);
			AddText(Path + ".ClassPath", Node.ClassPath);
			AddText(Path + ".SourceFile", Node.SourceFile);
			Add(Path + ".SourceLine", Number(Node.SourceLine));
			AddText(Path + ".ProtectionReason", Node.ProtectionReason);
			AddText(Path + ".Bindings", Node.Bindings);
			Add(Path + ".Phase", Enum(Node.Phase));
			Add(Path + ".Result", Enum(Node.Result));
			Add(Path + ".ExitReason", Enum(Node.ExitReason));
			Add(Path + ".Activation", Number(Node.Activation));
			Add(Path + ".bProtected", Number(int32(Node.bProtected)));
			Add(Path + ".bAwaitingAcknowledgement", Number(int32(Node.bAwaitingAcknowledgement)));
			Add(Path + ".CancellationAge", Number(Node.CancellationAge));
			// WorkMilliseconds is wall-clock time.
			AddText(Path + ".Resource", Node.Resource);
			Add(Path + ".Values.Num", Number(Node.Values.Num()));
			for (int32 Index = 0; Index < Node.Values.Num(); ++Index)
			{
				AddValue(Path + ".Values[" + std::to_string(Index) + "]", Node.Values[Index]);
			}
			AddEvents(Path + ".Decisions", Node.Decisions);
			AddEvents(Path + ".Observations", Node.Observations);
		}

		void AddSnapshot(const FBtDebugSnapshot& Snapshot)
		{
			Add("SchemaVersion", Number(Snapshot.SchemaVersion));
			Add("Instance", Guid(Snapshot.Instance));
			Add("DefinitionVersion", Guid(Snapshot.DefinitionVersion));
			Add("Revision", Number(Snapshot.Revision));
			Add("TickNumber", Number(Snapshot.TickNumber));
			Add("GameTime", Number(Snapshot.GameTime));
			// TickMilliseconds and SnapshotMilliseconds are wall-clock times.
			Add("State", Enum(Snapshot.State));
			AddText("OwnerName", Snapshot.OwnerName);
			AddText("WorldName", Snapshot.WorldName);
			AddText("ComponentName", Snapshot.ComponentName);
			AddText("Error", Snapshot.Error);
			Add("TotalNodes", Number(Snapshot.TotalNodes));
			Add("DroppedNodes", Number(Snapshot.DroppedNodes));
			Add("DroppedEvents", Number(Snapshot.DroppedEvents));
			Add("DroppedValues", Number(Snapshot.DroppedValues));
			Add("bCapturedValues", Number(int32(Snapshot.bCapturedValues)));
			Add("Nodes.Num", Number(Snapshot.Nodes.Num()));
			for (int32 Index = 0; Index < Snapshot.Nodes.Num(); ++Index)
			{
				AddNode("Nodes[" + std::to_string(Index) + "]", Snapshot.Nodes[Index]);
			}
			AddEvents("Events", Snapshot.Events);
		}
	};

	/**
	 * Writes snapshots as their changes: the first snapshot of a key in full, every later one as
	 * the fields that differ from the key's previous snapshot.
	 */
	class FRecording
	{
	public:
		/** One snapshot (or any list of fields) of Key, headed "@ Key #n Place". */
		void Add(const std::string& Key, const std::string& Place, const FFields& Fields)
		{
			FKeyState& State = Keys[Key];
			Out += SnapshotMark + Key + " #" + std::to_string(State.Count++) + " " + Place + "\n";
			std::unordered_map<std::string, std::string> Current;
			Current.reserve(Fields.size());
			for (const auto& [Path, Value] : Fields)
			{
				const auto Previous = State.Values.find(Path);
				if (Previous == State.Values.end() || Previous->second != Value)
				{
					Out += Path + ValueMark + Value + "\n";
				}
				Current.emplace(Path, Value);
			}
			for (const std::string& Path : State.Order)
			{
				if (!Current.contains(Path))
				{
					Out += Path + RemovedMark + "\n";
				}
			}
			State.Values = std::move(Current);
			State.Order.clear();
			for (const auto& Field : Fields)
			{
				State.Order.push_back(Field.first);
			}
		}

		void AddSnapshot(const std::string& Key, const std::string& Place, const FBtDebugSnapshot& Snapshot, const FNameSubstitutions& Substitutions = {},
			const FFields& Extra = {})
		{
			FFields Fields = Extra;
			FFieldWriter{Fields, Substitutions}.AddSnapshot(Snapshot);
			Add(Key, Place, Fields);
		}

		const std::string& GetText() const { return Out; }

	private:
		struct FKeyState
		{
			/** Snapshots of this key so far. */
			int32 Count = 0;
			std::unordered_map<std::string, std::string> Values;
			/** Paths of the previous snapshot in its order, to list the removed ones in order. */
			std::vector<std::string> Order;
		};

		std::map<std::string, FKeyState> Keys;
		std::string Out;
	};

	/** The fields of one trace record other than Snapshot chunks, the cycle counter left out. */
	inline FFields RecordFields(const FTraceEventRecord& Record, const FNameSubstitutions& Substitutions)
	{
		FFields Fields;
		for (const FTraceEventRecord::FField& Field : Record.Fields)
		{
			const std::string Name = Field.Name.ToUTF8();
			if (Name == "Cycle")
			{
				continue;
			}
			const FTraceFieldValue& Value = Field.Value;
			switch (Value.GetType())
			{
				case ETraceFieldType::UInt32: Fields.emplace_back(Name, Number(Value.AsUInt32())); break;
				case ETraceFieldType::Int32: Fields.emplace_back(Name, Number(Value.AsInt32())); break;
				case ETraceFieldType::UInt64: Fields.emplace_back(Name, Number(Value.AsUInt64())); break;
				case ETraceFieldType::Int64: Fields.emplace_back(Name, Number(Value.AsInt64())); break;
				case ETraceFieldType::String: Fields.emplace_back(Name, Text(Value.AsString(), Substitutions)); break;
			}
		}
		Fields.emplace_back("Attachment", Number(int32(Record.Attachment.Num())));
		return Fields;
	}

	/**
	 * Records a stream of trace records: each Snapshot packet as its chunks' fields and its decoded
	 * snapshot, keyed by what KeyOf makes of the snapshot; every other record keyed by its logger
	 * and event. Object-trace ids are objects' serial numbers, which count every object the
	 * process made, and packet numbers count every packet since the process started: objects are
	 * therefore numbered by first appearance and packets from the stream's first, so that the
	 * same stream compares equal whatever ran before it.
	 */
	class FTraceRecorder
	{
	public:
		FTraceRecorder(FRecording& InRecording, std::function<std::string(const FBtDebugSnapshot&)> InKeyOf, FNameSubstitutions InSubstitutions = {})
			: Recording(InRecording), KeyOf(std::move(InKeyOf)), Substitutions(std::move(InSubstitutions)),
			  Reader([this](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) { OnPacket(Info, Snapshot); },
				  [this](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) {
					  Recording.Add("problems", "packet", {{"Packet", PacketNumber(Info.Packet)}, {"Problem", Enum(Problem)}});
				  })
		{
		}

		void AddRecord(const FTraceEventRecord& Record)
		{
			if (Record.LoggerName == TEXT("KXBehaviorTree") && Record.EventName == TEXT("Snapshot"))
			{
				const FTraceFieldValue* Packet = Record.FindField(TEXT("Packet"));
				const FTraceFieldValue* Offset = Record.FindField(TEXT("Offset"));
				FFields& Chunks = PendingChunks[Packet != nullptr ? Packet->AsUInt64() : 0];
				const std::string Path = "Chunks[" + std::to_string(Chunks.size() / 2) + "]";
				Chunks.emplace_back(Path + ".Offset", Number(Offset != nullptr ? Offset->AsUInt32() : 0u));
				Chunks.emplace_back(Path + ".Bytes", Number(int32(Record.Attachment.Num())));
				Reader.AddRecord(Record);
				return;
			}
			FFields Fields = RecordFields(Record, Substitutions);
			for (auto& [Name, Value] : Fields)
			{
				if (Name == "Id")
				{
					Value = ObjectNumber(std::stoull(Value));
				}
			}
			Recording.Add(Record.LoggerName.ToUTF8() + "." + Record.EventName.ToUTF8(), "record", Fields);
		}

		void Finish() { Reader.Finish(); }

		/** Records every record of a trace file; false when it cannot be read to its end. */
		bool AddTraceFile(const FString& Path, const std::function<bool(const FTraceEventRecord&)>& Keep)
		{
			FFileTraceReader File(Path);
			FTraceEventRecord Record;
			while (File.ReadNext(Record))
			{
				if (Keep(Record))
				{
					AddRecord(Record);
				}
			}
			Finish();
			return !File.HasError();
		}

	private:
		std::string ObjectNumber(uint64 Id)
		{
			if (Id == 0)
			{
				return "none";
			}
			const auto Found = Objects.try_emplace(Id, uint64(Objects.size() + 1)).first;
			return "object " + Number(Found->second);
		}

		std::string PacketNumber(uint64 Packet)
		{
			if (FirstPacket == 0)
			{
				FirstPacket = Packet;
			}
			return Number(int64(Packet - FirstPacket) + 1);
		}

		void OnPacket(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot)
		{
			FFields Fields = {
				{"Packet", PacketNumber(Info.Packet)},
				{"OwnerId", ObjectNumber(Info.OwnerId)},
				{"ComponentId", ObjectNumber(Info.ComponentId)},
				{"Total", Number(Info.Total)},
			};
			const auto Chunks = PendingChunks.find(Info.Packet);
			if (Chunks != PendingChunks.end())
			{
				Fields.insert(Fields.end(), Chunks->second.begin(), Chunks->second.end());
				PendingChunks.erase(Chunks);
			}
			Recording.AddSnapshot(KeyOf(Snapshot), "packet", Snapshot, Substitutions, Fields);
		}

		FRecording& Recording;
		std::function<std::string(const FBtDebugSnapshot&)> KeyOf;
		FNameSubstitutions Substitutions;
		FBtSnapshotReader Reader;
		/** Offsets and sizes of the chunks of the packets not yet decoded. */
		std::map<uint64, FFields> PendingChunks;
		/** Object-trace id -> its number by first appearance. */
		std::map<uint64, uint64> Objects;
		uint64 FirstPacket = 0;
	};
}
