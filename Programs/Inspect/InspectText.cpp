// Outline and timeline text of snapshots, with optional terminal color.

#include "InspectText.h"

#include "InspectDisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
	// SGR 0 clears every attribute at once, not just the last one set, so painting text that
	// already holds painted text would end the outer color at the inner reset.
	constexpr const char* Reset = "\x1b[0m";

	// Code is the parameter part of an SGR sequence: Paint(true, "32", "Success") gives
	// ESC[32mSuccess and then Reset. Text goes in as it is, so text from a trace has to be escaped
	// before it gets here.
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
			// Unsigned, because where char is signed the bytes from 0x80 up are negative: they
			// would pass the test below for C0 controls and be escaped, breaking every multi-byte
			// character.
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
				// Tested before the control range, which would otherwise write a newline as
				// "\x0a".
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

	// TickChanges and FTimeline::Add both rely on this test: a kind that is named as a decision
	// must also be remembered as one, or it would look new in every tick.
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
			// Parents -1, 0, 1, 0 give depths 0, 1, 2, 1. A parent outside the valid range puts
			// the node at depth 0 instead of reading outside the vector.
			Result[size_t(Index)] = Parent >= 0 && Parent < Index ? Result[size_t(Parent)] + 1 : 0;
		}
		return Result;
	}

	std::string NodeName(const FBtDebugSnapshot& Snapshot, int32 Occurrence)
	{
		// Other occurrences still get a name: with six nodes, -1 gives "(instance)" and 9 gives
		// "#9".
		if (Occurrence >= 0 && Occurrence < Snapshot.Nodes.Num())
		{
			return InspectText::Printable(Snapshot.Nodes[Occurrence].Path);
		}
		return Occurrence < 0 ? std::string("(instance)") : std::string("#").append(std::to_string(Occurrence));
	}

	/** "Exit Success Succeeded \"detail\"": the kind, its result, the reason where it matters, the detail. */
	std::string DescribeEvent(const FBtTraceEvent& Event, const FInspectStyle& Style)
	{
		std::string Text = Name(Event.Kind) + " " + Style.Result(Event.Result);
		if (const std::optional<EBtExitReason> Reason = InspectDisplay::ShownReason(Event))
		{
			Text.append(" ").append(Name(*Reason));
		}
		if (!Event.Detail.IsEmpty())
		{
			Text.append(" ").append(InspectText::Quoted(Event.Detail));
		}
		return Text;
	}

	std::string Padding(int32 Depth)
	{
		// Depth must not be negative, since the cast would turn it into a huge length; Depths
		// yields 0 or more.
		return std::string(size_t(Depth) * 2, ' ');
	}

	void AppendNode(std::string& Out, const FBtDebugSnapshot& Snapshot, const FBtDebugNode& Node, int32 Depth, const FInspectStyle& Style)
	{
		using namespace InspectText;
		const std::string Indent = Padding(Depth);
		// Four columns in, where a child node goes in by two, so a node's details stay apart from
		// its children's lines.
		const std::string Inner = Indent + "    ";
		// Printable runs inside Bold, not around it: escaping afterwards would turn the color
		// sequences themselves into visible "\x1b" text.
		Out += Indent + "[" + std::to_string(Node.Index) + "] " + Style.Bold(Printable(Node.Path)) + " " + Quoted(Node.Label) + "  " +
			   Printable(InspectDisplay::ShortClassName(Node.ClassPath)) + "  " + Style.Phase(Node.Phase);
		// A node that has not completed holds only the default result.
		if (const std::optional<EBtResult> Result = InspectDisplay::ShownResult(Node))
		{
			Out += "  result " + Style.Result(*Result);
		}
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
			// A node's lists can hold records from earlier ticks, so the tick number decides what
			// belongs to this snapshot.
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
			// Values are not filtered by tick as the records above are; the sample tick at the end
			// of the line tells how old each one is.
			Out += Inner + (Value.IsTimer() ? "timer " + Quoted(Value.Name) + " " + Seconds(Value.Duration) + " until " + Seconds(Value.Deadline)
								   : "value " + Quoted(Value.Name) + " = " + Quoted(Value.Value)) +
				   "  (tick " + std::to_string(Value.SampleTick) + ")\n";
		}
	}
}

std::string FInspectStyle::Phase(EBtPhase Value) const
{
	// Faint for inactive, cyan for running, magenta for stopping; the remaining phases, such as
	// Complete, are bold.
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
	// Green for success and red for failure; results that are neither, such as Running, are
	// yellow.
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
	// The condition is folded into the color switch, so a state other than Faulted comes out plain
	// even with color on.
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
	// Handled apart from printf, whose spelling of these values differs between platforms. NaN is
	// tested first because it compares false with everything and would otherwise end up as "-inf".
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
	// Appended piece by piece: GCC 12 takes "text" + a temporary for an overlapping copy (-Wrestrict).
	return std::string("\"").append(Escape(Utf8, true)).append("\"");
}

