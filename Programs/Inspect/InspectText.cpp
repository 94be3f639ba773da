// Outline and timeline text of snapshots, with optional terminal colour.

#include "InspectText.h"

#include "InspectDisplay.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
	constexpr const char* Reset = "\x1b[0m";

	std::string Paint(bool bColor, const char* Code, const std::string& Text)
	{
		return bColor ? std::string("\x1b[") + Code + "m" + Text + Reset : Text;
	}

	using InspectDisplay::Name;

	/** Writes Utf8 with control characters escaped; inside quotes, quotes and backslashes too. */
	std::string Escape(std::string_view Utf8, bool bInQuotes)
	{
		std::string Out;
		Out.reserve(Utf8.size() + 2);
		for (size_t Index = 0; Index < Utf8.size(); ++Index)
		{
			const unsigned char Character = static_cast<unsigned char>(Utf8[Index]);
			// C1 controls (U+0080 to U+009F) are the two bytes C2 80 to C2 9F in UTF-8.
			const bool bC1 = Character == 0xc2 && Index + 1 < Utf8.size() && (static_cast<unsigned char>(Utf8[Index + 1]) & 0xe0) == 0x80;
			char Escaped[8];
			if (bInQuotes && (Character == '"' || Character == '\\'))
			{
				Out += '\\';
				Out += char(Character);
			}
			else if (Character == '\n')
			{
				Out += "\\n";
			}
			else if (Character < 0x20 || Character == 0x7f)
			{
				std::snprintf(Escaped, sizeof(Escaped), "\\x%02x", Character);
				Out += Escaped;
			}
			else if (bC1)
			{
				std::snprintf(Escaped, sizeof(Escaped), "\\u%04x", static_cast<unsigned char>(Utf8[++Index]));
				Out += Escaped;
			}
			else
			{
				Out += char(Character);
			}
		}
		return Out;
	}

	bool IsDecision(EBtTraceKind Kind)
	{
		return Kind == EBtTraceKind::CanEnter || Kind == EBtTraceKind::CanContinue || Kind == EBtTraceKind::GuardEnter ||
			   Kind == EBtTraceKind::GuardContinue;
	}

	std::vector<int32> Depths(const TArray<FBtDebugNode>& Nodes)
	{
		// Decode guarantees Parent < Index, so every parent's depth is known before its children.
		std::vector<int32> Result(size_t(Nodes.Num()), 0);
		for (int32 Index = 0; Index < Nodes.Num(); ++Index)
		{
			const int32 Parent = Nodes[Index].Parent;
			Result[size_t(Index)] = Parent >= 0 && Parent < Index ? Result[size_t(Parent)] + 1 : 0;
		}
		return Result;
	}

	std::string NodeName(const FBtDebugSnapshot& Snapshot, int32 Occurrence)
	{
		if (Occurrence >= 0 && Occurrence < Snapshot.Nodes.Num())
		{
			return InspectText::Printable(Snapshot.Nodes[Occurrence].Path);
		}
		return Occurrence < 0 ? std::string("(instance)") : "#" + std::to_string(Occurrence);
	}

	/** "Exit Success Succeeded \"detail\"": the kind, its result, the reason where it matters, the detail. */
	std::string DescribeEvent(const FBtTraceEvent& Event, const FInspectStyle& Style)
	{
		std::string Text = Name(Event.Kind) + " " + Style.Result(Event.Result);
		if (const std::optional<EBtExitReason> Reason = InspectDisplay::ShownReason(Event))
		{
			Text += " " + Name(*Reason);
		}
		if (!Event.Detail.IsEmpty())
		{
			Text += " " + InspectText::Quoted(Event.Detail);
		}
		return Text;
	}

	std::string Padding(int32 Depth)
	{
		return std::string(size_t(Depth) * 2, ' ');
	}

	void AppendNode(std::string& Out, const FBtDebugSnapshot& Snapshot, const FBtDebugNode& Node, int32 Depth, const FInspectStyle& Style)
	{
		using namespace InspectText;
		const std::string Indent = Padding(Depth);
		const std::string Inner = Indent + "    ";
		Out += Indent + "[" + std::to_string(Node.Index) + "] " + Style.Bold(Printable(Node.Path)) + " " + Quoted(Node.Label) + "  " +
			   Printable(InspectDisplay::ShortClassName(Node.ClassPath)) + "  " + Style.Phase(Node.Phase) + "  result " + Style.Result(Node.Result);
		if (const std::optional<EBtExitReason> Exit = InspectDisplay::ShownExit(Node))
		{
			Out += "  exit " + Name(*Exit);
		}
		Out += "  activation " + std::to_string(Node.Activation);
		if (Node.bProtected)
		{
			Out += Node.ProtectionReason.IsEmpty() ? std::string("  protected") : "  protected " + Quoted(Node.ProtectionReason);
		}
		if (Node.bAwaitingAcknowledgement)
		{
			Out += "  awaiting acknowledgement";
		}
		if (Node.CancellationAge > 0.0)
		{
			Out += "  stopping for " + Seconds(Node.CancellationAge);
		}
		if (const std::optional<FString> Resource = InspectDisplay::HeldResource(Node))
		{
			Out += "  resource " + Quoted(*Resource);
		}
		Out += "\n";
		for (const FBtTraceEvent& Decision : Node.Decisions)
		{
			if (Decision.TickNumber == Snapshot.TickNumber)
			{
				Out += Inner + "decision " + DescribeEvent(Decision, Style) + "\n";
			}
		}
		for (const FBtTraceEvent& Observation : Node.Observations)
		{
			if (Observation.TickNumber == Snapshot.TickNumber)
			{
				Out += Inner + "observation " + DescribeEvent(Observation, Style) + "\n";
			}
		}
		for (const FBtDebugValue& Value : Node.Values)
		{
			Out += Inner + (Value.IsTimer() ? "timer " + Quoted(Value.Name) + " " + Seconds(Value.Duration) + " until " + Seconds(Value.Deadline)
								   : "value " + Quoted(Value.Name) + " = " + Quoted(Value.Value)) +
				   "  (tick " + std::to_string(Value.SampleTick) + ")\n";
		}
	}
}

