#include "engine/storage/index_header_check.h"

#include <algorithm>
#include <string>

#include "engine/storage/data_header.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/repair_names.h"
#include "engine/support/char_classes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/sql_names.h"
#include "engine/support/text_routines.h"

namespace velqor {
namespace {

// The secondary slots in use; a damaged count never reaches past slot 30.
int32_t LastSecondary(const TIndexHeader& Header) {
    return std::min<int32_t>(Header.IndexCount, MaxSecondaryIndexes);
}

bool IsDuplicateSecondaryName(const TIndexDefinitions& Definitions, int32_t Last, int32_t Pos) {
    for (int32_t t = 1; t <= Last; ++t)
        if (t != Pos && CompareTextCI(Definitions[Pos].IndexName, TrimText(Definitions[t].IndexName)) == 0)
            return true;
    return false;
}

// The key bytes of one key field entry, 0 when it names no field. The
// field's size comes from its type: a stored one is not trusted here.
int32_t KeyFieldSize(uint16_t FieldNum, const std::vector<TFieldDefinition>& Fields) {
    if (FieldNum == RecordIDFieldNum) return RecordIDKeySize;
    if (FieldNum == RecordHashFieldNum) return RecordHashKeySize;
    const TFieldDefinition* f = FindFieldByNumber(Fields, FieldNum);
    if (f == nullptr) return 0;
    TFieldDefinition sized = *f;
    SetFieldDataSize(sized);
    return GetFieldKeySize(sized) + 1;
}

// A 0 entry ends the list when the next entry is also 0 (or it is the last).
bool EndsKeyFields(const TIndexDefinition& d, int32_t Pos) {
    return Pos == MaxKeyFields - 1 || d.KeyFields[Pos + 1] == 0;
}

// A repaired name cut to the longest an index name may be, without the
// trailing blanks the cut may leave.
std::string CutIndexName(const std::string& Name) {
    return TrimText(Name.substr(0, MaxIndexNameLength));
}

bool ValidKeySize(int32_t Size, int32_t IndexPageSize) {
    return Size >= 1 && Size <= MaxKeySize && Size <= (IndexPageSize - PageHeaderSize) / 3;
}

bool IsTextIndexField(const TFieldDefinition& f) {
    return f.DataType == dtString || (f.DataType == dtBlob && f.SubType == fsMemo);
}

void RemoveKeyField(TIndexDefinition& d, int32_t Pos) {
    std::copy(d.KeyFields.begin() + Pos + 1, d.KeyFields.end(), d.KeyFields.begin() + Pos);
    d.KeyFields.back() = 0;
    // The descending flags belong to the positions: they move with them.
    std::copy(d.KeyDescendingFields.begin() + Pos + 1, d.KeyDescendingFields.end(),
              d.KeyDescendingFields.begin() + Pos);
    d.KeyDescendingFields.back() = false;
}

} // namespace

const TFieldDefinition* FindFieldByNumber(const std::vector<TFieldDefinition>& Fields, uint16_t FieldNum) {
    for (const auto& f : Fields)
        if (f.FieldNum == FieldNum) return &f;
    return nullptr;
}

bool IsAutoPrimaryIndex(const TIndexDefinition& Definition) {
    return Definition.KeyFields[0] == RecordIDFieldNum;
}

uint16_t CheckIndexHeader(const TIndexHeader& Header, const TIndexDefinitions& Definitions,
                          const std::vector<TFieldDefinition>& Fields, int32_t IndexPageSize) {
    const uint16_t corrupt = VELQOR_HEADERCORRUPT;
    if (!ValidChainNumber(Header.NextFreePage, Header.NextEndingPage)) return corrupt;
    const int32_t last = LastSecondary(Header);
    for (int32_t s = 0; s <= last; ++s) {
        const TIndexDefinition& d = Definitions[s];
        if (s == 0) {
            if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) return corrupt;
        } else {
            if (d.IndexName.empty() || !IsIdentStartChar(d.IndexName[0]) ||
                d.IndexName.size() > MaxIndexNameLength)
                return corrupt;
            if (IsDuplicateSecondaryName(Definitions, last, s)) return corrupt;
        }
        if (d.KeyFieldCount < 1 || d.KeyFieldCount > MaxKeyFields) return corrupt;
        int32_t size = 0;
        for (int32_t pos = 0; pos < MaxKeyFields; ++pos) {
            const uint16_t n = d.KeyFields[pos];
            if (n == 0) {
                if (EndsKeyFields(d, pos)) break;
                return corrupt;
            }
            const TFieldDefinition* f = FindFieldByNumber(Fields, n);
            if (n != RecordIDFieldNum && n != RecordHashFieldNum && (f == nullptr || f->DataType == dtBlob))
                return corrupt;
            size += KeyFieldSize(n, Fields);
        }
        if (!ValidKeySize(size, IndexPageSize)) return corrupt;
        // The pages are laid out by the stored size: it must be the one the
        // fields give, or keys and slots would disagree.
        if (d.KeySize != size + (d.KeyUnique ? 0 : 4)) return corrupt;
        if (!ValidChainNumber(Header.RootPages[s], Header.NextEndingPage) ||
            !ValidChainNumber(Header.DataRootPages[s], Header.NextEndingPage))
            return corrupt;
    }