std::string InspectText::Quoted(const FString& Text)
{
	// A temporary behind the view lives until the whole return expression is evaluated, and by
	// then Quoted has built its own string.
	return Quoted(std::string_view(Text.ToUTF8()));
}

std::string InspectText::Outline(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style, const std::optional<double>& WorldTime)
{
	// WorldTime is tested for presence, not for value, so a recorded time of zero is still printed
	// as "world time 0.000 s".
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
		// Depths fills its result by position, while this reads it by Node.Index, so each node's
		// Index must equal its position in Nodes.
		AppendNode(Out, Snapshot, Node, Depth[size_t(Node.Index)], Style);
	}
	// Records of occurrences beyond the node records (or of the instance itself) appear only here.
	std::string Unattached;
	for (const FBtTraceEvent& Event : Snapshot.Events)
	{
		// The same range test as in NodeName, turned round, so the names printed here are
		// "(instance)" or "#" with a number.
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

namespace
{
	// Nodes[0] is taken as the root. FTimeline::Fold searches for the "  root " written here, so
	// the two must change together.
	std::string TickHead(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style)
	{
		return Style.State(Snapshot.State) + "  root " + (Snapshot.Nodes.IsEmpty() ? std::string("-") : Style.Result(Snapshot.Nodes[0].Result));
	}

	/**
	 * The question a decision answers, whether the node may run: at entry and while it runs it is
	 * the same question, so a running node that keeps the answer it entered with decided nothing new.
	 */
	EBtTraceKind Question(EBtTraceKind Kind)
	{
		return Kind == EBtTraceKind::CanContinue ? EBtTraceKind::CanEnter : Kind == EBtTraceKind::GuardContinue ? EBtTraceKind::GuardEnter : Kind;
	}

	std::string Lowered(const FString& Text)
	{
		// Lowered byte by byte for use in map keys. The cast matters because tolower is undefined
		// for negative values other than EOF.
		std::string Out = Text.ToUTF8();
		std::transform(Out.begin(), Out.end(), Out.begin(), [](char Character) { return char(std::tolower(static_cast<unsigned char>(Character))); });
		return Out;
	}

	/**
	 * "  entered …  exited …  cancelled …  faulted …  decided …" of the tick's records. With
	 * Previous, exits also give their result and only the decisions that Previous lacks or holds
	 * with another result are named.
	 */
	template <typename TKey>
	std::string TickChanges(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style, const std::map<TKey, EBtResult>* Previous)
	{
		std::string Entered, Exited, Cancelled, Faulted, Decided;
		// Wrap can break a line after this ", ", which keeps the listed nodes whole where the
		// width allows.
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
				Add(Exited, Node + (Previous ? " " + Style.Result(Event.Result) : std::string()) + " (" + Name(Event.Reason) + ")");
				break;
			case EBtTraceKind::Cancel:
				Add(Cancelled, Node);
				break;
			case EBtTraceKind::Fault:
				Add(Faulted, Node + (Event.Detail.IsEmpty() ? std::string() : " " + InspectText::Quoted(Event.Detail)));
				break;
			default:
				// Kinds such as Tick and Acknowledged fall through unnamed, so a tick holding
				// nothing else produces just its head and can be folded with its neighbors.
				if (IsDecision(Event.Kind))
				{
					if (Previous)
					{
						// GuardEnter and a later GuardContinue with the same detail share a key:
						// Success followed by Success is left out, Success followed by Failure is
						// named.
						const auto Before = Previous->find(TKey(Event.Token.Occurrence, Question(Event.Kind), Lowered(Event.Detail)));
						if (Before != Previous->end() && Before->second == Event.Result)
						{
							// Leaves the switch, so this event adds nothing and the loop goes on
							// with the next one.
							break;
						}
					}
					// The changes name the detail too: a guard may be asked more than one question.
					Add(Decided, Node + " " + Name(Event.Kind) +
									 (Previous && !Event.Detail.IsEmpty() ? " " + InspectText::Quoted(Event.Detail) : std::string()) + " " +
									 Style.Result(Event.Result));
				}
				break;
			}
		}
		std::string Line;
		// The groups come in this fixed order whatever the order of the events; within a group the
		// order of the events is kept.
		const std::pair<const char*, const std::string*> Parts[] = {
			{"entered", &Entered}, {"exited", &Exited}, {"cancelled", &Cancelled}, {"faulted", &Faulted}, {"decided", &Decided}};
		for (const auto& [Label, List] : Parts)
		{
			if (!List->empty())
			{
				Line += std::string("  ") + Label + " " + *List;
			}
		}
		// Without nodes the head can show only "root -", so the snapshot's error is given to
		// explain the tick.
		if (Snapshot.Nodes.IsEmpty() && !Snapshot.Error.IsEmpty())
		{
			Line += "  error " + InspectText::Quoted(Snapshot.Error);
		}
		return Line;
	}

	/** Columns the text takes on a terminal: none for an escape sequence, one per UTF-8 character. */
	size_t Columns(std::string_view Text)
	{
		size_t Count = 0;
		for (size_t Index = 0; Index < Text.size(); ++Index)
		{
			const unsigned char Character = static_cast<unsigned char>(Text[Index]);
			if (Character == 0x1b && Index + 1 < Text.size() && Text[Index + 1] == '[')
			{
				// Steps over ESC and '[' first, because '[' (0x5b) itself lies in the range of
				// final bytes and would end the scan at once. The loop's own increment then passes
				// the real final byte, such as 'm'.
				Index += 2;
				while (Index < Text.size() && !(Text[Index] >= 0x40 && Text[Index] <= 0x7e))
				{
					++Index;
				}
				continue;
			}
			// UTF-8 continuation bytes (10xxxxxx) are not counted, so the two bytes C3 A9 take one
			// column.
			Count += (Character & 0xc0) != 0x80 ? 1 : 0;
		}
		return Count;
	}

	/** Where the text's first Limit columns end, not inside an escape sequence or a character. */
	size_t CutAt(std::string_view Text, size_t Limit)
	{
		size_t Used = 0;
		for (size_t Index = 0; Index < Text.size();)
		{
			size_t Next = Index + 1;
			if (Text[Index] == '\x1b' && Next < Text.size() && Text[Next] == '[')
			{
				// The last condition keeps the '[' right after ESC from being taken for the final
				// byte.
				while (Next < Text.size() && !(Text[Next] >= 0x40 && Text[Next] <= 0x7e && Next > Index + 1))
				{
					++Next;
				}
				Index = Next + 1;
				continue;
			}
			while (Next < Text.size() && (static_cast<unsigned char>(Text[Next]) & 0xc0) == 0x80)
			{
				++Next;
			}
			// Tested only at the start of a visible character, so escape sequences right after the
			// last one that fits stay before the cut. With "ab", a reset and "c", a limit of 2
			// cuts after the reset, and the color ends on its own line.
			if (Used == Limit)
			{
				return Index;
			}
			++Used;
			Index = Next;
		}
		return Text.size();
	}
}

