// Random tree generation for the soak.

#include "SoakTrees.h"

#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "SoakNodes.h"

#include <cfloat>
#include <cstdlib>
#include <limits>

namespace
{
	constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
	constexpr double Infinity = std::numeric_limits<double>::infinity();

	const char* const CountError = "Missing or wrong-type Count input.";
	const char* const DurationError = "Missing or wrong-type Duration input.";
	const char* const ResourceError = "Missing or wrong-type Resource input.";
	const char* const WeightError = "Each weighted choice requires a Float Weight input.";

	FSoakNodeScript MakeScript(FSoakRandom& Random, ESoakKind Kind)
	{
		FSoakNodeScript Script;
		Script.Kind = Kind;
		Script.bTask = Kind == ESoakKind::Task;
		Script.CanEnterFails = Random.Chance(0.3) ? 0.3 : 0.03;
		Script.CanContinueFails = Random.Chance(0.2) ? 0.15 : 0.01;
		Script.EnterSuccess = 0.1 + 0.3 * Random.Unit();
		Script.EnterFailure = 0.05 + 0.15 * Random.Unit();
		Script.FinishByTick = Random.Unit();
		Script.FinishByToken = Random.Unit();
		Script.CompleteInEnter = 0.1 * Random.Unit();
		Script.RunForever = 0.4 * Random.Unit();
		const int32_t CancelStyle = Random.Below(4);
		Script.CancelReleases = CancelStyle == 0 ? 0.2 : 0.8;
		Script.AcknowledgeInCancel = CancelStyle == 1 ? 0.3 : 0.05;
		Script.AcknowledgeLater = CancelStyle == 2 ? 0.6 : 0.15;
		Script.NeverAcknowledge = CancelStyle == 3 ? 0.2 : 0.02;
		Script.Chaos = Random.Chance(0.3) ? 0.2 : 0.03;
		return Script;
	}

	ESoakKind RandomKind(FSoakRandom& Random)
	{
		static constexpr double Weights[] = {
			0,	// Task: chosen by depth
			15, // Sequence
			15, // Selector
			3,	// ForceSuccess
			3,	// ForceFailure
			4,	// Recover
			4,	// Repeat
			4,	// Retry
			5,	// Wait
			5,	// Timeout
			5,	// Every
			5,	// Cooldown
			6,	// ParallelAll
			5,	// Services
			5,	// MainWithCompanions
			5,	// Random
			5,	// WeightedRandom
			6,	// Resource
			0,	// SetTo: a leaf
		};
		return static_cast<ESoakKind>(Random.Pick(Weights));
	}

	class FTreeMaker
	{
	public:
		FTreeMaker(FSoakRandom& InRandom, FSoakTree& InTree, bool bInPlantErrors) : Random(InRandom), Tree(InTree), bPlantErrors(bInPlantErrors) {}

		/** Shared bodies that calls may place; made before the trees that call them, so that no body calls itself. */
		TArray<UBtSubtreeDefinition*> Bodies;
		/** Each body's in-out Int parameter, which its calls bind to the tree's slot; null for a body without one. */
		TArray<UBtIntSlot*> BodyParameters;
		/** What writers write here: the tree's slot, or inside a body its parameter. */
		UBtIntSlot* SlotTarget = nullptr;

