// ImportTable: the lines of a delimited text file appended as records. The
// file is read a window at a time; each window is cut after its last
// complete line, and the rest moves to the front before the next read.

#include <algorithm>
#include <cstring>

#include "engine/cursor/cached_updates.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/deferred_keys.h"
#include "engine/cursor/delimited_text.h"
#include "engine/cursor/progress_steps.h"
#include "engine/cursor/remote_branch.h"
#include "engine/expr/import_parser.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/remote_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/formatted_conversions.h"

namespace velqor {

namespace {

constexpr const char* NoFields = "No fields specified";
constexpr const char* TooManyValues = "Invalid number of fields";

// The columns and conversions of one import, and the record being built.
class TDelimitedImport {
  public:
    TDelimitedImport(TDataCursor& Cursor, TImportParser& Parser, std::vector<uint16_t> Positions,
                     bool ReadHeaders, const std::string& DateFormat, const std::string& TimeFormat,
                     char DecSeparator)
        : FCursor(Cursor), FParser(Parser), FPositions(std::move(Positions)), FHeaderLine(ReadHeaders),
          FDateFormat(DateFormat), FTimeFormat(TimeFormat), FDecSeparator(DecSeparator),
          FRecord(Cursor.RecordSize()) {
        FCursor.Layout().InitRecord(FRecord.data());
    }

    // Every token of the parser's text, which ends with a line unless it is
    // the last window of the file.
    void Parse(bool LastWindow) {
        for (;;) {
            const uint8_t token = FParser.NextToken();
            if (token == TImportParser::tkEndOfText) {
                // The file's last line may lack its line end.
                if (LastWindow && FLineHasContent) EndLine();
                return;
            }
            if (token == TImportParser::tkCarriageReturn) {
                if (FParser.NextToken() != TImportParser::tkLineFeed) FParser.ExpectedTokenError("LF");
                EndLine();
            } else if (token == TImportParser::tkLineFeed) {
                EndLine();
            } else if (token == TImportParser::tkValue || token == TImportParser::tkSingleQuoted ||
                       token == TImportParser::tkDoubleQuoted) {
                FLineHasContent = true;
                if (FHeaderLine)
                    HeaderValue();
                else
                    DataValue();
            } else {
                // The delimiter.
                FLineHasContent = true;
                ++FColumn;
            }
        }
    }

    int32_t Added() const { return FAdded; }

  private:
    void EndLine() {
        FParser.IncLine();
        if (FHeaderLine) {
            if (!FLineHasContent || FPositions.empty()) FParser.InvalidError(NoFields);
            FHeaderLine = false;
        } else if (FLineHasContent) {
            FCursor.AppendRecord(FRecord.data(), false, true, false, false, false);
            FCursor.FreeAllBlobs(false);
            ++FAdded;
        }
        FCursor.Layout().InitRecord(FRecord.data());
        FColumn = 0;
        FLineHasContent = false;
    }

    void HeaderValue() {
        if (FColumn >= DelimitedMaxColumns) FParser.InvalidError(TooManyValues);
        const std::string name = FParser.TokenAsString();
        if (FPositions.size() <= FColumn) FPositions.resize(FColumn + 1, 0);
        FPositions[FColumn] = FCursor.LogicalFieldPosition(name);
    }

    void DataValue() {
        if (FColumn >= FPositions.size()) FParser.InvalidError(TooManyValues);
        const uint16_t pos = FPositions[FColumn];
        if (pos == 0) return; // a column without a field
        const TFieldDefinition& field = FCursor.Layout().GetFieldDefinitionByPos(pos);
        std::string text = FParser.TokenAsString();
        if (text.size() > DelimitedValueLength) text.resize(DelimitedValueLength);
        if (field.DataType == dtBlob || text.empty()) {
            FCursor.Layout().PutField(pos, FRecord.data(), nullptr);
            return;
        }
        FValue.assign(std::max<size_t>({text.size(), field.DataSize, 64}) + 1, 0);
        std::memcpy(FValue.data(), text.data(), text.size());
        bool ok = true;
        switch (field.DataType) {
        case dtFloat:
        case dtBCD:
            ok = FormattedTextToNumber(FValue.data(), FValue.size(), field.DataType, field.DataDecimals,
                                       FDecSeparator);
            break;
        case dtDate:
        case dtTime:
        case dtTimeStamp:
            ok = FormattedTextToFieldValue(FValue.data(), FValue.size(), field.DataType, FDateFormat,
                                           FTimeFormat);
            break;
        default:
            ok = ConvertFieldValue(dtString, uint16_t(DelimitedValueLength + 1), 0, field.DataType,
                                   field.DataSize, field.DataDecimals, FValue.data());
            break;
        }
        if (!ok) FParser.InvalidExpressionError();
        FCursor.Layout().PutField(pos, FRecord.data(), FValue.data());
    }