    const TIndexDefinition& text = Definitions[TextIndexPos];
    if (text.KeyFieldCount > MaxKeyFields) return corrupt;
    if (CompareTextCI(text.IndexName, TextIndexName) != 0 || text.KeySize != TextIndexKeySize ||
        text.KeyCompressionType != icFull || !text.NoKeyStatistics)
        return corrupt;
    for (int32_t pos = 0; pos < MaxKeyFields; ++pos) {
        const uint16_t n = text.KeyFields[pos];
        if (n == 0) {
            if (EndsKeyFields(text, pos)) break;
            return corrupt;
        }
        const TFieldDefinition* f = FindFieldByNumber(Fields, n);
        if (f == nullptr || !IsTextIndexField(*f)) return corrupt;
    }
    if (!ValidChainNumber(Header.RootPages[TextIndexPos], Header.NextEndingPage) ||
        !ValidChainNumber(Header.DataRootPages[TextIndexPos], Header.NextEndingPage))
        return corrupt;
    return 0;
}

bool RepairIndexHeader(TIndexHeader& Header, TIndexDefinitions& Definitions,
                       const std::vector<TFieldDefinition>& Fields, int32_t IndexPageSize, bool VerifyOnly,
                       const THeaderRepairLog& Log) {
    bool valid = true;
    const std::string fixed = RepairEnding(VerifyOnly, ", error fixed");
    const std::string removed = RepairEnding(VerifyOnly, ", error fixed and field removed from index");
    auto finding = [&](const std::string& line) {
        valid = false;
        Log(line);
    };

    for (auto& d : Definitions)
        d.RemoveIndex = false;
    // A bad page pointer is mended by dropping what it led to: the free
    // chain, or the index's tree (the table repair rebuilds every index).
    if (!ValidChainNumber(Header.NextFreePage, Header.NextEndingPage)) {
        finding("Invalid free index page pointer" + fixed);
        if (!VerifyOnly) Header.NextFreePage = 0;
    }

    // Walks the key fields of slot s, logging and (repair) removing entries
    // that are gaps, name no field, or name a field of a type the index
    // cannot hold (a BLOB in an ordinary index, anything but a string or a
    // MEMO in the text index), so that the check accepts what is left; gives
    // the key size and the number of fields counted.
    auto walkKeyFields = [&](TIndexDefinition& d, bool textIndex, int32_t& size, int32_t& counted) {
        size = 0;
        counted = 0;
        int32_t pos = 0;
        while (pos < MaxKeyFields) {
            const uint16_t n = d.KeyFields[pos];
            if (n == 0 && EndsKeyFields(d, pos)) break;
            const TFieldDefinition* f = FindFieldByNumber(Fields, n);
            const bool pseudo = !textIndex && (n == RecordIDFieldNum || n == RecordHashFieldNum);
            std::string line;
            if (n == 0 || (!pseudo && f == nullptr))
                line = "Invalid field number " + std::to_string(n) + " in index " + d.IndexName + removed;
            else if (!pseudo && (textIndex ? !IsTextIndexField(*f) : f->DataType == dtBlob))
                line = "Invalid field type " +
                       SQLTypeName(f->DataType, f->SubType, f->DataSize, f->Decimals) + " in index " +
                       d.IndexName + removed;
            if (line.empty()) {
                size += KeyFieldSize(n, Fields);
                ++counted;
                ++pos;
                continue;
            }
            finding(line);
            if (VerifyOnly)
                ++pos;
            else
                RemoveKeyField(d, pos); // the same position is examined again
        }
    };
    auto checkCountAndPages = [&](TIndexDefinition& d, int32_t s, int32_t counted) {
        if (d.KeyFieldCount != counted) {
            finding("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " +
                    d.IndexName + fixed);
            if (!VerifyOnly) d.KeyFieldCount = static_cast<uint8_t>(counted);
        }
        if (!ValidChainNumber(Header.RootPages[s], Header.NextEndingPage)) {
            finding("Invalid root page pointer for index " + d.IndexName + fixed);
            if (!VerifyOnly) Header.RootPages[s] = 0;
        }
        if (!ValidChainNumber(Header.DataRootPages[s], Header.NextEndingPage)) {
            finding("Invalid data root page pointer for index " + d.IndexName + fixed);
            if (!VerifyOnly) Header.DataRootPages[s] = 0;
        }
    };

    const int32_t last = LastSecondary(Header);
    for (int32_t s = 0; s <= last; ++s) {
        TIndexDefinition& d = Definitions[s];
        if (s > 0) {
            // Another secondary index has the name (trimmed); repaired names
            // have no trailing blanks, so one comparison covers both ways.
            const TNameTaken taken = [&Definitions, last, s](const std::string& name) {
                for (int32_t t = 1; t <= last; ++t)
                    if (t != s && CompareTextCI(name, TrimText(Definitions[t].IndexName)) == 0) return true;
                return false;
            };
            // Tested as the check tests it, so that a repaired name passes:
            // a blank name fails with the first character it lacks, and a
            // leading blank is not trimmed away.
            if (d.IndexName.empty() || !IsIdentStartChar(d.IndexName[0])) {
                finding("Invalid index name for index " + d.IndexName + fixed);
                if (!VerifyOnly) d.IndexName = CutIndexName("_" + d.IndexName);
            }
            if (d.IndexName.size() > MaxIndexNameLength) {
                finding("Invalid index name (too long) for index " + d.IndexName + fixed);
                if (!VerifyOnly) d.IndexName = CutIndexName(d.IndexName);
            }
            if (IsDuplicateSecondaryName(Definitions, last, s)) {
                finding("Duplicate index name for index " + d.IndexName + fixed);
                if (!VerifyOnly) d.IndexName = UniqueRepairName("_" + d.IndexName, MaxIndexNameLength, taken);
            }
        } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
            finding("Invalid primary index definition" + fixed);
            if (!VerifyOnly) {
                if (d.KeyFields[0] == 0) {
                    d = MakeAutoPrimaryIndex();
                } else {
                    d.IndexName.clear();
                    d.KeyUnique = true;
                }
            }
        }

        int32_t size = 0, counted = 0;
        walkKeyFields(d, false, size, counted);
        if (!ValidKeySize(size, IndexPageSize)) {
            finding("Invalid key size of " + std::to_string(size) + " for index " + d.IndexName +
                    RepairEnding(VerifyOnly, ", error fixed and index removed"));
            if (!VerifyOnly) d.RemoveIndex = true;
        } else if (d.KeySize != size + (d.KeyUnique ? 0 : 4)) {
            finding("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.IndexName + fixed);
            if (!VerifyOnly) d.KeySize = static_cast<uint16_t>(size + (d.KeyUnique ? 0 : 4));
        }
        checkCountAndPages(d, s, counted);
    }

    TIndexDefinition& text = Definitions[TextIndexPos];
    if (CompareTextCI(text.IndexName, TextIndexName) != 0 || text.KeySize != TextIndexKeySize ||
        text.KeyCompressionType != icFull || !text.NoKeyStatistics) {
        finding("Invalid index definition for index " + text.IndexName + fixed);
        if (!VerifyOnly) {
            text.IndexName = TextIndexName;
            text.KeySize = TextIndexKeySize;
            text.KeyCompressionType = icFull;
            text.NoKeyStatistics = true;
        }
    }
    int32_t size = 0, counted = 0;
    walkKeyFields(text, true, size, counted);
    checkCountAndPages(text, TextIndexPos, counted);

    if (!VerifyOnly) {
        for (int32_t s = last; s >= 0; --s)
            if (Definitions[s].RemoveIndex) DeleteIndexSlot(Header, Definitions, s, true);
        Header.VersionNum = TableFileVersion;
        Header.IsDirty = true;
    }
    return valid;
}

void DeleteIndexSlot(TIndexHeader& Header, TIndexDefinitions& Definitions, int32_t IndexPos,
                     bool AdjustIndexDefinitions) {
    if (IndexPos < 0 || IndexPos > MaxSecondaryIndexes) return;
    if (AdjustIndexDefinitions && IndexPos >= 1) {
        for (int32_t s = IndexPos; s < MaxSecondaryIndexes; ++s) {
            Definitions[s] = Definitions[s + 1];
            Header.RootPages[s] = Header.RootPages[s + 1];
            Header.DataRootPages[s] = Header.DataRootPages[s + 1];
        }
        Definitions[MaxSecondaryIndexes] = TIndexDefinition{};
        Header.RootPages[MaxSecondaryIndexes] = 0;
        Header.DataRootPages[MaxSecondaryIndexes] = 0;
        if (Header.IndexCount > 0) --Header.IndexCount;
    } else if (IndexPos >= 1 || !IsAutoPrimaryIndex(Definitions[0])) {
        Header.RootPages[IndexPos] = 0;
        if (IndexPos == 0) Definitions[0] = MakeAutoPrimaryIndex();
    }
    Header.IsDirty = true;
}

} // namespace velqor
