/*
 * WriteOlderTable has WriteOlderFiles build the files in memory and then puts them on disk. The
 * builder first fixes the field offsets, then lays out the BLOB blocks, because a record stores
 * where its value starts, then the data file and last the index file. The version byte chooses the
 * layout at each step: versions 0 to 2 share a short form, 3 to 5 a longer one, and BLOB and BCD
 * storage change again at 4 and 5. The index file gets definitions but no key pages. Most header
 * values are written as the caller gives them, without checks.
 */
#pragma once
// Test support: writes the data, index and BLOB files of tables as the
// older engines (version bytes 0 to 5) laid them out, unencrypted. It knows
// the layouts by its own offsets, independent of the upgrade's reader, so
// that a misread offset on either side shows.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "engine/storage/test_file_bytes.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

struct OlderField {
    std::string Name;
    uint8_t DataType = dtString;
    uint8_t SubType = 0;
    uint8_t Length = 0;
    uint8_t Decimals = 0; // also the BCD scale below version 3
    uint8_t Scale = 0;    // the BCD scale from version 3 on
    bool Required = false;
    uint8_t CharCase = 0;
    std::string Minimum, Maximum, Default;
};

// KeySize is written as given and is not worked out from the key fields, so a test has to supply
// the size that suits them.
struct OlderIndex {
    std::string Name;
    uint16_t KeySize = 0;
    bool Descending = false, CaseInsensitive = false, Unique = false;
    uint8_t Compression = 0;
    std::vector<uint16_t> KeyFields;
};

// A value as the writer is given it: NULL, an integer (also dates, times,
// booleans, auto-increment values and BCD values as currencies),
// a double, or text (strings; the bytes of a BLOB).
using OlderValue = std::variant<std::monostate, int64_t, double, std::string>;

// Values needs one entry for each field of the table, in field order and of the kind the field's
// type expects; std::get throws when the kind is wrong. A chain of freed slots has to be built by
// hand from Status and NextFree, together with the table's NextFreeRecord.
struct OlderRecord {
    uint8_t Status = 0;
    int32_t NextFree = 0;
    int32_t ID = 0;
    std::vector<OlderValue> Values;
};

// UpdateStamp and Version go into all three files, which keeps them matched to one another.
// LastBlobSignature is the value before the first BLOB is written; the data header receives the
// value after the last one.
struct OlderTable {
    uint8_t Version = 0;
    int32_t UpdateStamp = 7;
    int32_t BlobBlockSize = 100;
    int32_t NextFreeRecord = 0;
    int32_t LastRecordID = 0;
    int32_t LastBlobSignature = 0; // versions 4 and 5
    double LastUpdated = 0;
    std::string Description;
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0, UserMinorVersion = 0;
    // Sets the header byte only; the contents are written in plain form either way.
    bool Encrypted = false;
    std::vector<OlderField> Fields;
    std::vector<OlderRecord> Records;
    bool WriteIndex = true;
    std::vector<OlderIndex> Indexes; // the primary first; empty: one without key fields
    bool AutoPrimary = false;        // versions 3 to 5
    std::vector<uint16_t> TextKeyFields;
    // Version 5: the bodies (4096 - 13 bytes at most) of the text-parameter
    // pages, chained in this order from page 1 of the file on.
    std::vector<std::vector<uint8_t>> TextParamBodies;
};

inline OlderField Fld(std::string Name, uint8_t DataType, uint8_t Length = 0, uint8_t SubType = 0,
                      std::string Default = {}) {
    OlderField f;
    f.Name = std::move(Name);
    f.DataType = DataType;
    f.Length = Length;
    f.SubType = SubType;
    f.Default = std::move(Default);
    return f;
}

// A BCD field whose values keep Decimals decimals.
inline OlderField BcdFld(std::string Name, uint8_t Decimals) {
    // Setting both members lets the same field serve all versions, whichever of the two holds the
    // scale.
    OlderField f = Fld(std::move(Name), dtBCD);
    f.Decimals = Decimals;
    f.Scale = Decimals;
    return f;
}

inline OlderRecord Rec(int32_t ID, std::vector<OlderValue> Values, uint8_t Status = 0) {
    OlderRecord r;
    r.Status = Status;
    r.ID = ID;
    r.Values = std::move(Values);
    return r;
}

inline OlderIndex Idx(std::string Name, uint16_t KeySize, std::vector<uint16_t> KeyFields,
                      bool Unique = false, uint8_t Compression = 0) {
    OlderIndex x;
    x.Name = std::move(Name);
    x.KeySize = KeySize;
    x.KeyFields = std::move(KeyFields);
    x.Unique = Unique;
    x.Compression = Compression;
    return x;
}

