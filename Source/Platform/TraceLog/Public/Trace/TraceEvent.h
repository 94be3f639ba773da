#pragma once

// Trace events: a fixed list of typed fields and at most one byte-array attachment.

#include "CoreMinimal.h"

#include <array>
#include <initializer_list>
#include <span>

class FTraceChannel;

/** Field types; the numbers are part of the trace file format. */
enum class ETraceFieldType : uint8
{
	UInt32 = 1,
	Int32 = 2,
	UInt64 = 3,
	Int64 = 4,
	String = 5,
};

struct FTraceFieldDefinition
{
	FString Name;
	ETraceFieldType Type = ETraceFieldType::UInt64;
};

/**
 * The shape of one kind of event, usually a static object next to the code that sends it:
 *
 *   static const FTraceEventDefinition PacketEvent(TEXT("MyLogger"), TEXT("Packet"),
 *       {{TEXT("Cycle"), ETraceFieldType::UInt64}, {TEXT("Size"), ETraceFieldType::UInt32}},
 *       TEXT("Data"));
 */
class FTraceEventDefinition
{
public:
	static constexpr int32 MaxFields = 16;

	/** AttachmentName is null for events without an attachment. At most MaxFields fields. */
	FTraceEventDefinition(const TCHAR* InLoggerName, const TCHAR* InEventName, std::initializer_list<FTraceFieldDefinition> InFields,
	                      const TCHAR* InAttachmentName = nullptr);

	const FString& GetLoggerName() const { return LoggerName; }
	const FString& GetEventName() const { return EventName; }
	const TArray<FTraceFieldDefinition>& GetFields() const { return Fields; }
	/** Index of the field of that name, or INDEX_NONE. */
	int32 FindField(const TCHAR* Name) const;
	bool HasAttachment() const { return bHasAttachment; }
	const FString& GetAttachmentName() const { return AttachmentName; }

private:
	FString LoggerName;
	FString EventName;
	TArray<FTraceFieldDefinition> Fields;
	FString AttachmentName;
	bool bHasAttachment = false;
};

/** One field value; the accessors return 0 (or empty text) for a value of another type. */
class FTraceFieldValue
{
public:
	FTraceFieldValue() = default;
	explicit FTraceFieldValue(uint32 Value) : Type(ETraceFieldType::UInt32), Bits(Value) {}
	explicit FTraceFieldValue(int32 Value) : Type(ETraceFieldType::Int32), Bits(uint64(int64(Value))) {}
	explicit FTraceFieldValue(uint64 Value) : Type(ETraceFieldType::UInt64), Bits(Value) {}
	explicit FTraceFieldValue(int64 Value) : Type(ETraceFieldType::Int64), Bits(uint64(Value)) {}
	explicit FTraceFieldValue(FString Value) : Type(ETraceFieldType::String), Text(std::move(Value)) {}

	ETraceFieldType GetType() const { return Type; }
	uint32 AsUInt32() const { return Type == ETraceFieldType::UInt32 ? uint32(Bits) : 0; }
	int32 AsInt32() const { return Type == ETraceFieldType::Int32 ? int32(int64(Bits)) : 0; }
	uint64 AsUInt64() const { return Type == ETraceFieldType::UInt64 ? Bits : 0; }
	int64 AsInt64() const { return Type == ETraceFieldType::Int64 ? int64(Bits) : 0; }
	const FString& AsString() const { return Text; }

	friend bool operator==(const FTraceFieldValue& A, const FTraceFieldValue& B)
	{
		return A.Type == B.Type && A.Bits == B.Bits && A.Text == B.Text;
	}

private:
	ETraceFieldType Type = ETraceFieldType::UInt64;
	uint64 Bits = 0;
	FString Text;
};

/**
 * Builds and sends one event: every field in definition order, each with a value of its type,
 * then optionally the attachment.
 *
 *   FTraceEventWriter(PacketEvent).Field(Cycle).Field(Size).Attachment(Bytes, Size).Send(Channel);
 *
 * Strings are copied; the attachment bytes are not, so they must stay valid until Send. A value
 * of the wrong type, a field too many, or an attachment the definition lacks spoils the event:
 * it is reported once and Send refuses it. Nothing is allocated for numeric fields.
 */
class FTraceEventWriter
{
public:
	explicit FTraceEventWriter(const FTraceEventDefinition& InDefinition) : Definition(InDefinition) {}

	FTraceEventWriter& Field(uint32 Value) { return Append(FTraceFieldValue(Value)); }
	FTraceEventWriter& Field(int32 Value) { return Append(FTraceFieldValue(Value)); }
	FTraceEventWriter& Field(uint64 Value) { return Append(FTraceFieldValue(Value)); }
	FTraceEventWriter& Field(int64 Value) { return Append(FTraceFieldValue(Value)); }
	FTraceEventWriter& Field(const FString& Value) { return Append(FTraceFieldValue(Value)); }
	FTraceEventWriter& Field(const TCHAR* Value) { return Append(FTraceFieldValue(FString(Value))); }

	FTraceEventWriter& Attachment(const uint8* Data, int32 Num);

	/**
	 * Hands the event to every installed sink when Channel is enabled and the event is complete
	 * and well-formed. Returns whether it was sent.
	 */
	bool Send(const FTraceChannel& Channel) const;

private:
	FTraceEventWriter& Append(FTraceFieldValue&& Value);
	void Spoil();

	const FTraceEventDefinition& Definition;
	std::array<FTraceFieldValue, FTraceEventDefinition::MaxFields> Values;
	int32 NumValues = 0;
	const uint8* AttachmentData = nullptr;
	int32 AttachmentSize = 0;
	bool bSpoiled = false;
};

/** What a sink receives: views that are valid only during the call. */
struct FTraceEventView
{
	const FTraceChannel& Channel;
	const FTraceEventDefinition& Definition;
	/** One value per field of the definition, in order. */
	std::span<const FTraceFieldValue> Fields;
	std::span<const uint8> Attachment;
};
