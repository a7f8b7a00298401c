#pragma once
// The field definitions of a table component: the framework's definitions
// with what the engine keeps per field besides (default, minimum and
// maximum as text, description, character case, BLOB compression).
//
// Setting the data type gives the type's default size: 20 for the text
// types, 4 for ftBCD, 16 for the byte types, 10 for ftArray, 38 for ftGuid,
// 0 otherwise. A size is checked whole against the type (see
// CheckFieldSize); a refused size raises "Invalid field size" and the
// definition keeps the size it had.

#include <cstdint>
#include <string>
#include <string_view>

#include "components/field_definition_values.h"
#include "platform/data/dataset.h"
#include "platform/data/field_defs.h"

namespace velqor {

class TVELQORFieldDefs;

// The default size of a field definition of DataType.
int32_t DefaultFieldSize(TFieldType DataType);

// The values of a new definition beyond its name and type.
struct TVELQORFieldDefValues {
    int32_t Size = 0;
    bool Required = false;
    std::string DefaultValue;
    std::string MinValue;
    std::string MaxValue;
    std::string Description;
    TFieldCharCase CharCase = fcNoChange;
    uint8_t Compression = 0;
};

class TVELQORFieldDef : public TFieldDef {
  public:
    explicit TVELQORFieldDef(TVELQORFieldDefs* Owner);
    // The size is checked before the definition joins Owner: a refused one
    // leaves no item behind.
    TVELQORFieldDef(TVELQORFieldDefs* Owner, std::string_view Name, TFieldType DataType,
                    const TVELQORFieldDefValues& Values, int32_t FieldNo);

    // Also sets the type's default size.
    void SetDataType(TFieldType Value);
    void SetSize(int32_t Value);

    const std::string& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(std::string_view Value);
    const std::string& MinValue() const { return FMinValue; }
    void SetMinValue(std::string_view Value);
    const std::string& MaxValue() const { return FMaxValue; }
    void SetMaxValue(std::string_view Value);
    const std::string& Description() const { return FDescription; }
    void SetDescription(std::string_view Value);
    TFieldCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TFieldCharCase Value);
    uint8_t Compression() const { return FCompression; }
    void SetCompression(uint8_t Value);

    // The maker of this definition's fields: the dataset's, when the
    // definition belongs to a dataset's collection and its type has one;
    // else nullptr.
    TFieldClass FieldClass() const;

    // From a framework definition: number, name, type, size (checked) and
    // attributes; from one of these also the texts, case and compression.
    void Assign(const TFieldDef& Source);
    // Number, name, type, size and attributes; precision 0, not an internal
    // calculated field.
    void AssignTo(TFieldDef& Dest) const;
    // A field of this definition owned by Owner, named FieldName (or the
    // definition's name), joined to the collection's dataset. A type
    // without field maker raises "Field '%s' is of an unknown type".
    TField* CreateField(TComponent* Owner, std::string_view FieldName = {}) const;

  private:
    std::string FDefaultValue;
    std::string FMinValue;
    std::string FMaxValue;
    std::string FDescription;
    TFieldCharCase FCharCase = fcNoChange;
    uint8_t FCompression = 0;
};

class TVELQORFieldDefs : public TFieldDefs {
  public:
    using TFieldDefs::TFieldDefs;

    TVELQORFieldDef* Items(int32_t Index) const { return static_cast<TVELQORFieldDef*>(Item(Index)); }
    TVELQORFieldDef* operator[](int32_t Index) const { return Items(Index); }
    TVELQORFieldDef* AddFieldDef();
    TVELQORFieldDef* InsertFieldDef(int32_t InsertPos);
    // An empty name raises "Field name missing"; a refused size leaves no
    // new item. FieldNo 0: not yet known.
    TVELQORFieldDef* Add(std::string_view Name, TFieldType DataType, const TVELQORFieldDefValues& Values = {},
                         int32_t FieldNo = 0);
    TVELQORFieldDef* Insert(int32_t InsertPos, std::string_view Name, TFieldType DataType,
                            const TVELQORFieldDefValues& Values = {}, int32_t FieldNo = 0);
    // None raises "Field '%s' not found".
    TVELQORFieldDef* Find(std::string_view Name) const;
    // Brings the definitions up to date through the dataset's own field
    // definitions, which read the table when they are not.
    void Update();

  protected:
    // The collection's item notice stays reachable beside Update above.
    using TFieldDefs::Update;

  private:
    TVELQORFieldDef* AddAt(int32_t InsertPos, std::string_view Name, TFieldType DataType,
                           const TVELQORFieldDefValues& Values, int32_t FieldNo);
};

} // namespace velqor
