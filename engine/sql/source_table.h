#pragma once
// A table of a statement as the text names it: its database (a folder, the
// in-memory database or, on a server, a database name), its table name and
// its correlation name, with where the name stands for messages. Opening
// the table, reading it and its joins come with query preparation.

#include <cstdint>
#include <string>

#include "engine/expr/expression_services.h"
#include "engine/sql/model_property.h"

namespace velqor {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

class TSourceTable : public IExpressionObject {
  public:
    explicit TSourceTable(TDataQuery& Owner) : FDataQuery(Owner) {}
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery& DataQuery() const { return FDataQuery; }
    TDataDirectory* DataDirectory() const { return FDataDirectory; }
    TDataCursor* DataCursor() const { return FDataCursor; }
    const std::string& DirectoryName() const { return FDirectoryName; }

    // A name with a path ("data\orders", "Memory\Temp") names its own
    // database; a bare name the statement's. The data extension is dropped,
    // and the table name becomes the alias while none is set. Ignored once
    // the table is open.
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value);
    const std::string& AliasName() const { return FAliasName; }
    void SetAliasName(const std::string& Value);

  private:
    TDataQuery& FDataQuery;
    // Set when preparation opens the table.
    TDataDirectory* FDataDirectory = nullptr;
    TDataCursor* FDataCursor = nullptr;
    std::string FDirectoryName;
    std::string FTableName;
    std::string FAliasName;
    std::string FWrittenName; // the value last given to SetTableName

  public:
    VELQOR_PROPERTY(uint16_t, JoinOrder)
    VELQOR_PROPERTY(uint16_t, OutputOrder) // 1-based position in the text
    VELQOR_PROPERTY(bool, Exclusive)
    VELQOR_PROPERTY(int32_t, Line) // position of the name in the text
    VELQOR_PROPERTY(int32_t, Column)
};

} // namespace velqor