    TDataCursor& FCursor;
    TImportParser& FParser;
    std::vector<uint16_t> FPositions;
    bool FHeaderLine;
    const std::string& FDateFormat;
    const std::string& FTimeFormat;
    char FDecSeparator;
    std::vector<uint8_t> FRecord;
    std::vector<uint8_t> FValue;
    size_t FColumn = 0;
    bool FLineHasContent = false;
    int32_t FAdded = 0;
};

// The lines may go in without keys, the indexes built from all of them at
// the end, when nothing could see a record before its keys are in: the table
// is this cursor's alone and empty, no trigger or error callback runs per
// record, and no unique index could refuse a line (the only unique keys are
// the record IDs the appends give out).
bool KeysCanWait(TDataCursor& Cursor) {
    if (!Cursor.Exclusive() || TCachedUpdates::CachedUpdates(Cursor) || Cursor.SuppressRecordIDs() ||
        Cursor.PhysicalRecordsUsed() != 0)
        return false;
    const TDataEngine* engine = Cursor.Context().Engine;
    if (!Cursor.SuppressTriggers() && engine != nullptr && engine->Hooks().HasRecordCallbacks()) return false;
    for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos) {
        const TIndexDefinition& index = Cursor.GetIndexDefinition(pos);
        if (index.KeySize == 0 || !index.KeyUnique) continue;
        if (index.KeyFieldCount != 1 || index.KeyFields[0] != RecordIDFieldNum) return false;
    }
    return true;
}

} // namespace

int32_t TDataCursor::ImportTable(const std::string& FileToImport, char Delimiter, uint16_t NumberOfFields,
                                 std::span<const TFieldDefinition* const> FieldDefinitions,
                                 const std::string& DateFormat, const std::string& TimeFormat,
                                 char DecSeparator, bool ReadHeaders, bool SendProgress) {
    Table();
    if (IsRemote()) {
        // The file is the server's; how many lines it took is not told.
        TRemoteBranch::TransferText(*this, true, FileToImport, Delimiter, NumberOfFields, FieldDefinitions,
                                    DateFormat, TimeFormat, DecSeparator, ReadHeaders, SendProgress);
        return 0;
    }
    TImportParser parser(this);
    parser.FieldDelimiter = Delimiter;
    parser.ErrorCode = VELQOR_IMPORTERROR;
    parser.ErrorDBName = FContext.DatabaseName;
    parser.ErrorTableName = ProperTableName();
    parser.ErrorContext = "import data";
    parser.ErrorRecorder = FContext.Engine;
    parser.LineEndsInQuotes = true;
    if (!ValidDelimiter(Delimiter)) parser.InvalidError("Invalid delimiter specified");
    std::vector<uint16_t> positions;
    if (!ReadHeaders) {
        const size_t columns = std::min<size_t>(NumberOfFields, FieldDefinitions.size());
        if (columns == 0) parser.InvalidError(NoFields);
        // An empty entry is a column read and ignored.
        for (size_t i = 0; i < columns; ++i)
            positions.push_back(FieldDefinitions[i] != nullptr
                                    ? LogicalFieldPosition(FieldDefinitions[i]->FieldName)
                                    : uint16_t(0));
    }

    TEngineFile file(FContext.Engine->FileRegistry());
    file.SetFileName(FileToImport);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    struct TEnd {
        TDataCursor& Cursor;
        TEngineFile& File;
        ~TEnd() {
            try {
                File.CloseFile();
                Cursor.FreeAllBlobs(false);
                Cursor.ForceRefresh();
            } catch (...) {
            }
        }
    } end{*this, file};
    const int64_t size = file.GetSize();
    TDelimitedImport import(*this, parser, std::move(positions), ReadHeaders, DateFormat, TimeFormat,
                            DecSeparator);
    TProgressSteps progress(*this);
    // Built before the file closes, also when a line fails: the lines
    // appended before it stay.
    TDeferredKeys keys(*this, KeysCanWait(*this));
    std::vector<char> window(DelimitedWindowSize + 1, 0);
    size_t held = 0;
    int64_t read = 0;
    int32_t lines = 0;
    for (;;) {
        const int32_t got = file.Read(window.data() + held, int32_t(DelimitedWindowSize - held), true);
        held += size_t(std::max(got, 0));
        read += std::max(got, 0);
        const bool last = got <= 0 || read >= size;
        // A zero byte would end the text early: what follows it must not go
        // unread without a word.
        const std::string_view text(window.data(), held);
        const size_t cut = last ? held : LastLineEnd(text, Delimiter);
        const size_t zero = text.substr(0, cut).find('\0');
        const char following = window[cut];
        window[cut] = '\0';
        parser.SetExpression(window.data(), lines + 1);
        if (cut == 0 && !last) {
            // No line ends within a whole window.
            parser.NextToken();
            parser.InvalidExpressionError();
        }
        if (zero != std::string_view::npos) {
            parser.SetExpression(window.data() + zero, lines + 1);
            parser.InvalidError("Invalid character");
        }
        import.Parse(last);
        lines = parser.CurLine() - 1;
        if (size > 0) progress.Report(read, size);
        if (last) break;
        window[cut] = following;
        std::memmove(window.data(), window.data() + cut, held - cut);
        held -= cut;
    }
    keys.Build();
    progress.Finish();
    return import.Added();
}

} // namespace velqor
