/*
 * Tests a data file's header against its field definitions and the file's size, in two ways. The
 * check stops at the first broken rule and returns its code; the repair goes on through all
 * fields, logs each finding and, unless it only verifies, mends it in place. Both follow one
 * chain: type and length give a field's size, the sizes give the offsets and the record length,
 * and the record length gives the slot count. The order of steps follows that chain, since a later
 * value can only be judged once the earlier ones are settled. Both overwrite the sizes in the
 * caller's definitions, even when nothing is mended.
 */
#include "engine/storage/data_header_check.h"

#include <algorithm>
#include <climits>
#include <string>

#include "engine/storage/field_definition_format.h"
#include "engine/storage/record_header.h"
#include "engine/storage/repair_names.h"
#include "engine/support/char_classes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {
namespace {

// The types that carry a declared length; for every other type a Length other than 0 is an error.
bool HasLength(uint8_t DataType) {
    return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

uint16_t MaxLength(const TFieldDefinition& f) {
    return f.SubType == fsWideChar ? 256 : 512;
}

// Whether another field's name, trimmed, equals this one.
bool IsDuplicateName(const std::vector<TFieldDefinition>& Fields, size_t Pos) {
    // Only the other name is trimmed: "Qty" and "Qty " clash when Pos is at "Qty", so callers run
    // this for each field in turn.
    for (size_t j = 0; j < Fields.size(); ++j)
        if (j != Pos && CompareTextCI(Fields[Pos].FieldName, TrimText(Fields[j].FieldName)) == 0) return true;
    return false;
}

// Derived values, so this has to run again after Length or Decimals changes and before DataSize is
// added to a running offset.
void ComputeSizes(TFieldDefinition& f) {
    SetFieldDataSize(f);
    SetFieldDataDecimals(f);
}

// A repaired name cut to the longest a field name may be, without the
// trailing blanks the cut may leave.
std::string CutName(const std::string& Name) {
    return TrimText(Name.substr(0, MaxFieldNameLength));
}

int32_t RoundToRecord(int32_t Running) {
    // Rounds up to a multiple of 8 and leaves exact multiples alone: 51 gives 58 / 8 * 8 = 56, and
    // 56 stays 56.
    return (Running + 7) / 8 * 8;
}

// Whole slots in a file of this size, and the bytes after the last one.
struct TSlotCount {
    int32_t Slots = 0;
    int64_t Remainder = 0;
};

// With a header of 1280 bytes and slots of 40, a file of 1410 bytes has a body of 130: 3 slots and
// a remainder of 10.
TSlotCount CountSlots(int64_t FileSize, int64_t HeaderSize, int32_t RecordLength) {
    TSlotCount c;
    // Without a slot length nothing can be counted, and nothing is cut.
    if (FileSize <= HeaderSize || RecordLength <= 0) return c;
    const int64_t body = FileSize - HeaderSize;
    // The cap leaves room for the callers' Slots + 1, which would otherwise overflow an int32_t.
    c.Slots = static_cast<int32_t>(std::min<int64_t>(body / RecordLength, INT32_MAX - 1));
    c.Remainder = body % RecordLength;
    return c;
}

} // namespace

int64_t DataHeaderSizeFor(uint16_t FieldCount) {
    return DataHeaderSize + static_cast<int64_t>(FieldDefinitionSize) * FieldCount;
}

// Relies on DataSize being set already. Sizes 4 and 20 give 25 + 5 + 21 = 51, rounded to 56; an
// expression field adds nothing.
int32_t ComputeRecordLength(const std::vector<TFieldDefinition>& Fields) {
    int32_t running = RecordHeaderSize;
    for (const auto& f : Fields)
        if (!f.ExpressionField) running += f.DataSize + 1;
    return RoundToRecord(running);
}

uint16_t CheckRecordLayout(const TDataHeader& Header, std::vector<TFieldDefinition>& Fields) {
    // Every size is recomputed before any test can return: whatever the
    // result, no field is left with the size it had on disk.
    std::vector<bool> sizeContradicts(Fields.size());
    for (size_t i = 0; i < Fields.size(); ++i) {
        // The contradiction has to be noted before ComputeSizes replaces the stored size it is
        // about.
        sizeContradicts[i] = FieldDataSizeContradictsType(Fields[i]);
        ComputeSizes(Fields[i]);
    }
    int32_t running = RecordHeaderSize;
    for (size_t i = 0; i < Fields.size(); ++i) {
        const TFieldDefinition& f = Fields[i];
        if (f.FieldName.empty() || !IsIdentStartChar(f.FieldName[0]) ||
            f.FieldName.size() > MaxFieldNameLength)
            return VELQOR_HEADERCORRUPT;
        for (size_t j = 0; j < Fields.size(); ++j)
            if (j != i && Fields[j].FieldNum == f.FieldNum) return VELQOR_HEADERCORRUPT;
        if (IsDuplicateName(Fields, i)) return VELQOR_HEADERCORRUPT;
        if (f.DataType == dtUnknown) return VELQOR_HEADERCORRUPT;
        // Types with a length are held to the upper bound only; the others must have 0.
        if (HasLength(f.DataType) ? f.Length > MaxLength(f) : f.Length != 0) return VELQOR_HEADERCORRUPT;
        // A stored size the type does not give would size keys and values
        // apart from what they hold.
        if (sizeContradicts[i]) return VELQOR_HEADERCORRUPT;
        if (!IsValidDefaultValue(f.Default, f.DataType) || !IsValidDefaultValue(f.Minimum, f.DataType) ||
            !IsValidDefaultValue(f.Maximum, f.DataType))
            return VELQOR_HEADERCORRUPT;
        if (f.Decimals != 0 && f.DataType != dtBCD) return VELQOR_HEADERCORRUPT;
        // Fields lie end to end, each taking DataSize + 1 bytes: the first is at 25 and, if its
        // DataSize is 4, the second must be at 30.
        if (f.Offset != running) return VELQOR_HEADERCORRUPT;
        if (f.FieldNum != i + 1) return VELQOR_HEADERCORRUPT;
        running += f.DataSize + 1;
    }
    // Compared as int32_t, so a total too large for the 16-bit RecordLength fails here instead of
    // wrapping into a match.
    if (RoundToRecord(running) != Header.RecordLength) return VELQOR_HEADERCORRUPT;
    return 0;
}

uint16_t CheckDataHeader(const TDataHeader& Header, std::vector<TFieldDefinition>& Fields, int64_t FileSize) {
    // Runs first because it recomputes the sizes, but its result is held back: with a bad locale
    // and a bad layout, the locale code is returned.
    const uint16_t layout = CheckRecordLayout(Header, Fields);
    if (Header.LocaleID != 0 && !IsValidLocaleID(Header.LocaleID)) return VELQOR_CANNOTLOADLDDRV;
    if (layout != 0) return layout;

    // The slot counts hold for an empty file too: it has no slot to point at.
    const int64_t headerSize = DataHeaderSizeFor(static_cast<uint16_t>(Fields.size()));
    // CountSlots gives zero slots for a file shorter than its header, which would pass for an
    // empty table without this test.
    if (FileSize < headerSize) return VELQOR_HEADERCORRUPT;
    const TSlotCount c = CountSlots(FileSize, headerSize, Header.RecordLength);
    if (c.Remainder != 0) return VELQOR_HEADERCORRUPT;
    // The first slot number past the end of the file: 4 for three slots, 1 for none.
    if (Header.NextEndingRecord != c.Slots + 1) return VELQOR_HEADERCORRUPT;
    if (Header.NextFreeRecord < 0 || Header.NextFreeRecord > c.Slots) return VELQOR_HEADERCORRUPT;
    return 0;
}

// The result tells whether anything was found, not whether anything is still wrong, so a fully
// mended header also returns false. Mended values feed the later tests, whereas VerifyOnly carries
// on with the stored ones; the two modes can therefore log different findings for the same header.
bool RepairDataHeader(TDataHeader& Header, std::vector<TFieldDefinition>& Fields, int64_t& FileSize,
                      bool VerifyOnly, const THeaderRepairLog& Log,
                      const std::function<void(int64_t)>& CutFile) {
    bool valid = true;
    const std::string fixed = RepairEnding(VerifyOnly, ", error fixed");
    // Every finding goes through here, which keeps the result and the log in step.
    auto finding = [&](const std::string& line) {
        valid = false;
        Log(line);
    };

    int32_t running = RecordHeaderSize;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TFieldDefinition& f = Fields[i];
        // Taken before ComputeSizes, which overwrites the stored size being tested.
        const bool sizeContradicts = FieldDataSizeContradictsType(f);
        ComputeSizes(f);
        // Still the stored number, since FieldNum is mended further down: a third field stored as
        // 7 is named from "Repaired_Fld7".
        const std::string number = std::to_string(f.FieldNum);
        // Another field has the name (trimmed); repaired names have no
        // trailing blanks, so that one comparison covers both ways round.
        const TNameTaken taken = [&Fields, i](const std::string& name) {
            for (size_t j = 0; j < Fields.size(); ++j)
                if (j != i && CompareTextCI(name, TrimText(Fields[j].FieldName)) == 0) return true;
            return false;
        };
        // A name found empty is reported once; the other name tests need a name.
        bool nameTestable = true;
        if (f.FieldName.empty()) {
            finding("Invalid field name (blank) for field # " + number + " in table header" + fixed);
            if (VerifyOnly)
                nameTestable = false;
            else
                f.FieldName = UniqueRepairName("Repaired_Fld" + number, MaxFieldNameLength, taken);
        }
        if (nameTestable) {
            if (!IsIdentStartChar(AsciiUpperChar(f.FieldName[0]))) {
                finding("Invalid field name (first character) for field " + f.FieldName + " in table header" +
                        fixed);
                // The added "_" can push a name of full length over the limit, hence the cut. It
                // also means an overlong name mended here no longer meets the length test below.
                if (!VerifyOnly) f.FieldName = CutName("_" + f.FieldName);
            }
            if (f.FieldName.size() > MaxFieldNameLength) {
                finding("Invalid field name (too long) for field " + f.FieldName + " in table header" +
                        fixed);
                if (!VerifyOnly) f.FieldName = CutName(f.FieldName);
            }
            // Comes after the other name repairs because cutting a name can make it equal to
            // another. Of two fields named "Qty", the first is renamed, starting from "_1Qty" if
            // its number is 1, and the second then no longer clashes.
            if (IsDuplicateName(Fields, i)) {
                finding("Invalid field name (duplicate) for field " + f.FieldName + " in table header" +
                        fixed);
                // The number leads the old name after a "_", which keeps the
                // name an identifier.
                if (!VerifyOnly)
                    f.FieldName = UniqueRepairName("_" + number + f.FieldName, MaxFieldNameLength, taken);
            }
        }
        const std::string& name = f.FieldName;
        // Reported but left as it is, so a later CheckRecordLayout still rejects the table.
        if (f.DataType == dtUnknown)
            finding("Invalid field data type (Unknown) for field " + name + " in table header" +
                    RepairEnding(VerifyOnly, ", error cannot be fixed"));
        bool lengthFound = false;
        if (HasLength(f.DataType)) {
            const std::string text = "Invalid field length for field " + name + " in table header (";
            if (f.Length > MaxLength(f)) {
                lengthFound = true;
                finding(text + std::to_string(f.Length) + (VerifyOnly ? ")" : "), error fixed"));
                if (!VerifyOnly) {
                    // The length is clamped to the limit and the size derived again, so the
                    // offsets after this field follow the mended length. A length of 0 gives no
                    // hint of the right one and stays.
                    f.Length = MaxLength(f);
                    ComputeSizes(f);
                }
            } else if (f.Length == 0) {
                lengthFound = true;
                finding(text + "0" + (VerifyOnly ? ")" : "), error cannot be fixed"));
            }
        } else if (f.Length != 0) {
            lengthFound = true;
            finding("Invalid field length for field " + name + " in table header" + fixed);
            if (!VerifyOnly) {
                f.Length = 0;
                ComputeSizes(f);
            }
        }
        // The size was recomputed above; a wrong length or an unknown type
        // has been reported already.
        if (sizeContradicts && !lengthFound && f.DataType != dtUnknown)
            finding("Invalid field data size for field " + name + " in table header" + fixed);
        // The text members are references, so clearing one below empties the field's own Default,
        // Minimum or Maximum.
        const struct {
            std::string& text;
            const char* what;
        } limits[] = {{f.Default, "default"}, {f.Minimum, "minimum"}, {f.Maximum, "maximum"}};
        for (const auto& limit : limits) {
            if (IsValidDefaultValue(limit.text, f.DataType)) continue;
            finding(std::string("Invalid ") + limit.what + " value for field " + name + " in table header" +
                    fixed);
            if (!VerifyOnly) limit.text.clear();
        }
        if (f.Decimals != 0 && f.DataType != dtBCD) {
            finding("Invalid field decimals for field " + name + " in table header" + fixed);
            if (!VerifyOnly) {
                f.Decimals = 0;
                ComputeSizes(f);
            }
        }
        // A repaired length earlier on can move this field's expected place, which then counts as
        // a finding of its own. Only the definition changes; no record bytes are moved here.
        if (f.Offset != running) {
            finding("Invalid field offset for field " + name + " in table header" + fixed);
            if (!VerifyOnly) f.Offset = static_cast<uint16_t>(running);
        }
        if (f.FieldNum != i + 1) {
            finding("Invalid field number for field " + name + " in table header" + fixed);
            if (!VerifyOnly) f.FieldNum = static_cast<uint16_t>(i + 1);
        }
        // Uses the recomputed DataSize in both modes.
        running += f.DataSize + 1;
    }

