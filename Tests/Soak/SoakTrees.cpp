// Random tree generation for the soak.

#include "SoakTrees.h"

#include "BtNodeDefinition.h"
#include "SoakNodes.h"

#include <cstdlib>

namespace
{
	FSoakNodeScript MakeScript(FSoakRandom& Random, bool bTask)
	{
		// The draws below happen in a fixed order from one stream, so adding, removing or
		// reordering one changes every later part of a seed's tree.
		FSoakNodeScript Script;
		Script.bTask = bTask;
		Script.CanEnterFails = Random.Chance(0.3) ? 0.3 : 0.03;
		Script.CanContinueFails = Random.Chance(0.2) ? 0.15 : 0.01;
		Script.EnterSuccess = 0.1 + 0.3 * Random.Unit();
		Script.EnterFailure = 0.05 + 0.15 * Random.Unit();
		Script.FinishByTick = Random.Unit();
		Script.FinishByToken = Random.Unit();
		Script.CompleteInEnter = 0.1 * Random.Unit();
		Script.RunForever = 0.4 * Random.Unit();
		// Each style shifts one of the four cancellation odds. Style 2, for example, raises
		// AcknowledgeLater from 0.15 to 0.6 and leaves the others at their usual values.
		const int32_t CancelStyle = Random.Below(4);
		Script.CancelReleases = CancelStyle == 0 ? 0.2 : 0.8;
		Script.AcknowledgeInCancel = CancelStyle == 1 ? 0.3 : 0.05;
		Script.AcknowledgeLater = CancelStyle == 2 ? 0.6 : 0.15;
		Script.NeverAcknowledge = CancelStyle == 3 ? 0.2 : 0.02;
		Script.Chaos = Random.Chance(0.3) ? 0.2 : 0.03;
		return Script;
	}

	class FTreeMaker
	{
	public:
		explicit FTreeMaker(FSoakRandom& InRandom, FSoakTree& InTree) : Random(InRandom), Tree(InTree) {}

		UBtNodeDefinition* Make(int32_t Depth)
		{
			// The odds of a task grow from 0.25 at the root to 0.7 at depth 3; depth 4 is certain,
			// which bounds the recursion.
			const bool bTask = Depth >= 4 || Random.Chance(0.25 + 0.15 * Depth);
			// Taken before the push and before any child is made, so label "N<index>" matches the
			// script's position, in parent-first order.
			const int32_t Index = static_cast<int32_t>(Tree.Scripts.size());
			Tree.Scripts.push_back(MakeScript(Random, bTask));
			const FName Label(*(FString(TEXT("N")) + FString::FromInt(Index)));
			UBtNodeDefinition* Node = nullptr;
			if (bTask)
			{
				Node = UBtNodeDefinition::MakeNode(USoakTask::StaticClass(), Label);
			}
			else
			{
				Node = UBtNodeDefinition::MakeNode(Random.Chance(0.5) ? USoakSequence::StaticClass() : USoakSelector::StaticClass(), Label);
				// A control at the root gets at least one child; deeper ones may stay empty.
				const int32_t ChildCount = Random.Between(Depth == 0 ? 1 : 0, 4);
				for (int32_t Child = 0; Child < ChildCount; ++Child)
				{
					Node->AddChild(Make(Depth + 1));
				}
			}
			if (Random.Chance(0.2))
			{
				const int32_t GuardCount = Random.Between(1, 2);
				for (int32_t Guard = 0; Guard < GuardCount; ++Guard)
				{
					Node = Node->Guard(USoakGuard::GuardClass(Random.Below(USoakGuard::Count)));
				}
			}
			if (Random.Chance(0.12))
			{
				Node = Node->Uninterruptible(TEXT("soak"));
			}
			return Node;
		}

	private:
		FSoakRandom& Random;
		FSoakTree& Tree;
	};
}

FSoakTree MakeSoakTree(FSoakRandom& Random)
{
	FSoakTree Tree;
	FTreeMaker Maker(Random, Tree);
	Tree.Root = Maker.Make(0);
	const int32_t GlobalCount = Random.Chance(0.15) ? Random.Between(1, 2) : 0;
	for (int32_t Global = 0; Global < GlobalCount; ++Global)
	{
		// Starts at depth 2 to keep global trees shallow. The same maker continues the numbering,
		// so labels stay unique across root and globals.
		Tree.Globals.Add(Maker.Make(2));
	}
	return Tree;
}

int32_t SoakScriptIndex(const UBtNodeDefinition* Declaration)
{
	if (Declaration == nullptr)
	{
		return -1;
	}
	const std::string Label = Declaration->GetLabel().ToString().ToUTF8();
	// "N12" gives 12, while a bare "N" gives -1.
	return Label.size() > 1 && Label[0] == 'N' ? std::atoi(Label.c_str() + 1) : -1;
}
