#pragma once

// Small node, guard and provider classes and tree makers shared by the compile tests.

#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtree.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "CoreUObject.h"
#include "Providers/BtProvider.h"
#include "Providers/BtValueProviders.h"

#include <functional>
#include <initializer_list>
#include <memory>

class UCompileTestTask : public UBtTask
{
	DECLARE_CLASS(UCompileTestTask, UBtTask, CLASS_None)

public:
	UCompileTestTask() = default;
};

class UCompileTestAbstractTask : public UBtTask
{
	DECLARE_CLASS(UCompileTestAbstractTask, UBtTask, CLASS_Abstract)

public:
	UCompileTestAbstractTask() = default;
};

/** Refuses every declaration that carries an input named "Forbidden", with or without a reason. */
class UCompileTestPickyTask : public UBtTask
{
	DECLARE_CLASS(UCompileTestPickyTask, UBtTask, CLASS_None)

public:
	UCompileTestPickyTask() = default;

	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override
	{
		if (Declaration->GetProvider(FName("Forbidden")) != nullptr)
		{
			Error = TEXT("Forbidden input.");
			return false;
		}
		return Declaration->GetProvider(FName("Silent")) == nullptr;
	}
};

class UCompileTestGuard : public UBtGuard
{
	DECLARE_CLASS(UCompileTestGuard, UBtGuard, CLASS_None)

public:
	UCompileTestGuard() = default;
};

class UCompileTestAbstractGuard : public UBtGuard
{
	DECLARE_CLASS(UCompileTestAbstractGuard, UBtGuard, CLASS_Abstract)

public:
	UCompileTestAbstractGuard() = default;
};

/** A provider class that declares no value family. */
class UCompileTestFamilylessProvider : public UBtProvider
{
	DECLARE_CLASS(UCompileTestFamilylessProvider, UBtProvider, CLASS_None)

public:
	UCompileTestFamilylessProvider() = default;
};

namespace CompileTest
{
	inline UBtNodeDefinition* Leaf(const char* Label)
	{
		return UBtNodeDefinition::MakeNode(UCompileTestTask::StaticClass(), FName(Label));
	}

	inline UBtNodeDefinition* Sequence(const char* Label, std::initializer_list<UBtNodeDefinition*> Children = {})
	{
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(Label));
		for (UBtNodeDefinition* Child : Children)
		{
			Declaration->AddChild(Child);
		}
		return Declaration;
	}

	inline UBtDefinition* NewDefinition()
	{
		return NewObject<UBtDefinition>(GetTransientPackage());
	}

	inline UBtIntProvider* Int(int32 Value)
	{
		return UBtIntProvider::Constant(Value);
	}

	/** A shared subtree with one Int input "Value" (no default) whose body root is Body. */
	struct FIntSubtree
	{
		UBtSubtreeDefinition* Definition = nullptr;
		UBtIntProvider* Value = nullptr;
	};

	inline FIntSubtree MakeIntSubtree(const char* Label)
	{
		FIntSubtree Subtree;
		Subtree.Definition = UBtSubtreeDefinition::Create(FName(Label));
		Subtree.Value = Subtree.Definition->Parameters->IntInput(FName("Value"));
		return Subtree;
	}

	/** Counts Build calls of a script subtree class. */
	struct FBuildProbe
	{
		int32 Calls = 0;
		std::function<UBtNodeDefinition*()> Body;
	};

	/** A script subtree class whose Build override counts its calls and returns Probe->Body(). */
	inline UClass* MakeSubtreeClass(const TCHAR* Name, const std::shared_ptr<FBuildProbe>& Probe)
	{
		return FScriptClassBuilder(Name, UBtSubtree::StaticClass())
			.Override(UBtSubtree::BuildEvent, [Probe](const UBtSubtree&) -> UBtNodeDefinition* {
				++Probe->Calls;
				return Probe->Body ? Probe->Body() : nullptr;
			})
			.Build();
	}

	inline FString Repeat(const FString& Text, int32 Count)
	{
		FString Result;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Result += Text;
		}
		return Result;
	}
}