		UBtNodeDefinition* Make(int32 Depth)
		{
			const bool bCall = !Bodies.IsEmpty() && Depth > 0 && Random.Chance(0.08);
			UBtNodeDefinition* Node = nullptr;
			if (bCall)
			{
				const int32 Body = Random.Below(Bodies.Num());
				Node = UBtNodeDefinition::MakeCall(Bodies[Body]);
				if (BodyParameters[Body] != nullptr)
				{
					Node = Node->Bind(BodyParameters[Body], SlotTarget);
				}
			}
			else
			{
				const bool bTask = Depth >= 4 || Random.Chance(0.25 + 0.15 * Depth);
				Node = MakeNode(bTask ? (Random.Chance(0.1) ? ESoakKind::SetTo : ESoakKind::Task) : RandomKind(Random), Depth);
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
		bool Plant(const char* Error)
		{
			if (!bPlantErrors || !Random.Chance(0.04))
			{
				return false;
			}
			Tree.ExpectedErrors.push_back(Error);
			return true;
		}

		void AddChildren(UBtNodeDefinition* Node, int32 Count, int32 Depth)
		{
			for (int32_t Child = 0; Child < Count; ++Child)
			{
				Node->AddChild(Make(Depth + 1));
			}
		}

		UBtNodeDefinition* MakeNode(ESoakKind Kind, int32 Depth)
		{
			const int32_t Index = static_cast<int32_t>(Tree.Scripts.size());
			Tree.Scripts.push_back(MakeScript(Random, Kind));
			const FName Label(*(FString(TEXT("N")) + FString::FromInt(Index)));
			UBtNodeDefinition* Node = UBtNodeDefinition::MakeNode(SoakClassOf(Kind), Label);
			Tree.bHasRandomChoice |= Kind == ESoakKind::Random || Kind == ESoakKind::WeightedRandom;
			switch (Kind)
			{
			case ESoakKind::Task:
				if (Random.Chance(0.2))
				{
					Tree.Scripts[static_cast<size_t>(Index)].bSlotUser = true;
					return Node->With(FName(TEXT("Slot")), SlotTarget);
				}
				break;
			case ESoakKind::SetTo: return WithSetToInputs(Node, Index);
			case ESoakKind::Sequence:
			case ESoakKind::Selector: AddChildren(Node, Random.Between(Depth == 0 ? 1 : 0, 4), Depth); break;
			case ESoakKind::ForceSuccess:
			case ESoakKind::ForceFailure: AddChildren(Node, 1, Depth); break;
			case ESoakKind::Recover: AddChildren(Node, Plant("Control requires 2..2 children.") ? 1 : 2, Depth); break;
			case ESoakKind::Repeat:
			case ESoakKind::Retry: return WithCount(Node, Kind == ESoakKind::Retry, Index, Depth);
			case ESoakKind::Wait:
			case ESoakKind::Timeout:
			case ESoakKind::Every:
			case ESoakKind::Cooldown: return WithDuration(Node, Kind, Index, Depth);
			case ESoakKind::ParallelAll: AddChildren(Node, Random.Between(0, 3), Depth); break;
			case ESoakKind::Services:
			case ESoakKind::MainWithCompanions: AddChildren(Node, Random.Between(1, 3), Depth); break;
			case ESoakKind::Random: AddChildren(Node, Random.Between(1, 4), Depth); break;
			case ESoakKind::WeightedRandom: return WithWeights(Node, Index, Depth);
			case ESoakKind::Resource: return WithResource(Node, Index, Depth);
			}
			return Node;
		}

		UBtNodeDefinition* WithCount(UBtNodeDefinition* Node, bool bRetry, int32_t Index, int32 Depth)
		{
			AddChildren(Node, 1, Depth);
			if (Plant(CountError))
			{
				return Random.Chance(0.5) ? Node : Node->With(FName(TEXT("Count")), UBtFloatProvider::Constant(2.0));
			}
			static constexpr int32 RepeatCounts[] = {-1, 0, 1, 2, 3};
			static constexpr int32 RetryCounts[] = {1, 2, 3};
			int32 Count = bRetry ? RetryCounts[Random.Below(3)] : RepeatCounts[Random.Below(5)];
			if (Random.Chance(0.05))
			{
				// Below the range: a Repeat needs -1 or more, a Retry 1 or more.
				Count = bRetry ? Random.Between(-2, 0) : Random.Between(-5, -2);
				Tree.Scripts[static_cast<size_t>(Index)].bEnterMustFail = true;
			}
			return Node->With(FName(TEXT("Count")), UBtIntProvider::Constant(Count));
		}

		UBtNodeDefinition* WithDuration(UBtNodeDefinition* Node, ESoakKind Kind, int32_t Index, int32 Depth)
		{
			const bool bWait = Kind == ESoakKind::Wait;
			if (bWait ? Plant("Control requires 0..0 children.") : true)
			{
				AddChildren(Node, 1, Depth);
			}
			if (Plant(DurationError))
			{
				return Random.Chance(0.5) ? Node : Node->With(FName(TEXT("Duration")), UBtIntProvider::Constant(1));
			}
			FSoakNodeScript& Script = Tree.Scripts[static_cast<size_t>(Index)];
			static constexpr double Typical[] = {0.0, 0.05, 0.1, 0.25, 0.5, 1.0};
			static constexpr double Unreadable[] = {-1.0, NaN, Infinity};
			const double Odds[] = {0.6, 0.3, 0.06, 0.04};
			switch (Random.Pick(Odds))
			{
			case 0: Script.Duration = Typical[Random.Below(6)]; break;
			case 1: Script.Duration = 0.6 * Random.Unit(); break;
			case 2:
				Script.Duration = Unreadable[Random.Below(3)];
				Script.bDurationReadable = false;
				break;
			default:
				// Readable, but the deadline overflows once the game clock is far enough.
				Script.Duration = DBL_MAX;
				break;
			}
			return Node->With(FName(TEXT("Duration")), UBtDurationProvider::Constant(FBtDuration{Script.Duration}));
		}

		UBtNodeDefinition* WithWeights(UBtNodeDefinition* Node, int32_t Index, int32 Depth)
		{
			const int32_t Count = Random.Between(1, 4);
			for (int32_t Child = 0; Child < Count; ++Child)
			{
				UBtNodeDefinition* Choice = Make(Depth + 1);
				if (Plant(WeightError))
				{
					Node->AddChild(Random.Chance(0.5) ? Choice : Choice->With(FName(TEXT("Weight")), UBtIntProvider::Constant(1)));
					continue;
				}
				static constexpr double Typical[] = {1.0, 2.0, 3.0, 0.5};
				static constexpr double Unreadable[] = {NaN, Infinity, -Infinity};
				const double Odds[] = {0.82, 0.1, 0.05, 0.03};
				double Weight = 0.0;
				switch (Random.Pick(Odds))
				{
				case 0: Weight = Typical[Random.Below(4)]; break;
				case 1: Weight = 0.0; break;
				case 2: Weight = -5.0; break;
				default:
					Weight = Unreadable[Random.Below(3)];
					Tree.Scripts[static_cast<size_t>(Index)].bEnterMustFail = true;
					break;
				}
				Node->AddChild(Choice->With(FName(TEXT("Weight")), UBtFloatProvider::Constant(Weight)));
			}
			return Node;
		}

		UBtNodeDefinition* WithResource(UBtNodeDefinition* Node, int32_t Index, int32 Depth)
		{
			AddChildren(Node, 1, Depth);
			if (Plant(ResourceError))
			{
				return Random.Chance(0.5) ? Node : Node->With(FName(TEXT("Resource")), UBtIntProvider::Constant(3));
			}
			// "door" and "Door" are one name: names compare without case.
			static const TCHAR* const Names[] = {TEXT("Door"), TEXT("Ladder"), TEXT("door")};
			FName Name = FName(Names[Random.Below(3)]);
			if (Random.Chance(0.05))
			{
				Name = NAME_None;
				Tree.Scripts[static_cast<size_t>(Index)].bEnterMustFail = true;
			}
			return Node->With(FName(TEXT("Resource")), UBtNameProvider::Constant(Name));
		}

		UBtNodeDefinition* WithSetToInputs(UBtNodeDefinition* Node, int32_t Index)
		{
			const int32 Value = Random.Between(-1000, 1000);
			Tree.Scripts[static_cast<size_t>(Index)].SetToValue = Value;
			UBtNodeDefinition* WithSource = Node->With(FName(TEXT("Source")), UBtIntProvider::Constant(Value));
			if (Plant("SetTo requires Source and writable Destination providers of the same type."))
			{
				UBtProvider* Wrong = Random.Chance(0.5) ? static_cast<UBtProvider*>(NewObject<UBtFloatSlot>(GetTransientPackage())) : UBtIntProvider::Constant(1);
				return WithSource->With(FName(TEXT("Destination")), Wrong);
			}
			return WithSource->With(FName(TEXT("Destination")), SlotTarget);
		}

		FSoakRandom& Random;
		FSoakTree& Tree;
		bool bPlantErrors;
	};
}

bool IsTimedKind(ESoakKind Kind)
{
	return Kind == ESoakKind::Wait || Kind == ESoakKind::Timeout || Kind == ESoakKind::Every || Kind == ESoakKind::Cooldown;
}

FSoakTree MakeSoakTree(FSoakRandom& Random, bool bPlantErrors)
{
	FSoakTree Tree;
	Tree.Slot = NewObject<USoakIntSlot>(GetTransientPackage());
	// A body is compiled only where it is called, so it holds no planted error.
	FTreeMaker BodyMaker(Random, Tree, false);
	const int32_t BodyCount = Random.Chance(0.4) ? Random.Between(1, 2) : 0;
	for (int32_t Body = 0; Body < BodyCount; ++Body)
	{
		UBtSubtreeDefinition* Definition = UBtSubtreeDefinition::Create(FName(*(FString(TEXT("Body")) + FString::FromInt(Body))));
		// Writes inside the body reach the caller's slot through the parameter, or go to the slot itself.
		UBtIntSlot* Parameter = Random.Chance(0.6) ? Definition->Parameters->IntInOut(FName(TEXT("Out"))) : nullptr;
		BodyMaker.SlotTarget = Parameter != nullptr ? Parameter : Tree.Slot;
		Definition->SetRoot(BodyMaker.Make(2));
		BodyMaker.Bodies.Add(Definition);
		BodyMaker.BodyParameters.Add(Parameter);
	}
	FTreeMaker Maker(Random, Tree, bPlantErrors);
	Maker.Bodies = BodyMaker.Bodies;
	Maker.BodyParameters = BodyMaker.BodyParameters;
	Maker.SlotTarget = Tree.Slot;
	Tree.Root = Maker.Make(0);
	const int32_t GlobalCount = Random.Chance(0.15) ? Random.Between(1, 2) : 0;
	for (int32_t Global = 0; Global < GlobalCount; ++Global)
	{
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
	return Label.size() > 1 && Label[0] == 'N' ? std::atoi(Label.c_str() + 1) : -1;
}
