// ExportTable: the cursor's records as delimited text, one line each.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/delimited_text.h"
#include "engine/cursor/progress_steps.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_own_files.h"
#include "engine/storage/remote_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/formatted_conversions.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// Turns a local cursor's records into text, or passes the whole job to the server when the cursor
// is remote. The target name, the columns and the delimiter are checked and the field names
// resolved to positions before the file is created, so a bad argument leaves no new file behind.
// Each record is then read into one buffer, each chosen field converted to text, quoted where
// needed and collected in a window that goes to the file when full.
constexpr const char* ExportNoFields = "No fields specified for export data";
constexpr const char* ExportBadValue = "Error exporting data value";
constexpr const char* BadDelimiter = "Invalid delimiter specified";

} // namespace

// Walks the 1-based positions and compares without regard to case, trimming only the name passed
// in. An unmatched name goes to the layout's lookup by name for its error. ImportTable uses this
// too, and there position 0 marks a column without a field.
uint16_t TDataCursor::LogicalFieldPosition(const std::string& Name) const {
    for (uint16_t pos = 1; pos <= FieldCount(); ++pos)
        if (CompareTextCI(FLayout.GetFieldDefinitionByPos(pos).FieldName, TrimText(Name)) == 0) return pos;
    FLayout.GetFieldDefinitionByName(Name); // raises 9985
    return 0;
}

// The text of one value of the record, empty for NULL and BLOB fields.
static std::string ExportValueText(const TDataCursor& Cursor, const TFieldDefinition& Field, uint16_t Pos,
                                   const uint8_t* Record, const std::string& DateFormat,
                                   const std::string& TimeFormat, char DecSeparator) {
    if (Field.DataType == dtBlob) return {};
    // The conversions below work in place, so the buffer must hold both the stored value and its
    // text: a 4-byte field still gets DelimitedValueLength + 64 bytes.
    std::vector<uint8_t> value(std::max<size_t>(Field.DataSize, DelimitedValueLength) + 64, 0);
    bool blank = true;
    Cursor.Layout().GetField(Pos, Record, value.data(), blank);
    if (blank) return {};
    bool ok = true;
    switch (Field.DataType) {
    case dtFloat:
    case dtBCD:
        ok = NumberToFormattedText(value.data(), value.size(), Field.DataType, DecSeparator);
        break;
    case dtDate:
    case dtTime:
    case dtTimeStamp:
        ok = FieldValueToFormattedText(value.data(), value.size(), Field.DataType, DateFormat, TimeFormat);
        break;
    default:
        // A string field's bytes are its text already; the other types left here go through the
        // general conversion, which takes neither the formats nor the separator.
        if (Field.DataType != dtString)
            ok = ConvertFieldValue(Field.DataType, Field.DataSize, Field.DataDecimals, dtString,
                                   uint16_t(DelimitedValueLength + 1), 0, value.data());
        break;
    }
    // One value that fails to convert ends the whole export, and text still waiting in
    // ExportTable's window is not written.
    if (!ok) RaiseCursorDetail(Cursor.Context(), VELQOR_EXPORTERROR, ExportBadValue, Field.FieldName);
    // The string is built up to the first zero byte, so a zero in the last place keeps that scan
    // inside the buffer.
    value.back() = 0;
    return reinterpret_cast<const char*>(value.data());
}

