#pragma once
// Index definitions: the indexes a dataset's table has, by name, fields
// (names separated by ';') and options.

#include "platform/data/def_collection.h"
#include "platform/data/small_set.h"

#include <string>
#include <string_view>

namespace velqor {

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSmallSet<TIndexOption>;

class TIndexDefs;

class TIndexDef : public TNamedItem {
  public:
    explicit TIndexDef(TIndexDefs* Owner);

    // The indexed fields; empty for an expression index.
    std::string Fields() const;
    void SetFields(std::string_view Value);
    // The fields, or the expression of an expression index.
    const std::string& FieldExpression() const { return FFieldExpression; }
    void SetExpression(std::string_view Value);
    const std::string& DescFields() const { return FDescFields; }
    void SetDescFields(std::string_view Value);
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions Value);

    // "<Primary>" for an unnamed primary index.
    std::string DisplayName() const override;

    void Assign(const TIndexDef& Source);

  private:
    std::string FFieldExpression;
    std::string FDescFields;
    TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
  public:
    using TDefCollection::TDefCollection;

    TIndexDef* Items(int32_t Index) const { return static_cast<TIndexDef*>(Item(Index)); }
    TIndexDef* operator[](int32_t Index) const { return Items(Index); }
    TIndexDef* AddIndexDef();
    // A name in use raises "Duplicate index name '%s'".
    TIndexDef* Add(std::string_view Name, std::string_view Fields, TIndexOptions Options);
    // None raises "Index '%s' not found".
    TIndexDef* Find(std::string_view Name) const;
    // Update first; then the first index (not an expression index; with
    // CaseInsensitive one with ixCaseInsensitive) whose fields equal Fields,
    // else the first whose fields begin with Fields followed by ';' (names
    // compared without regard to ASCII case); nullptr when none.
    TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive);
    // The same without case condition; none raises "No index for fields '%s'".
    TIndexDef* FindIndexForFields(std::string_view Fields);
    void Assign(const TIndexDefs& Source);
};

} // namespace velqor
