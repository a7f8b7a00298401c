#pragma once
// The items of a parsed query: select items, ORDER BY and GROUP BY items,
// the columns and values of INSERT and UPDATE, the columns and indexes of
// CREATE and ALTER TABLE, and the JOIN ... ON clauses. Each belongs to one
// query and owns its expression trees.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expression_services.h"
#include "engine/sql/model_property.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class TDataQuery;
class TSourceTable;

// What every item has: the query it belongs to.
class TQueryItem {
  public:
    explicit TQueryItem(TDataQuery& Owner) : FDataQuery(Owner) {}
    TQueryItem(const TQueryItem&) = delete;
    TQueryItem& operator=(const TQueryItem&) = delete;
    TDataQuery& DataQuery() const { return FDataQuery; }

  private:
    TDataQuery& FDataQuery;
};

// One item of a select list. Expression nodes that stand for an aggregate
// computed by a hidden item name that item as their DataSource.
class TResultField : public TQueryItem, public IExpressionObject {
  public:
    using TQueryItem::TQueryItem;

    // A new name also becomes the result name while the item has none,
    // unless it is the "*" of all columns.
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& Value);

  private:
    std::string FFieldName;

  public:
    VELQOR_PROPERTY(TSourceTable*, SourceTable, nullptr)
    VELQOR_PROPERTY(uint16_t, FieldNum)
    VELQOR_PROPERTY(std::string, AliasName) // table qualifier of the column
    VELQOR_PROPERTY(uint8_t, DataType)
    VELQOR_PROPERTY(uint8_t, SubType)
    VELQOR_PROPERTY(uint16_t, DataSize)
    VELQOR_PROPERTY(uint8_t, DataDecimals)
    VELQOR_PROPERTY(std::string, ResultName)
    VELQOR_PROPERTY(bool, AutoResultName, true) // no AS name was given
    VELQOR_PROPERTY(uint16_t, ResultNum)
    VELQOR_PROPERTY(uint8_t, ResultDataType)
    VELQOR_PROPERTY(uint8_t, ResultSubType)
    VELQOR_PROPERTY(uint16_t, ResultDataSize)
    VELQOR_PROPERTY(uint8_t, ResultDataDecimals)
    VELQOR_PROPERTY(bool, IsExpression)
    VELQOR_PROPERTY(TResultCalculation, CalculationType, rcNone)
    VELQOR_PROPERTY(uint16_t, CountNum) // hidden count and sum columns of AVG and STDDEV
    VELQOR_PROPERTY(uint16_t, SumNum)
    VELQOR_PROPERTY(bool, CountAll) // COUNT(*)
    VELQOR_PROPERTY(std::string, ListSeparator)
    VELQOR_PROPERTY(bool, IsHidden)
    VELQOR_PROPERTY(bool, IsAggregateExpression)
    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens)
    VELQOR_PROPERTY(std::string, ResultExpressionLiteral)
    VELQOR_TREE_PROPERTY(ResultExpressionTokens) // the name after AS
};

// A GROUP BY or ORDER BY item: a column, or an integer that names a
// position of the select list.
class TColumnItem : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    VELQOR_PROPERTY(std::string, FieldName)
    VELQOR_PROPERTY(std::string, AliasName)
    VELQOR_PROPERTY(uint16_t, FieldNum) // select-list position, from 1, when the item is an integer
    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens)
};

class TGroupByField : public TColumnItem {
  public:
    using TColumnItem::TColumnItem;
};

class TOrderByField : public TColumnItem {
  public:
    using TColumnItem::TColumnItem;

    VELQOR_PROPERTY(bool, Descending)
};

// A column of INSERT or the target of an UPDATE SET.
class TUpdateField : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    VELQOR_PROPERTY(TSourceTable*, SourceTable, nullptr)
    VELQOR_PROPERTY(std::string, FieldName)
    VELQOR_PROPERTY(uint16_t, FieldNum)
    VELQOR_PROPERTY(std::string, AliasName)
    VELQOR_PROPERTY(uint8_t, DataType)
    VELQOR_PROPERTY(uint8_t, SubType)
    VELQOR_PROPERTY(uint16_t, DataSize)
    VELQOR_PROPERTY(uint8_t, DataDecimals)
    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens)
};

// A value of INSERT ... VALUES or of an UPDATE SET.
class TUpdateValue : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens)
};