int32_t TDataCursor::ExportTable(const std::string& ExportToFile, char Delimiter, uint16_t NumberOfFields,
                                 std::span<const TFieldDefinition* const> FieldDefinitions,
                                 const std::string& DateFormat, const std::string& TimeFormat,
                                 char DecSeparator, bool WriteHeaders, bool SendProgress) {
    Table();
    if (IsRemote()) {
        // The file is the server's; how many records went is not told.
        TRemoteBranch::TransferText(*this, false, ExportToFile, Delimiter, NumberOfFields, FieldDefinitions,
                                    DateFormat, TimeFormat, DecSeparator, WriteHeaders, SendProgress);
        return 0;
    }
    // A table's file, the lock file or a journal is refused as a file in use
    // is: written over while its table is closed, it would be lost.
    if (IsEngineOwnFileName(*FContext.Engine, ExportToFile)) {
        TErrorContext context;
        context.TableName = ExportToFile;
        RaiseEngineError(VELQOR_OSEACCES, context, FContext.Engine);
    }
    // The smaller count wins, so the span is not read past its end: 5 fields asked for with 3
    // definitions give 3 columns.
    const size_t columns = std::min<size_t>(NumberOfFields, FieldDefinitions.size());
    if (columns == 0) RaiseCursorDetail(FContext, VELQOR_EXPORTERROR, ExportNoFields);
    if (!ValidDelimiter(Delimiter)) RaiseCursorDetail(FContext, VELQOR_EXPORTERROR, BadDelimiter);
    // Names are looked up once here, not per record. A null entry is refused, whereas ImportTable
    // takes one as a column to skip.
    std::vector<uint16_t> positions;
    for (size_t i = 0; i < columns; ++i) {
        if (FieldDefinitions[i] == nullptr) RaiseCursorDetail(FContext, VELQOR_EXPORTERROR, ExportNoFields);
        positions.push_back(LogicalFieldPosition(FieldDefinitions[i]->FieldName));
    }

    TEngineFile file(FContext.Engine->FileRegistry());
    file.SetFileName(ExportToFile);
    file.SetExclusive(true);
    file.CreateFile();
    // Declared after the file, so it runs first on every way out. An exception leaving a
    // destructor during unwinding would end the program, hence the empty catch.
    struct TCloser {
        TEngineFile& File;
        ~TCloser() {
            try {
                File.CloseFile();
            } catch (...) {
            }
        }
    } closer{file};
    std::string out;
    out.reserve(DelimitedWindowSize + DelimitedValueLength * 2);
    auto add = [&](std::string_view Text) {
        // The window is written before a text that would bring it to DelimitedWindowSize: holding
        // three bytes less, it takes two more but is emptied first for three. A line may span two
        // writes, a single added text does not.
        if (out.size() + Text.size() > DelimitedWindowSize - 1) {
            file.Write(out.data(), int32_t(out.size()));
            out.clear();
        }
        out += Text;
    };
    const std::string delimiter(1, Delimiter);
    if (WriteHeaders) {
        for (size_t i = 0; i < columns; ++i) {
            // The layout's spelling of the name goes out, not the caller's.
            add(FLayout.GetFieldDefinitionByPos(positions[i]).FieldName);
            add(i + 1 < columns ? delimiter : "\r\n");
        }
    }
    TProgressSteps progress(*this);
    const int32_t total = RecordCount();
    int32_t written = 0;
    std::vector<uint8_t> record(RecordSize());
    // The export moves this cursor itself; without the rewind it would start from wherever the
    // caller stood.
    SetToBegin();
    while (GetNextRecord(record.data()) == NavOk) {
        for (size_t i = 0; i < columns; ++i) {
            const TFieldDefinition& field = FLayout.GetFieldDefinitionByPos(positions[i]);
            std::string text = ExportValueText(*this, field, positions[i], record.data(), DateFormat,
                                               TimeFormat, DecSeparator);
            // Any value whose text could be misread goes in quotes, strings
            // always.
            if ((field.DataType == dtString && !text.empty()) || NeedsQuotes(text, Delimiter))
                text = QuotedValue(text);
            add(text);
            // A separator follows even an empty value, so later values keep their columns; three
            // columns give two delimiters and a line end.
            add(i + 1 < columns ? delimiter : "\r\n");
        }
        ++written;
        progress.Report(written, total);
    }
    // The closer does not write what is left in the window, so the last part has to go out here.
    if (!out.empty()) file.Write(out.data(), int32_t(out.size()));
    progress.Finish();
    return written;
}

} // namespace velqor