std::string InspectText::TimelineLine(const FBtDebugSnapshot& Snapshot, const FInspectStyle& Style)
{
	using FKey = std::tuple<int32, EBtTraceKind, std::string>;
	// A null pointer gives the template nothing to deduce its key from, so it is named here.
	// Without a previous tick to compare with, every decision is listed.
	return "tick " + std::to_string(Snapshot.TickNumber) + "  " + Seconds(Snapshot.GameTime) + "  " + TickHead(Snapshot, Style) +
		   TickChanges<FKey>(Snapshot, Style, nullptr);
}

std::vector<std::string> InspectText::FTimeline::Add(const FBtDebugSnapshot& Snapshot)
{
	// Compared with the previous tick's decisions before they are replaced below. The text leaves
	// out tick and time, or no two snapshots could ever be equal.
	std::string Says = TickHead(Snapshot, Style) + TickChanges(Snapshot, Style, &LastDecisions);
	// Just one tick is remembered: a decision that is not taken in one tick counts as new in the
	// next tick that takes it.
	LastDecisions.clear();
	for (const FBtTraceEvent& Event : Snapshot.Events)
	{
		if (IsDecision(Event.Kind))
		{
			// When a tick answers the same question more than once, the last answer is the one the
			// next tick is compared with.
			LastDecisions[FDecisionKey(Event.Token.Occurrence, Question(Event.Kind), Lowered(Event.Detail))] = Event.Result;
		}
	}
	std::vector<std::string> Done;
	// Count is tested too because Finish leaves the old text in Said; after it, an equal snapshot
	// must start a new run.
	if (Count > 0 && Says == Said)
	{
		++Count;
	}
	else
	{
		// Finish has to come before the assignments below, since it builds its line from the old
		// run's text, ticks and times.
		Done = Finish();
		Said = std::move(Says);
		Count = 1;
		FirstTick = Snapshot.TickNumber;
		FirstTime = Snapshot.GameTime;
	}
	LastTick = Snapshot.TickNumber;
	LastTime = Snapshot.GameTime;
	return Done;
}

