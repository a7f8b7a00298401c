#pragma once
// The custom SQL and filter functions the engine instance declares to the
// engine: each a name, a result type and the types of its parameters.
// Several functions may share a name; the first of them is the reference
// function, whose name and result type every one of them shows.
//
// Every change requires an inactive engine ("Cannot perform this operation
// when the engine is active"), since the engine reads the definitions when
// it starts; writing a value equal to the current one asks nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/function_definition.h"
#include "engine/storage/engine_callbacks.h"
#include "platform/data/collection.h"
#include "platform/data/field_type.h"

namespace velqor {

class TVELQOREngineInstance;
class TVELQORFunction;
class TVELQORFunctionParams;
class TVELQORFunctions;

class TVELQORFunctionParam : public TCollectionItem {
  public:
    explicit TVELQORFunctionParam(TVELQORFunctionParams* Owner);

    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    void Assign(const TVELQORFunctionParam& Source) { SetDataType(Source.DataType()); }

  private:
    TFieldType FDataType = ftUnknown;
};

class TVELQORFunctionParams : public TCollection {
  public:
    explicit TVELQORFunctionParams(TVELQORFunction* Owner = nullptr) : FOwner(Owner) {}

    TVELQORFunction* Owner() const { return FOwner; }
    TVELQORFunctionParam* Items(int32_t Index) const {
        return static_cast<TVELQORFunctionParam*>(Item(Index));
    }
    TVELQORFunctionParam* CreateFunctionParam(TFieldType DataType);
    // Same count and pairwise the same data type.
    bool IsEqual(const TVELQORFunctionParams& Value) const;
    // Source's parameters, replacing these.
    void Assign(const TVELQORFunctionParams& Source);

    // Refuses a change while the owning engine instance is active.
    void CheckChange() const;

  private:
    TVELQORFunction* FOwner;
};

class TVELQORFunction : public TCollectionItem {
  public:
    explicit TVELQORFunction(TVELQORFunctions* Owner);

    // The first function of the collection with this one's name, else
    // this one.
    TVELQORFunction* FunctionRef() const;

    const std::string& Name() const { return FunctionRef()->FName; }
    void SetName(const std::string& Value);
    TFieldType ResultType() const { return FunctionRef()->FResultType; }
    void SetResultType(TFieldType Value);
    TVELQORFunctionParams& Params() { return FFunctionParams; }
    const TVELQORFunctionParams& Params() const { return FFunctionParams; }
    // Copies Value's parameters.
    void SetParams(const TVELQORFunctionParams& Value);
    // Result type, name and parameters of Source.
    void Assign(const TVELQORFunction& Source);
    std::string DisplayName() const override;

    // Refuses a change while the owning engine instance is active.
    void CheckChange() const;

  private:
    mutable TVELQORFunction* FFunctionRef = nullptr;
    mutable uint64_t FFunctionRefGeneration = 0;
    std::string FName;
    TFieldType FResultType = ftUnknown;
    TVELQORFunctionParams FFunctionParams{this};
};

class TVELQORFunctions : public TCollection {
  public:
    // Instance: whose activity refuses changes (none: no check).
    explicit TVELQORFunctions(TVELQOREngineInstance* Instance = nullptr) : FInstance(Instance) {}

    // The reference function of the item at Index.
    TVELQORFunction* Items(int32_t Index) const;
    TVELQORFunction* CreateFunction(TFieldType ResultType, const std::string& FunctionName);
    // The first function of that name (case ignored under the user's
    // locale), or nil; FunctionByName raises "Function '%s' not found".
    TVELQORFunction* FindFunction(std::string_view Value) const;
    TVELQORFunction* FunctionByName(std::string_view Value) const;
    // Same count and pairwise the same name (exactly) and result type.
    bool IsEqual(const TVELQORFunctions& Value) const;
    // Source's functions, replacing these.
    void Assign(const TVELQORFunctions& Source);

    // One definition per function in Definitions (slot n is element n - 1),
    // answering their count. Refused with a database error naming the
    // function: a result or parameter type without an engine form, more
    // than TFunctionDefinition::MaxParams parameters; and more functions
    // than the engine has slots for.
    uint16_t BuildFunctionDefinitions(TFunctionDefinitionSlots& Definitions) const;

    void CheckChange() const;

  protected:
    void Update(TCollectionItem* Item) override;
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

  private:
    friend class TVELQORFunction;
    TVELQOREngineInstance* FInstance;
    uint64_t FGeneration = 1;
};

} // namespace velqor
