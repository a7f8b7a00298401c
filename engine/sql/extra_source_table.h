#pragma once
// A table that a function of a statement names rather than reads, as
// LASTAUTOINC('T01_USUA') and IDENT_CURRENT('T01_USUA') do: a source table
// that the evaluator asks for the table's last auto-increment value.

#include "engine/expr/expression_evaluator.h"
#include "engine/sql/source_table.h"

namespace velqor {

class TExtraSourceTable : public TSourceTable, public IEvaluationDataSource {
  public:
    using TSourceTable::TSourceTable;

    bool IsSourceTable() const override { return true; }
    std::string TableName() const override { return TSourceTable::TableName(); }
    // The functions that name a table search no text in it.
    bool TextSearch(uint16_t, const std::string&, std::string_view, const uint8_t*, int32_t) override {
        return false;
    }
    int32_t TextOccurs(uint16_t, const std::string&, std::string_view, const uint8_t*, int32_t) override {
        return 0;
    }
    // The table's last auto-increment value, as its open cursor sees it
    // (the statement's transaction included); 0 while it is not open.
    int32_t LastAutoIncID() override;
};

} // namespace velqor
