// A reusable subtree body with its parameter schema, shared by every call of it.
#pragma once

#include "CoreUObject.h"

class UBtNodeDefinition;
class UBtParameters;

/**
 * A reusable body declaration with a typed parameter schema. Calls made with
 * UBtNodeDefinition::MakeCall place it; a successful compile that calls it seals it and its schema.
 */
class UBtSubtreeDefinition : public UObject
{
	DECLARE_CLASS(UBtSubtreeDefinition, UObject, CLASS_None)

public:
	UBtSubtreeDefinition() = default;

	/** A new definition in the transient package, with that label, an empty schema and no root. */
	static UBtSubtreeDefinition* Create(FName InLabel);

	/** False when sealed (nothing changes); otherwise sets the root (null allowed). */
	bool TrySetRoot(UBtNodeDefinition* InRoot);
	/** TrySetRoot with the result dropped: silently ignored when sealed. */
	void SetRoot(UBtNodeDefinition* InRoot);

	UBtNodeDefinition* GetRoot() const;
	FName GetLabel() const;
	bool IsSealed() const;

	/** The schema; created with the definition and never replaced (read-only for scripts). */
	UBtParameters* Parameters = nullptr;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class FBtDefinitionCompiler;

	UBtNodeDefinition* Root = nullptr;
	FName Label;
	bool bSealed = false;
};
