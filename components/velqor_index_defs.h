#pragma once
// The index definitions of a table component: the framework's definitions
// with what the engine keeps per index besides (key compression, whether
// the index keeps key counts).

#include <string>
#include <string_view>

#include "engine/storage/index_definition.h"
#include "platform/data/index_defs.h"

namespace velqor {

class TVELQORIndexDefs;

class TVELQORIndexDef : public TIndexDef {
  public:
    explicit TVELQORIndexDef(TVELQORIndexDefs* Owner);

    TIndexCompression Compression() const { return FCompression; }
    void SetCompression(TIndexCompression Value);
    bool NoKeyStatistics() const { return FNoKeyStatistics; }
    void SetNoKeyStatistics(bool Value);

    // From a framework definition: name, fields, descending fields and
    // options, with no compression and key statistics kept; from one of
    // these also its compression and key statistics.
    void Assign(const TIndexDef& Source);
    // Name, fields, descending fields and options.
    void AssignTo(TIndexDef& Dest) const;

  private:
    TIndexCompression FCompression = icNone;
    bool FNoKeyStatistics = false;
};

class TVELQORIndexDefs : public TIndexDefs {
  public:
    using TIndexDefs::TIndexDefs;

    TVELQORIndexDef* Items(int32_t Index) const { return static_cast<TVELQORIndexDef*>(Item(Index)); }
    TVELQORIndexDef* operator[](int32_t Index) const { return Items(Index); }
    TVELQORIndexDef* AddIndexDef();
    // A name in the collection already raises "Duplicate index name '%s'".
    // Non-empty DescFields adds ixDescending to Options.
    TVELQORIndexDef* Add(std::string_view Name, std::string_view Fields, TIndexOptions Options,
                         std::string_view DescFields = {}, TIndexCompression Compression = icNone,
                         bool NoKeyStatistics = false);
    // None raises "Index '%s' not found".
    TVELQORIndexDef* Find(std::string_view Name) const;
    TVELQORIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
        return static_cast<TVELQORIndexDef*>(TIndexDefs::GetIndexForFields(Fields, CaseInsensitive));
    }
    TVELQORIndexDef* FindIndexForFields(std::string_view Fields) {
        return static_cast<TVELQORIndexDef*>(TIndexDefs::FindIndexForFields(Fields));
    }
};

} // namespace velqor