std::string FInspectStyle::Phase(EBtPhase Value) const
{
	switch (Value)
	{
	case EBtPhase::Inactive:
		return Paint(bColor, "2", Name(Value));
	case EBtPhase::Running:
		return Paint(bColor, "36", Name(Value));
	case EBtPhase::Stopping:
		return Paint(bColor, "35", Name(Value));
	default:
		return Paint(bColor, "1", Name(Value));
	}
}

std::string FInspectStyle::Result(EBtResult Value) const
{
	switch (Value)
	{
	case EBtResult::Success:
		return Paint(bColor, "32", Name(Value));
	case EBtResult::Failure:
		return Paint(bColor, "31", Name(Value));
	default:
		return Paint(bColor, "33", Name(Value));
	}
}

std::string FInspectStyle::State(EBtInstanceState Value) const
{
	return Paint(bColor && Value == EBtInstanceState::Faulted, "1;31", Name(Value));
}

std::string FInspectStyle::Dim(const std::string& Text) const
{
	return Paint(bColor, "2", Text);
}

std::string FInspectStyle::Bold(const std::string& Text) const
{
	return Paint(bColor, "1", Text);
}

std::string InspectText::Seconds(double Value)
{
	if (!std::isfinite(Value))
	{
		return std::string(std::isnan(Value) ? "nan" : Value > 0 ? "inf" : "-inf") + " s";
	}
	char Text[64];
	std::snprintf(Text, sizeof(Text), "%.3f s", Value);
	return Text;
}

std::string InspectText::Printable(std::string_view Utf8)
{
	return Escape(Utf8, false);
}

std::string InspectText::Printable(const FString& Text)
{
	return Escape(Text.ToUTF8(), false);
}

std::string InspectText::Quoted(std::string_view Utf8)
{
	return "\"" + Escape(Utf8, true) + "\"";
}

std::string InspectText::Quoted(const FString& Text)
{
	return Quoted(std::string_view(Text.ToUTF8()));
}

