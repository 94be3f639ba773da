// Names the nodes of a compiled tree as the inspector page does, and draws the tree as an indented outline.

#include "TreeOutline.h"

#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtNodeDefinition.h"
#include "BtSubtreeDefinition.h"

#include <map>

namespace
{
	/** The last step of a path without the position a child's step begins with: "Main/1:Attack" gives "Attack". */
	std::string LastStep(const std::string& Path)
	{
		const size_t Slash = Path.find_last_of('/');
		const std::string Step = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
		const size_t Colon = Step.find(':');
		return Colon == std::string::npos ? Step : Step.substr(Colon + 1);
	}

	/** The title both inspector pages give the node: its label, or without one the last step of its path. */
	std::string Title(const UBtDefinition& Definition, int32 Index)
	{
		const FName Label = Definition.GetOccurrenceDefinition(Index)->GetLabel();
		return Label.IsNone() ? LastStep(Definition.GetOccurrencePath(Index).ToUTF8()) : Label.ToString().ToUTF8();
	}

	/** "Selector", or "task ChaseTask" for a leaf that runs a node class of the game's. */
	std::string Describe(const UBtDefinition& Definition, int32 Index)
	{
		const FBtNodeOccurrence& Occurrence = Definition.GetOccurrences()[Index];
		const UBtNodeDefinition* Declaration = Occurrence.Definition;
		std::string Text;
		if (Declaration->GetSharedSubtree() != nullptr)
		{
			Text = "call of the shared subtree " + Declaration->GetSharedSubtree()->GetLabel().ToString().ToUTF8();
		}
		else if (Declaration->GetKind() == EBtNodeKind::Task)
		{
			// Global roots sit after the root's tree, without a parent.
			Text = std::string(Index > 0 && Occurrence.Parent == -1 ? "global task " : "task ") + Occurrence.NodeClass->GetName().ToUTF8();
		}
		else
		{
			Text = UEnum::GetValueName(Declaration->GetKind()).ToUTF8();
		}
		for (const TSubclassOf<UBtGuard>& Guard : Declaration->GetGuards())
		{
			Text += ", guarded by " + Guard->GetName().ToUTF8();
		}
		return Text;
	}
}

std::vector<std::string> NameNodes(const UBtDefinition& Definition)
{
	std::vector<std::string> Names;
	std::map<std::string, int32> Uses;
	for (int32 Index = 0; Index < Definition.GetOccurrenceCount(); ++Index)
	{
		Names.push_back(Title(Definition, Index));
		++Uses[Names.back()];
	}
	for (int32 Index = 0; Index < Definition.GetOccurrenceCount(); ++Index)
	{
		if (Uses[Names[size_t(Index)]] > 1)
		{
			Names[size_t(Index)] = Definition.GetOccurrencePath(Index).ToUTF8();
		}
	}
	return Names;
}

std::vector<std::string> OutlineTree(const UBtDefinition& Definition, const std::string& Indent)
{
	std::vector<std::string> Lines;
	const std::vector<std::string> Names = NameNodes(Definition);
	const TArray<FBtNodeOccurrence>& Occurrences = Definition.GetOccurrences();
	std::vector<int32> Depths(size_t(Occurrences.Num()), 0);
	std::vector<std::string> Titles;
	size_t Widest = 0;
	for (int32 Index = 0; Index < Occurrences.Num(); ++Index)
	{
		const int32 Parent = Occurrences[Index].Parent;
		Depths[size_t(Index)] = Parent >= 0 ? Depths[size_t(Parent)] + 1 : 0;
		Titles.push_back(Title(Definition, Index));
		Widest = std::max(Widest, size_t(2 * Depths[size_t(Index)]) + Titles.back().size());
	}
	for (int32 Index = 0; Index < Occurrences.Num(); ++Index)
	{
		std::string Line = Indent + std::string(size_t(2 * Depths[size_t(Index)]), ' ') + Titles[size_t(Index)];
		Line.resize(Indent.size() + Widest + 2, ' ');
		Line += Describe(Definition, Index);
		if (Names[size_t(Index)] != Titles[size_t(Index)])
		{
			Line += ", at " + Names[size_t(Index)];
		}
		Lines.push_back(Line);
	}
	return Lines;
}