    const int32_t length = RoundToRecord(running);
    // Lengths are multiples of 8, so the largest that fits is 65528. One that does not fit leaves
    // the stored RecordLength in place, and the slots below are counted with that.
    if (length != Header.RecordLength) {
        // A slot longer than a stored length can be cannot be given.
        const bool fits = length <= 0xFFFE;
        finding("Invalid physical record length in table header" +
                RepairEnding(VerifyOnly, fits ? ", error fixed" : ", error cannot be fixed"));
        if (!VerifyOnly && fits) Header.RecordLength = static_cast<uint16_t>(length);
    }

    const int64_t headerSize = DataHeaderSizeFor(static_cast<uint16_t>(Fields.size()));
    // Has to follow the record length repair, as a changed length divides the same file into a
    // different number of slots.
    TSlotCount c = CountSlots(FileSize, headerSize, Header.RecordLength);
    if (c.Remainder != 0) {
        finding("Physical records not aligned on even record size boundaries" + fixed);
        if (!VerifyOnly) {
            // Drops the partial slot at the end: with 1280 bytes of header and slots of 40, a file
            // of 1410 is cut to 1400. The slot count stays the same, and FileSize changes only
            // once CutFile has returned.
            CutFile(FileSize - c.Remainder);
            FileSize -= c.Remainder;
            c.Remainder = 0;
        }
    }
    if (Header.NextEndingRecord != c.Slots + 1) {
        finding("Physical record count not correct" + fixed);
        if (!VerifyOnly) Header.NextEndingRecord = c.Slots + 1;
    }
    if (Header.NextFreeRecord < 0 || Header.NextFreeRecord > c.Slots) {
        finding("Invalid next free record pointer" + fixed);
        if (!VerifyOnly) Header.NextFreeRecord = 0;
    }
    // The count is derived from the field types; CheckDataHeader does not compare it, so a header
    // that passes there can still give this finding.
    uint16_t blobFields = 0;
    for (const auto& f : Fields)
        if (f.DataType == dtBlob) ++blobFields;
    if (Header.BlobFieldCount != blobFields) {
        finding("Invalid BLOB field count in table header" + fixed);
        if (!VerifyOnly) Header.BlobFieldCount = blobFields;
    }

    // Done on every repair, even one without findings, so the header can change although the
    // result is true.
    if (!VerifyOnly) {
        Header.VersionNum = TableFileVersion;
        // The table repair chains the deleted slots again.
        Header.NextFreeRecord = 0;
        Header.IsDirty = true;
    }
    return valid;
}

} // namespace velqor