// Every file of the table as bytes.
struct OlderFiles {
    std::vector<uint8_t> Data, Index, Blob;
    // Where each record slot begins in Data, and each field's older offset.
    int64_t RecordsStart = 0;
    // Slot n, counted from 1, starts at RecordsStart + (n - 1) * RecordLength.
    int32_t RecordLength = 0;
    std::vector<uint16_t> Offsets;
};

// True for versions 0 to 2, whose field definitions, index definitions and index header area are
// all smaller.
inline bool OlderShort(uint8_t Version) {
    return Version <= 2;
}

// Writes a length byte followed by the characters, cut to Capacity, so the text occupies up to
// Capacity + 1 bytes. "Km" becomes 2, 'K', 'm'; the bytes after it are left as they were.
inline void PutText(std::vector<uint8_t>& Bytes, size_t At, size_t Capacity, const std::string& Text) {
    const size_t n = std::min(Text.size(), Capacity);
    Bytes[At] = static_cast<uint8_t>(n);
    std::memcpy(Bytes.data() + At + 1, Text.data(), n);
}

// The bytes a field takes in a record, counting the leading byte that is 1 for a value and 0 for
// NULL. Only auto-increment integers go without that byte. A string of length 10 takes 12: the
// flag, the characters and a closing zero.
inline int32_t OlderSize(uint8_t Version, const OlderField& Field) {
    switch (Field.DataType) {
    case dtInteger:
        return Field.SubType == fsAutoInc ? 4 : 5;
    case dtBlob:
        // The flag and the start of the value; from version 4 on, four more bytes hold its
        // signature.
        return Version < 4 ? 5 : 9;
    case dtBCD:
        // Below version 5 the value is a scaled 64-bit integer, from then on a 34-byte BCD.
        return Version < 5 ? 9 : 35;
    case dtString:
        return 1 + Field.Length + 1;
    case dtDate:
    case dtTime:
        return 5;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        return 3;
    default:
        return 9; // floats, timestamps, large integers
    }
}

