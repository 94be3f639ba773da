// The compiler's working state; nothing outside it changes before Seal.
#pragma once

#include "CoreUObject.h"
#include "BtDefinition.h"
#include "Compiler/BtParameterBindingCheck.h"

class UBtNodeDefinition;
class UBtSubtreeDefinition;

/**
 * The working state of one compile: walks the top-level trees placement by placement, validates
 * each one and builds the occurrence table. Nothing outside the compiler changes until Seal, which
 * the driver calls only once every tree compiled; dropping the compiler instead releases the
 * bodies it built and leaves every input as it was.
 */
class FBtDefinitionCompiler
{
public:
	static constexpr int32 MaxLevels = 128;
	static constexpr int32 MaxOccurrences = 4096;
	static constexpr int32 MaxInputsOrBindings = 64;
	static constexpr int32 MaxGuards = 64;

	/** Failures write "path: message" into OutError. */
	explicit FBtDefinitionCompiler(FString& OutError);

	FBtDefinitionCompiler(const FBtDefinitionCompiler&) = delete;
	FBtDefinitionCompiler& operator=(const FBtDefinitionCompiler&) = delete;

	/** Compiles one top-level tree (the root or a global) at Path; its root index, or -1. */
	int32 CompileTree(UBtNodeDefinition* Root, FString Path);

	/** Stores the subtree-class bodies and seals every declaration, subtree definition and schema used. */
	void Seal();

	/** Hands the built table over; the compiler is spent afterwards. */
	TArray<FBtNodeOccurrence> TakeTable();

private:
	/** Per subtree class during this compile. */
	struct FSubtreeClassState
	{
		/** Build already ran for the class (at most once per compile); BuiltBody is its result. */
		bool bBuilt = false;
		UBtNodeDefinition* BuiltBody = nullptr;
		/** The class's body is being compiled above the current placement. */
		bool bOpen = false;
	};

	int32 CompileNode(UBtNodeDefinition* Declaration, int32 Parent, int32 Depth, FString Path, int32 Scope);

	/** The input, binding and guard checks of one placement. */
	bool CheckInputsAndGuards(const UBtNodeDefinition& Declaration, int32 Scope, const FString& Path);
	/** The runtime class of the placement, or null with the error set. */
	UClass* ChooseNodeClass(const UBtNodeDefinition& Declaration, const FString& Path);

	bool CompileCallBody(UBtNodeDefinition& Declaration, int32 Index, int32 Depth, int32 Scope);
	bool CompileSubtreeClassBody(UBtNodeDefinition& Declaration, UClass* SubtreeClass, int32 Index, int32 Depth, int32 Scope);
	bool CompileChildren(const UBtNodeDefinition& Declaration, int32 Index, int32 Depth, int32 Scope);

	/** The body for a subtree-class declaration: its stored body, this compile's build, or a new build. */
	UBtNodeDefinition* FindOrBuildBody(const UBtNodeDefinition& Declaration, UClass* SubtreeClass, FSubtreeClassState& State);

	/** Sets the error to Path + ": " + Message. */
	void Fail(const FString& Path, const FString& Message);

	FString& Error;
	TArray<FBtNodeOccurrence> Table;

	/**
	 * Every declaration that got an occurrence (the visited set); the flag marks those on the path
	 * from the current top-level root down to the node being compiled (the ancestor set). A flag
	 * clears in constant time where a set removal would rebuild the set.
	 */
	TMap<UBtNodeDefinition*, bool> VisitedOnPath;
	TSet<UBtSubtreeDefinition*> CalledDefinitions;
	TMap<const UClass*, FSubtreeClassState> SubtreeClasses;
	/** Subtree-class declaration -> the body compiled for it; stored on the declaration by Seal. */
	TMap<UBtNodeDefinition*, UBtNodeDefinition*> BodyAssignments;
	/** Bodies built during this compile, kept alive until it ends. */
	TArray<TStrongObjectPtr<UBtNodeDefinition>> BuiltBodies;
	/**
	 * Every placed declaration and called subtree definition, held until the compile ends: script
	 * code run by the walk (Build, ValidateDeclaration) may replace an unsealed definition's root
	 * and collect garbage, which would otherwise free a declaration the table already refers to.
	 */
	TArray<TStrongObjectPtr<UObject>> PlacedObjects;

	FBtCallBindingResolver BindingResolver;
};