// A column of CREATE TABLE or ALTER TABLE.
class TCreateField : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    VELQOR_PROPERTY(std::string, FieldName)
    VELQOR_PROPERTY(std::string, NewFieldName) // REDEFINE to a new name
    VELQOR_PROPERTY(uint16_t, FieldNum)
    VELQOR_PROPERTY(uint8_t, DataType)
    VELQOR_PROPERTY(uint8_t, SubType)
    VELQOR_PROPERTY(uint16_t, Length)
    VELQOR_PROPERTY(uint8_t, Decimals)
    VELQOR_PROPERTY(std::string, Description)
    VELQOR_PROPERTY(bool, DescriptionSet)
    VELQOR_PROPERTY(bool, Required)
    VELQOR_PROPERTY(bool, RequiredSet)
    VELQOR_PROPERTY(uint8_t, CharCase) // 0 NOCHANGE, 1 LOWER, 2 UPPER
    VELQOR_PROPERTY(bool, CharCaseSet)
    VELQOR_PROPERTY(uint8_t, Compression)
    VELQOR_PROPERTY(bool, CompressionSet)
    VELQOR_PROPERTY(std::string, MinimumValue)
    VELQOR_PROPERTY(bool, MinimumValueSet)
    VELQOR_PROPERTY(std::string, MaximumValue)
    VELQOR_PROPERTY(bool, MaximumValueSet)
    VELQOR_PROPERTY(std::string, DefaultValue)
    VELQOR_PROPERTY(bool, DefaultValueSet)
    VELQOR_PROPERTY(bool, AddField)
    VELQOR_PROPERTY(bool, RedefineField)
    VELQOR_PROPERTY(bool, DropField)
    VELQOR_PROPERTY(uint16_t, AtPos) // 0: not given
    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens) // the column name, carrying the parsed type
    VELQOR_PROPERTY(std::string, NewExpressionLiteral)
    VELQOR_TREE_PROPERTY(NewExpressionTokens)
    VELQOR_PROPERTY(bool, OnlyIfExists)
    VELQOR_PROPERTY(bool, OnlyIfNotExists)
};

class TCreateIndexField : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    VELQOR_PROPERTY(std::string, FieldName)
    VELQOR_PROPERTY(bool, Descending)
    VELQOR_PROPERTY(std::string, ExpressionLiteral)
    VELQOR_TREE_PROPERTY(ExpressionTokens)
};

// An index of CREATE INDEX, a PRIMARY KEY, a UNIQUE column or a TEXT INDEX.
class TCreateIndex : public TQueryItem {
  public:
    using TQueryItem::TQueryItem;

    std::vector<std::unique_ptr<TCreateIndexField>>& FieldsList() { return FFieldsList; }

  private:
    std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;

  public:
    VELQOR_PROPERTY(std::string, IndexName)
    VELQOR_PROPERTY(bool, Unique)
    VELQOR_PROPERTY(bool, CaseInsensitive)
    VELQOR_PROPERTY(uint8_t, CompressionLevel) // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
    VELQOR_PROPERTY(bool, NoKeyStats)
    VELQOR_PROPERTY(bool, AddIndex)
    VELQOR_PROPERTY(bool, RedefineIndex)
    VELQOR_PROPERTY(bool, DropIndex)
    VELQOR_PROPERTY(bool, TextIndex)
    VELQOR_PROPERTY(int32_t, Line) // position of the clause, for messages
    VELQOR_PROPERTY(int32_t, Column)
};

// One JOIN ... ON clause as written: the joined table and its condition.
class TJoinExpression : public TQueryItem {
  public:
    // Takes ownership of NextJoinToken.
    TJoinExpression(TDataQuery& Owner, TJoinType JoinType, TExpToken* NextJoinToken,
                    TSourceTable* TargetTable)
        : TQueryItem(Owner), FJoinType(JoinType), FTargetTable(TargetTable), FJoinTokens(NextJoinToken) {}

    TJoinType JoinType() const { return FJoinType; }
    TSourceTable* TargetTable() const { return FTargetTable; }
    TExpToken* JoinTokens() const { return FJoinTokens.get(); }
    // The join that the clause becomes takes the condition over, with the
    // parameter nodes the statement binds.
    TExpToken* ReleaseJoinTokens() { return FJoinTokens.release(); }

  private:
    TJoinType FJoinType;
    TSourceTable* FTargetTable;
    TExpTokenPtr FJoinTokens;
};

} // namespace velqor
