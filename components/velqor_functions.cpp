/*
 * Keeps a list of custom functions with their parameter types and turns it into the definition
 * records the engine takes. Functions of one name are tied together by FunctionRef, which caches
 * its answer against the list's FGeneration counter; names and result types are read and written
 * through it, while parameters stay with their own function. A change first climbs through
 * CheckChange, from parameters to function to list to engine instance, before anything is
 * modified. BuildFunctionDefinitions then validates the functions one by one and fills the slots.
 */
#include "components/velqor_functions.h"

#include <memory>

#include "components/component_messages.h"
#include "components/param_types.h"
#include "components/velqor_engine_instance.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"

namespace velqor {
namespace {

constexpr std::string_view SFunctionNotFound = "Function '%s' not found";
constexpr std::string_view SNoFunctionResultType = "No function result type for function '%s'";
constexpr std::string_view SNoFunctionParamType = "Function parameter data type missing for function '%s'";
constexpr std::string_view STooManyFunctionParams = "Function '%s' has %s parameters: at most %s are allowed";
constexpr std::string_view STooManyFunctions = "Too many functions (%s): at most %s are allowed";

} // namespace

// --- Parameter ---

TVELQORFunctionParam::TVELQORFunctionParam(TVELQORFunctionParams* Owner) : TCollectionItem(Owner) {}

void TVELQORFunctionParam::SetDataType(TFieldType Value) {
    if (Value == FDataType) return;
    if (auto* params = static_cast<TVELQORFunctionParams*>(Collection())) params->CheckChange();
    FDataType = Value;
    Changed(false);
}

// --- Parameters ---

TVELQORFunctionParam* TVELQORFunctionParams::CreateFunctionParam(TFieldType DataType) {
    // Checked before the item is made, so a refusal adds nothing. SetDataType would not catch
    // ftUnknown, the value a new parameter already has.
    CheckChange();
    auto* param = new TVELQORFunctionParam(this);
    param->SetDataType(DataType);
    return param;
}

bool TVELQORFunctionParams::IsEqual(const TVELQORFunctionParams& Value) const {
    if (Count() != Value.Count()) return false;
    for (int32_t i = 0; i < Count(); ++i)
        if (Items(i)->DataType() != Value.Items(i)->DataType()) return false;
    return true;
}

void TVELQORFunctionParams::Assign(const TVELQORFunctionParams& Source) {
    // Clear would empty the source too if both were the same list.
    if (&Source == this) return;
    CheckChange();
    Updating([&] {
        Clear();
        for (int32_t i = 0; i < Source.Count(); ++i)
            CreateFunctionParam(Source.Items(i)->DataType());
    });
}

void TVELQORFunctionParams::CheckChange() const {
    if (FOwner != nullptr) FOwner->CheckChange();
}

// --- Function ---

TVELQORFunction::TVELQORFunction(TVELQORFunctions* Owner) : TCollectionItem(Owner) {}

TVELQORFunction* TVELQORFunction::FunctionRef() const {
    auto* functions = static_cast<TVELQORFunctions*>(Collection());
    auto* self = const_cast<TVELQORFunction*>(this);
    // Nameless functions are not grouped, and without a list there is nothing to search.
    if (functions == nullptr || FName.empty()) return self;
    // The list's counter starts at 1 and the stored one at 0, so the first call for a named
    // function does the search.
    if (FFunctionRef != nullptr && FFunctionRefGeneration == functions->FGeneration) return FFunctionRef;
    FFunctionRef = self;
    for (int32_t i = 0; i < functions->Count(); ++i) {
        auto* item = static_cast<TVELQORFunction*>(functions->Item(i));
        // Compares the raw FName, since Name() would call back into this method. Reaching this
        // item ends the search, as just an earlier one can stand for it: in Total, Tax, TOTAL the
        // third refers to the first.
        if (item == this || CompareTextCI(item->FName, FName) == 0) {
            FFunctionRef = item;
            break;
        }
    }
    FFunctionRefGeneration = functions->FGeneration;
    return FFunctionRef;
}

void TVELQORFunction::SetName(const std::string& Value) {
    TVELQORFunction* ref = FunctionRef();
    if (Value == ref->FName) return;
    CheckChange();
    ref->FName = Value;
    // A new name can move functions between groups, so the cached references of the whole list
    // must go stale.
    if (auto* functions = static_cast<TVELQORFunctions*>(Collection())) ++functions->FGeneration;
    ref->Changed(false);
}

void TVELQORFunction::SetResultType(TFieldType Value) {
    TVELQORFunction* ref = FunctionRef();
    if (Value == ref->FResultType) return;
    CheckChange();
    ref->FResultType = Value;
    ref->Changed(false);
}

void TVELQORFunction::SetParams(const TVELQORFunctionParams& Value) {
    FFunctionParams.Assign(Value);
}

void TVELQORFunction::Assign(const TVELQORFunction& Source) {
    if (&Source == this) return;
    // The result type comes first: a new, still nameless function is its own reference and takes
    // the value itself. After SetName the write could land in an earlier function of the same
    // name.
    SetResultType(Source.ResultType());
    SetName(Source.Name());
    SetParams(Source.Params());
}

std::string TVELQORFunction::DisplayName() const {
    return Name().empty() ? TCollectionItem::DisplayName() : Name();
}

void TVELQORFunction::CheckChange() const {
    if (auto* functions = static_cast<TVELQORFunctions*>(Collection())) functions->CheckChange();
}

// --- Functions ---

TVELQORFunction* TVELQORFunctions::Items(int32_t Index) const {
    return static_cast<TVELQORFunction*>(Item(Index))->FunctionRef();
}

TVELQORFunction* TVELQORFunctions::CreateFunction(TFieldType ResultType, const std::string& FunctionName) {
    CheckChange();
    auto* function = new TVELQORFunction(this);
    // With the name set first, the result type goes to the reference function: adding a second
    // Total as ftString turns a first Total of ftBCD into ftString as well.
    function->SetName(FunctionName);
    function->SetResultType(ResultType);
    return function;
}

TVELQORFunction* TVELQORFunctions::FindFunction(std::string_view Value) const {
    for (int32_t i = 0; i < Count(); ++i) {
        auto* function = static_cast<TVELQORFunction*>(Item(i));
        if (CompareTextCI(function->Name(), Value) == 0) return function;
    }
    return nullptr;
}

TVELQORFunction* TVELQORFunctions::FunctionByName(std::string_view Value) const {
    TVELQORFunction* function = FindFunction(Value);
    if (function == nullptr) DatabaseErrorFmt(SFunctionNotFound, {Value});
    return function;
}

bool TVELQORFunctions::IsEqual(const TVELQORFunctions& Value) const {
    if (Count() != Value.Count()) return false;
    for (int32_t i = 0; i < Count(); ++i)
        if (Items(i)->Name() != Value.Items(i)->Name() ||
            Items(i)->ResultType() != Value.Items(i)->ResultType())
            return false;
    return true;
}

void TVELQORFunctions::Assign(const TVELQORFunctions& Source) {
    if (&Source == this) return;
    CheckChange();
    Updating([&] {
        Clear();
        // Item gives the stored function where Items would give the reference one, so functions
        // sharing a name bring their own parameters.
        for (int32_t i = 0; i < Source.Count(); ++i)
            (new TVELQORFunction(this))->Assign(*static_cast<TVELQORFunction*>(Source.Item(i)));
    });
}

uint16_t TVELQORFunctions::BuildFunctionDefinitions(TFunctionDefinitionSlots& Definitions) const {
    if (Count() > kMaxFunctionDefinitions)
        DatabaseErrorFmt(STooManyFunctions,
                         {std::to_string(Count()), std::to_string(kMaxFunctionDefinitions)});
    // The slots grow but are not cut back, so those past the returned count keep their old
    // content.
    if (Definitions.size() < static_cast<size_t>(Count())) Definitions.resize(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        const TVELQORFunction* function = Items(i);
        const TVELQORFunctionParams& params = function->Params();
        const std::string& name = function->Name();
        // The record holds the types of MaxParams parameters and no more.
        if (params.Count() > static_cast<int32_t>(TFunctionDefinition::MaxParams))
            DatabaseErrorFmt(STooManyFunctionParams, {name, std::to_string(params.Count()),
                                                      std::to_string(TFunctionDefinition::MaxParams)});
        // Filled apart and moved into its slot when complete: a refused function leaves its slot
        // untouched, though those before it are already replaced.
        auto definition = std::make_unique<TFunctionDefinition>();
        // Names alike up to MaxNameLength become equal in the records.
        definition->FunctionName = name.substr(0, TFunctionDefinition::MaxNameLength);
        const TEngineFieldType result = EngineTypeOfParam(function->ResultType());
        // A type code of 0 means the field type has no engine form.
        if (result.DataType == 0) DatabaseErrorFmt(SNoFunctionResultType, {name});
        definition->ResultType = result.DataType;
        definition->ResultSubType = result.SubType;
        definition->ParamCount = static_cast<uint8_t>(params.Count());
        for (int32_t p = 0; p < params.Count(); ++p) {
            const TEngineFieldType type = EngineTypeOfParam(params.Items(p)->DataType());
            if (type.DataType == 0) DatabaseErrorFmt(SNoFunctionParamType, {name});
            // Type and subtype lie side by side: parameter 0 takes elements 0 and 1, parameter 2
            // takes 4 and 5.
            definition->ParamDefinitions[static_cast<size_t>(2 * p)] = type.DataType;
            definition->ParamDefinitions[static_cast<size_t>(2 * p + 1)] = type.SubType;
        }
        Definitions[static_cast<size_t>(i)] = std::move(definition);
    }
    return static_cast<uint16_t>(Count());
}

void TVELQORFunctions::CheckChange() const {
    if (FInstance != nullptr) FInstance->CheckInactive();
}

// Raising the counter outdates the cached references of the whole list at once, without visiting
// the functions.
void TVELQORFunctions::Update(TCollectionItem*) {
    ++FGeneration;
}

void TVELQORFunctions::Notify(TCollectionItem*, TCollectionNotification) {
    ++FGeneration;
}

} // namespace velqor