inline OlderFiles WriteOlderFiles(const OlderTable& T) {
    OlderFiles files;
    const uint8_t v = T.Version;
    const int32_t definitionSize = OlderShort(v) ? 265 : 768;
    // Fields start after the status byte, the next-free number and the record ID, 1 + 4 + 4 bytes.
    // An integer followed by a string of length 10 gives offsets 9 and 14 and a record length of
    // 26.
    int32_t offset = 9;
    int32_t blobFields = 0;
    for (const OlderField& f : T.Fields) {
        files.Offsets.push_back(static_cast<uint16_t>(offset));
        offset += OlderSize(v, f);
        blobFields += f.DataType == dtBlob;
    }
    files.RecordLength = offset;
    // The definitions follow a header of 127 bytes. With two fields the records start at 127 + 530
    // = 657 in version 2 and at 127 + 1536 = 1663 in version 3.
    files.RecordsStart = 127 + int64_t{definitionSize} * static_cast<int64_t>(T.Fields.size());

    // BLOB file first: the records hold where each value starts.
    const int32_t bs = T.BlobBlockSize;
    files.Blob.assign(512, 0);
    int32_t blocks = 0;
    int32_t signature = T.LastBlobSignature;
    // How a block is referred to on disk, 0 meaning none. Below version 5 it is a byte position
    // after the 512-byte header, so block 3 with 100-byte blocks is 712; version 5 stores the
    // block number itself.
    const auto link = [&](int32_t Block) { return Block == 0 ? 0 : v < 5 ? 512 + (Block - 1) * bs : Block; };
    std::vector<std::vector<std::pair<int32_t, int32_t>>> blobAt(T.Records.size()); // first block, signature
    for (size_t r = 0; r < T.Records.size(); ++r) {
        for (size_t i = 0; i < T.Fields.size(); ++i) {
            if (T.Fields[i].DataType != dtBlob) continue;
            const auto* text = std::get_if<std::string>(&T.Records[r].Values[i]);
            // NULL and empty texts take no block, but still add an entry, so that the list holds
            // one for each BLOB field of the record.
            if (text == nullptr || text->empty()) {
                blobAt[r].push_back({0, 0});
                continue;
            }
            // Each block begins with 18 bytes of its own header. With 100-byte blocks 82 are left
            // for data, so a value of 200 bytes needs three blocks, holding 82, 82 and 36.
            const int32_t capacity = bs - 18;
            const int32_t count = static_cast<int32_t>((text->size() + capacity - 1) / capacity);
            const int32_t first = blocks + 1;
            // Signatures count up from LastBlobSignature, one for each stored value, and do not
            // exist below version 4.
            const int32_t sig = v >= 4 ? ++signature : 0;
            for (int32_t b = 0; b < count; ++b) {
                std::vector<uint8_t> block(static_cast<size_t>(bs), 0);
                const int32_t number = first + b;
                // The blocks of one value stand next to each other, so the links to the previous
                // and next block are the neighbouring numbers, with 0 at both ends of the chain.
                PutLE<int32_t>(block.data(), link(b == 0 ? 0 : number - 1));
                PutLE<int32_t>(block.data() + 4, link(b + 1 < count ? number + 1 : 0));
                const size_t from = static_cast<size_t>(b) * capacity;
                const size_t length = std::min<size_t>(capacity, text->size() - from);
                PutLE<uint16_t>(block.data() + 8, static_cast<uint16_t>(length));
                // Only the first block carries the signature and the length of the whole value.
                if (b == 0) {
                    PutLE<int32_t>(block.data() + 10, sig);
                    PutLE<int32_t>(block.data() + 14, static_cast<int32_t>(text->size()));
                }
                std::memcpy(block.data() + 18, text->data() + from, length);
                // The block is added at full size, its unused tail zero, so that every block
                // starts at a multiple of the block size after the header.
                files.Blob.insert(files.Blob.end(), block.begin(), block.end());
            }
            blocks += count;
            blobAt[r].push_back({first, sig});
        }
    }
    PutLE<int32_t>(files.Blob.data(), T.UpdateStamp);
    files.Blob[8] = v;
    PutLE<int32_t>(files.Blob.data() + 25, 0);
    // The place where the next new block would go, in the version's own way of referring to
    // blocks: after two blocks of 100 bytes this is 712 below version 5 and 3 in version 5.
    PutLE<int32_t>(files.Blob.data() + 29, v < 5 ? 512 + blocks * bs : blocks + 1);

    // Data file: header, definitions, records.
    std::vector<uint8_t>& d = files.Data;
    // Sized to end where the records begin, so the header and definitions are written in place and
    // the records can simply be appended.
    d.assign(static_cast<size_t>(files.RecordsStart), 0);
    PutLE<int32_t>(d.data() + 0, T.UpdateStamp);
    PutLE<int32_t>(d.data() + 4, T.BlobBlockSize);
    d[8] = v;
    PutLE<int32_t>(d.data() + 9, T.NextFreeRecord);
    // The number of the next unused slot: 4 after three records, whether or not those are live.
    PutLE<int32_t>(d.data() + 13, static_cast<int32_t>(T.Records.size()) + 1);
    PutLE<int32_t>(d.data() + 17, T.LastRecordID);
    PutLE<uint16_t>(d.data() + 21, static_cast<uint16_t>(files.RecordLength));
    PutLE<uint16_t>(d.data() + 23, static_cast<uint16_t>(T.Fields.size()));
    PutLE<uint16_t>(d.data() + 25, static_cast<uint16_t>(blobFields));
    PutDoubleLE(d.data() + 27, T.LastUpdated);
    PutText(d, 35, 50, T.Description);
    d[86] = T.Encrypted;
    PutLE<int32_t>(d.data() + 103, T.LocaleID);
    PutLE<uint16_t>(d.data() + 107, T.UserMajorVersion);
    PutLE<uint16_t>(d.data() + 109, T.UserMinorVersion);
    // By now the signature has been advanced for every stored BLOB, which is why the BLOB file has
    // to be built before this header.
    PutLE<int32_t>(d.data() + 112, v >= 4 ? signature : 0);
    for (size_t i = 0; i < T.Fields.size(); ++i) {
        const OlderField& f = T.Fields[i];
        const size_t at = 127 + i * static_cast<size_t>(definitionSize);
        // From version 3 on, the members from the offset onward lie two bytes later: the offset
        // moves from 88 to 90 and the minimum from 92 to 94.
        const size_t shift = OlderShort(v) ? 0 : 2; // the scale and the character case
        PutLE<uint16_t>(d.data() + at, static_cast<uint16_t>(i + 1));
        PutText(d, at + 2, 30, f.Name);
        d[at + 84] = f.DataType;
        d[at + 85] = f.SubType;
        d[at + 86] = f.Length;
        d[at + 87] = f.Decimals;
        if (!OlderShort(v)) d[at + 89] = f.Scale;
        PutLE<uint16_t>(d.data() + at + 88 + shift, files.Offsets[i]);
        d[at + 90 + shift] = f.Required;
        if (!OlderShort(v)) d[at + 93] = f.CharCase;
        // The three texts lie 51 bytes apart, a length byte and 50 characters each.
        PutText(d, at + 92 + shift, 50, f.Minimum);
        PutText(d, at + 143 + shift, 50, f.Maximum);
        PutText(d, at + 194 + shift, 50, f.Default);
    }
    for (size_t r = 0; r < T.Records.size(); ++r) {
        const OlderRecord& rec = T.Records[r];
        // Starting from zeros makes every field NULL until its flag is set, and leaves the padding
        // and closing zero of strings in place.
        std::vector<uint8_t> slot(static_cast<size_t>(files.RecordLength), 0);
        slot[0] = rec.Status;
        PutLE<int32_t>(slot.data() + 1, rec.NextFree);
        PutLE<int32_t>(slot.data() + 5, rec.ID);
        // Counts BLOB fields only, since blobAt has no entries for the other fields; it has to
        // advance for NULL values as well.
        size_t blob = 0;
        for (size_t i = 0; i < T.Fields.size(); ++i) {
            const OlderField& f = T.Fields[i];
            uint8_t* p = slot.data() + files.Offsets[i];
            const OlderValue& value = rec.Values[i];
            if (f.DataType == dtBlob) {
                const auto [first, sig] = blobAt[r][blob++];
                if (first == 0) continue;
                p[0] = 1;
                PutLE<int32_t>(p + 1, link(first));
                // The signature repeats the one in the value's first block. Below version 4 the
                // field is only five bytes long and has no room for it.
                if (v == 4) PutLE<int32_t>(p + 5, sig);
                if (v == 5) PutLE<int32_t>(p + 5, sig);
                continue;
            }
            if (std::holds_alternative<std::monostate>(value)) continue;
            // There is no flag byte here, so the value starts at the field's first byte, and a
            // NULL cannot be told from 0.
            if (f.DataType == dtInteger && f.SubType == fsAutoInc) {
                PutLE<int32_t>(p, static_cast<int32_t>(std::get<int64_t>(value)));
                continue;
            }
            p[0] = 1;
            switch (f.DataType) {
            case dtString: {
                const std::string& s = std::get<std::string>(value);
                std::memcpy(p + 1, s.data(), std::min<size_t>(s.size(), f.Length));
                break;
            }
            case dtBCD: {
                // Given as a currency; kept at the field's scale.
                const int64_t c = std::get<int64_t>(value);
                const uint8_t scale = OlderShort(v) ? f.Decimals : f.Scale;
                if (v < 5) {
                    // A currency has four decimals, so the digits beyond the field's scale are
                    // divided away, not rounded. With scale 2 the unit is 100: 123456, which is
                    // 12.3456, gives 1234, and the scale is added as a last digit to make 12342.
                    int64_t unit = 1;
                    for (int k = scale; k < 4; ++k)
                        unit *= 10;
                    // The sign stands before the digits and the scale digit.
                    const int64_t digits = (c < 0 ? -c : c) / unit * 10 + scale;
                    // The sign is applied to the finished number, so that the last digit still
                    // reads as the scale: -12.3456 is stored as -12342.
                    PutLE<int64_t>(p + 1, c < 0 ? -digits : digits);
                } else {
                    TBcd bcd;
                    CurrencyToBCDValue(scale, bcd, c);
                    WriteBcd(bcd, p + 1);
                }
                break;
            }
            case dtFloat:
            case dtTimeStamp:
                PutDoubleLE(p + 1, std::get<double>(value));
                break;
            case dtLargeInt:
                PutLE<int64_t>(p + 1, std::get<int64_t>(value));
                break;
            case dtBoolean:
            case dtSmallInt:
            case dtWord:
                // All three are stored as 16-bit integers after the flag, booleans included.
                PutLE<int16_t>(p + 1, static_cast<int16_t>(std::get<int64_t>(value)));
                break;
            default:
                // Plain integers, dates and times, each 32 bits wide.
                PutLE<int32_t>(p + 1, static_cast<int32_t>(std::get<int64_t>(value)));
                break;
            }
        }
        d.insert(d.end(), slot.begin(), slot.end());
    }

    // Index file: the header area, then (version 5) the parameter pages.
    const size_t area = OlderShort(v) ? 2560 : 4096;
    // The size of one index definition; they follow one another from byte 14.
    const size_t indexSize = OlderShort(v) ? 76 : 120;
    std::vector<uint8_t>& x = files.Index;
    x.assign(area, 0);
    PutLE<int32_t>(x.data(), T.UpdateStamp);
    x[8] = v;
    std::vector<OlderIndex> indexes = T.Indexes;
    // A table without indexes still gets one definition, a primary index with no name and no key
    // fields.
    if (indexes.empty()) indexes.push_back({});
    // The primary index is not counted: three definitions store 2.
    x[13] = static_cast<uint8_t>(indexes.size() - 1);
    for (size_t i = 0; i < indexes.size(); ++i) {
        const OlderIndex& ix = indexes[i];
        const size_t at = 14 + i * indexSize;
        PutText(x, at, 30, ix.Name);
        if (OlderShort(v)) {
            // The short form has a single byte for the key size, so it must not exceed 255, and it
            // has no place for the compression.
            x[at + 31] = static_cast<uint8_t>(ix.KeySize);
            x[at + 32] = ix.Descending;
            x[at + 33] = ix.CaseInsensitive;
            x[at + 34] = ix.Unique;
            x[at + 35] = static_cast<uint8_t>(ix.KeyFields.size());
        } else {
            PutLE<uint16_t>(x.data() + at + 31, ix.KeySize);
            x[at + 33] = ix.Descending;
            x[at + 34] = ix.CaseInsensitive;
            x[at + 35] = ix.Unique;
            x[at + 36] = ix.Compression;
            x[at + 37] = static_cast<uint8_t>(ix.KeyFields.size());
        }
        // Field numbers take two bytes each up to the end of the definition, which leaves room for
        // 20 in the short form and 33 in the longer one; more would run into the next definition.
        const size_t keys = at + (OlderShort(v) ? 36 : 54);
        for (size_t k = 0; k < ix.KeyFields.size(); ++k)
            PutLE<uint16_t>(x.data() + keys + 2 * k, ix.KeyFields[k]);
    }
    if (!OlderShort(v)) x[3978] = T.AutoPrimary;
    if (v == 5) {
        x[3891] = static_cast<uint8_t>(T.TextKeyFields.size());
        for (size_t k = 0; k < T.TextKeyFields.size(); ++k)
            PutLE<uint16_t>(x.data() + 3908 + 2 * k, T.TextKeyFields[k]);
        // The number of the first parameter page, or 0 without any. The header area is as long as
        // one page, so page 1 starts right after it at byte 4096.
        PutLE<int32_t>(x.data() + 3950, T.TextParamBodies.empty() ? 0 : 1);
        for (size_t p = 0; p < T.TextParamBodies.size(); ++p) {
            std::vector<uint8_t> page(4096, 0);
            page[0] = 4;
            // Links to the following page, 0 on the last. The index p counts from 0 and pages from
            // 1, so three bodies store 2, 3 and 0.
            PutLE<int32_t>(page.data() + 7,
                           p + 1 < T.TextParamBodies.size() ? static_cast<int32_t>(p) + 2 : 0);
            // The body starts after 13 bytes of page header and is copied without a length check,
            // so it must keep to the limit given for TextParamBodies.
            std::memcpy(page.data() + 13, T.TextParamBodies[p].data(), T.TextParamBodies[p].size());
            x.insert(x.end(), page.begin(), page.end());
        }
    }
    return files;
}

// The table's files in Folder (which ends in '/'): Name.dat, .idx (unless
// the table has none) and, with BLOB fields, .blb.
inline OlderFiles WriteOlderTable(const std::string& Folder, const std::string& Name, const OlderTable& T) {
    // The bytes are returned as well, so that a test can find a record or field through
    // RecordsStart, RecordLength and Offsets.
    OlderFiles files = WriteOlderFiles(T);
    PutFileBytes(Folder + Name + ".dat", files.Data);
    if (T.WriteIndex) PutFileBytes(Folder + Name + ".idx", files.Index);
    // The BLOB bytes are built for every table, with at least the 512-byte header, but reach the
    // disk only when a field is a BLOB, even if all its values are NULL.
    const bool blobs = std::any_of(T.Fields.begin(), T.Fields.end(),
                                   [](const OlderField& f) { return f.DataType == dtBlob; });
    if (blobs) PutFileBytes(Folder + Name + ".blb", files.Blob);
    return files;
}

} // namespace velqor::testing