std::string InspectText::Outline(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style, const std::optional<double>& WorldTime)
{
	std::string Out = "instance " + Snapshot.Instance.ToString().ToUTF8() + "  tick " + std::to_string(Snapshot.TickNumber) + "  instance time " +
					  Seconds(Snapshot.GameTime) + (WorldTime ? "  world time " + Seconds(*WorldTime) : std::string()) + "  revision " + std::to_string(Snapshot.Revision) + "  state " + Style.State(Snapshot.State) + "\n";
	Out += "owner      " + Quoted(Snapshot.OwnerName) + "\n";
	Out += "component  " + Quoted(Snapshot.ComponentName) + "\n";
	Out += "world      " + Quoted(Snapshot.WorldName) + "\n";
	Out += "definition " + Snapshot.DefinitionVersion.ToString().ToUTF8() + "\n";
	Out += "nodes " + std::to_string(Snapshot.Nodes.Num()) + " of " + std::to_string(Snapshot.TotalNodes) + "; dropped nodes " +
		   std::to_string(Snapshot.DroppedNodes) + ", events " + std::to_string(Snapshot.DroppedEvents) + ", values " +
		   std::to_string(Snapshot.DroppedValues) + "\n";
	if (!Snapshot.Error.IsEmpty())
	{
		Out += "error      " + Quoted(Snapshot.Error) + "\n";
	}
	const std::vector<int32> Depth = Depths(Snapshot.Nodes);
	for (const FBtDebugNode& Node : Snapshot.Nodes)
	{
		AppendNode(Out, Snapshot, Node, Depth[size_t(Node.Index)], Style);
	}
	// Records of occurrences beyond the node records (or of the instance itself) appear only here.
	std::string Unattached;
	for (const FBtTraceEvent& Event : Snapshot.Events)
	{
		if (Event.Token.Occurrence < 0 || Event.Token.Occurrence >= Snapshot.Nodes.Num())
		{
			Unattached += "    " + NodeName(Snapshot, Event.Token.Occurrence) + " " + DescribeEvent(Event, Style) + "\n";
		}
	}
	if (!Unattached.empty())
	{
		Out += "events without a node record\n" + Unattached;
	}
	return Out;
}

std::string InspectText::TimelineLine(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style)
{
	std::string Entered, Exited, Cancelled, Faulted, Decided;
	const auto Add = [](std::string& List, const std::string& Item) { List += (List.empty() ? "" : ", ") + Item; };
	for (const FBtTraceEvent& Event : Snapshot.Events)
	{
		const std::string Node = NodeName(Snapshot, Event.Token.Occurrence);
		switch (Event.Kind)
		{
		case EBtTraceKind::Enter:
			Add(Entered, Node);
			break;
		case EBtTraceKind::Exit:
			Add(Exited, Node + " (" + Name(Event.Reason) + ")");
			break;
		case EBtTraceKind::Cancel:
			Add(Cancelled, Node);
			break;
		case EBtTraceKind::Fault:
			Add(Faulted, Node + (Event.Detail.IsEmpty() ? std::string() : " " + Quoted(Event.Detail)));
			break;
		default:
			if (IsDecision(Event.Kind))
			{
				Add(Decided, Node + " " + Name(Event.Kind) + " " + Style.Result(Event.Result));
			}
			break;
		}
	}
	std::string Line = "tick " + std::to_string(Snapshot.TickNumber) + "  " + Seconds(Snapshot.GameTime) + "  " + Style.State(Snapshot.State) +
					   "  root " + (Snapshot.Nodes.IsEmpty() ? std::string("-") : Style.Result(Snapshot.Nodes[0].Result));
	const std::pair<const char*, const std::string*> Parts[] = {
		{"entered", &Entered}, {"exited", &Exited}, {"cancelled", &Cancelled}, {"faulted", &Faulted}, {"decided", &Decided}};
	for (const auto& [Label, List] : Parts)
	{
		if (!List->empty())
		{
			Line += std::string("  ") + Label + " " + *List;
		}
	}
	if (Snapshot.Nodes.IsEmpty() && !Snapshot.Error.IsEmpty())
	{
		Line += "  error " + Quoted(Snapshot.Error);
	}
	return Line;
}
