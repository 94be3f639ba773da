// Node declarations and their makers and builders; copying builders never change their receiver.
#pragma once

#include "CoreUObject.h"
#include "BtParameterBinding.h"
#include "BtTypes.h"

class UBtGuard;
class UBtProvider;
class UBtRuntimeNode;
class UBtSubtreeDefinition;

/**
 * The authoring-time declaration of one node: its runtime class (or the shared subtree it calls),
 * label, children, named inputs, guards, parameter bindings and protection. Declarations are
 * shared: one may be placed at several points of several trees, each placement becoming one
 * occurrence. A successful compile seals every declaration it visits; a sealed declaration no
 * longer takes children, while the copying builders keep working and return unsealed copies.
 */
class UBtNodeDefinition : public UObject
{
	DECLARE_CLASS(UBtNodeDefinition, UObject, CLASS_None)

public:
	UBtNodeDefinition() = default;

	// Makers: each creates a new declaration in the transient package.
	static UBtNodeDefinition* MakeNode(TSubclassOf<UBtRuntimeNode> NodeClass, FName Label);
	static UBtNodeDefinition* MakeCollection(EBtNodeKind Kind, FName Label);
	static UBtNodeDefinition* MakeCall(UBtSubtreeDefinition* Definition);
	static bool IsCollectionKind(EBtNodeKind Kind);

	// Mutating builders: change the receiver and return it; null when refused.
	UBtNodeDefinition* AddChild(UBtNodeDefinition* Child);
	UBtNodeDefinition* AddClass(TSubclassOf<UBtRuntimeNode> NodeClass);

	// Copying builders: return a changed one-level copy; the receiver never changes, so a call
	// whose result is dropped has no effect at all.
	[[nodiscard]] UBtNodeDefinition* With(FName Name, UBtProvider* Provider) const;
	[[nodiscard]] UBtNodeDefinition* WithOptional(FName Name, UBtProvider* Provider) const;
	[[nodiscard]] UBtNodeDefinition* Bind(UBtProvider* Parameter, UBtProvider* Value) const;
	[[nodiscard]] UBtNodeDefinition* Guard(TSubclassOf<UBtGuard> GuardClass) const;
	[[nodiscard]] UBtNodeDefinition* Uninterruptible(const FString& Reason) const;

	UBtNodeDefinition* GetChild(int32 Index) const;
	int32 GetChildCount() const;
	const TArray<TSubclassOf<UBtGuard>>& GetGuards() const;
	EBtNodeKind GetKind() const;
	FName GetLabel() const;
	FString GetProtectionReason() const;
	UBtProvider* GetProvider(FName Name) const;
	/**
	 * The input Name of Declaration when it holds a provider of the family TProvider; null without
	 * a declaration, without that input, or for a provider of another family.
	 */
	template <typename TProvider>
	static const TProvider* FindInput(const UBtNodeDefinition* Declaration, FName Name)
	{
		return Declaration != nullptr ? Cast<TProvider>(Declaration->GetProvider(Name)) : nullptr;
	}
	bool IsSealed() const;
	bool IsUninterruptible() const;

	// Native-only views for the compiler and the executor.
	const TMap<FName, UBtProvider*>& GetInputs() const { return Inputs; }
	const TArray<FBtParameterBinding>& GetBindings() const { return Bindings; }
	const TArray<UBtNodeDefinition*>& GetChildren() const { return Children; }
	UBtSubtreeDefinition* GetSharedSubtree() const { return SharedSubtree; }
	const FString& GetConfigurationError() const { return ConfigurationError; }
	TSubclassOf<UBtRuntimeNode> GetNodeClass() const { return NodeClass; }
	UBtNodeDefinition* GetSubtreeRoot() const { return SubtreeRoot; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class FBtDefinitionCompiler;

	static UBtNodeDefinition* NewDeclaration(EBtNodeKind InKind, FName InLabel, TSubclassOf<UBtRuntimeNode> InNodeClass);
	[[nodiscard]] UBtNodeDefinition* CopyDeclaration() const;

	TArray<TSubclassOf<UBtGuard>> Guards;
	TMap<FName, UBtProvider*> Inputs;
	TArray<FBtParameterBinding> Bindings;
	UBtSubtreeDefinition* SharedSubtree = nullptr;
	FString ConfigurationError;
	EBtNodeKind Kind = EBtNodeKind::Invalid;
	FName Label;
	TSubclassOf<UBtRuntimeNode> NodeClass;
	TArray<UBtNodeDefinition*> Children;
	UBtNodeDefinition* SubtreeRoot = nullptr;
	bool bSealed = false;
	bool bUninterruptible = false;
	FString ProtectionReason;
};