// Needed once after the last snapshot, or the run still held is never printed. Resetting Count
// makes a second call return nothing.
std::vector<std::string> InspectText::FTimeline::Finish()
{
	std::vector<std::string> Done;
	if (Count > 0)
	{
		Done.push_back(Fold());
	}
	Count = 0;
	return Done;
}

std::string InspectText::FTimeline::Fold() const
{
	if (Count == 1)
	{
		return "tick " + std::to_string(FirstTick) + "  " + Seconds(FirstTime) + "  " + Said;
	}
	// Only the head: nothing happened in these ticks but what the tick before left running.
	const bool bQuiet = Said.find("  ", Said.find("  root ") + 7) == std::string::npos;
	// Four snapshots from tick 5 to 8 at 20 Hz with just a head give "ticks 5-8  0.250 s to 0.400
	// s  Running  root Running  (4 ticks)"; if the text also names changes, it ends in "(4 ticks
	// alike)".
	return "ticks " + std::to_string(FirstTick) + "-" + std::to_string(LastTick) + "  " + Seconds(FirstTime) + " to " + Seconds(LastTime) + "  " +
		   Said + "  (" + std::to_string(Count) + (bQuiet ? " ticks)" : " ticks alike)");
}

std::string InspectText::Wrap(const std::string& Line, size_t Width)
{
	if (Width == 0 || Columns(Line) <= Width)
	{
		return Line;
	}
	// Continued four columns in from the line's own start, but never past half the width.
	const std::string Indent(std::min(Line.find_first_not_of(' ') + 4, Width / 2), ' ');
	// Trailing spaces are left out of the measure because Emit drops them at a line's end, so they
	// must not force a break.
	const auto Used = [](std::string_view Text) {
		const size_t End = Text.find_last_not_of(' ');
		return Columns(Text.substr(0, End == std::string_view::npos ? 0 : End + 1));
	};
	std::string Out;
	std::string Current;
	// Closes the current line and starts the next with the continuation indentation. The first
	// line gets none added, since Current begins empty and takes the line's own leading spaces.
	const auto Emit = [&] {
		const size_t End = Current.find_last_not_of(' ');
		if (!Out.empty())
		{
			Out += '\n';
		}
		Out.append(Current, 0, End == std::string::npos ? 0 : End + 1);
		Current = Indent;
	};
	size_t Start = 0;
	while (Start < Line.size())
	{
		// The next piece ends after ", " or after a run of two spaces or more.
		size_t End = Line.size();
		// Separators stay with the piece before them: "entered A, B  exited C" splits into
		// "entered A, ", "B  " and "exited C".
		for (size_t Index = Start; Index + 1 < Line.size(); ++Index)
		{
			if ((Line[Index] == ',' || Line[Index] == ' ') && Line[Index + 1] == ' ')
			{
				End = Line.find_first_not_of(' ', Index + 1);
				End = End == std::string::npos ? Line.size() : End;
				break;
			}
		}
		std::string_view Piece(Line.data() + Start, End - Start);
		Start = End;
		if (Columns(Current) + Used(Piece) <= Width)
		{
			Current.append(Piece);
			continue;
		}
		// A piece that does not fit starts a line; wider than a line, it is broken between its
		// words where it can, and within a word only where it must.
		if (Used(Current) > Indent.size() || (!Out.empty() && Used(Current) > 0))
		{
			// Indentation alone measures zero, so no blank line is emitted for it. On the first
			// line, text no wider than the continuation indentation stays put, as a new line would
			// leave no more room.
			Emit();
		}
		// Ends because each pass removes at least one visible character from Piece, and because
		// the indentation, capped at half the width, leaves room on every continued line.
		while (Columns(Current) + Used(Piece) > Width)
		{
			const size_t Room = Width > Columns(Current) ? Width - Columns(Current) : 1;
			const size_t Fits = std::max<size_t>(CutAt(Piece, Room), CutAt(Piece, 1));
			// Looks one byte past what fits, so a word ending exactly at the edge is kept: "alpha
			// beta gamma" with room for 10 breaks after "beta", not after "alpha". A space at
			// position 0 is refused, since taking nothing would loop forever.
			const size_t Space = Piece.substr(0, Fits + 1).rfind(' ');
			const size_t Taken = Space != std::string_view::npos && Space > 0 ? Space : Fits;
			Current.append(Piece.substr(0, Taken));
			// The space at the break is dropped, so the next line starts at its indentation; a cut
			// inside a word drops nothing.
			Piece.remove_prefix(std::min(Piece.size(), Taken + (Taken == Space ? 1 : 0)));
			Emit();
		}
		Current.append(Piece);
	}
	// Skips a last line that holds just indentation, but still emits when nothing has been written
	// yet.
	if (Columns(Current) > Indent.size() || Out.empty())
	{
		Emit();
	}
	return Out;
}
