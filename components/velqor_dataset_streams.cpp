// Delimited text import and export and the table streams of a dataset, run
// through the cursor's own operations. Field lists are counted before the
// engine sees them; the cursor's hooks are released however the operation
// ends, and an open dataset finds its record again afterwards.
#include "components/velqor_dataset.h"

#include "components/dataset_cursor_events.h"

#include <string>
#include <vector>

#include "components/component_messages.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "platform/data/database_errors.h"

namespace velqor {

namespace {

// The most columns an import or export list may name.
constexpr size_t MaxListFields = 1024;

// The columns of an import or export: every field without a list, else
// the field of each name; a name the table lacks leaves an empty column
// when SkipMissing, else raises the engine's 9985.
std::vector<const TFieldDefinition*> ListedFields(TDataCursor& Cursor, const std::vector<std::string>* Names,
                                                  bool SkipMissing, const TComponent* Owner) {
    std::vector<const TFieldDefinition*> definitions;
    const TRecordLayout& layout = Cursor.Layout();
    if (!Names) {
        for (uint16_t pos = 1; pos <= layout.FieldCount(); ++pos)
            definitions.push_back(&layout.GetFieldDefinitionByPos(pos));
        return definitions;
    }
    if (Names->size() > MaxListFields)
        DatabaseErrorFmt(STooManyListFields, {Cursor.TableName(), std::to_string(MaxListFields)}, Owner);
    for (const std::string& name : *Names)
        definitions.push_back(
            SkipMissing && !layout.FieldExists(name) ? nullptr : &layout.GetFieldDefinitionByName(name));
    return definitions;
}

// Records added by Work stay only when it succeeds: a damaged file or
// stream found part-way leaves the table as it was. Outside a transaction
// of the caller's, Work runs in one of its own over the table.
void AllOrNothing(TDataCursor& Cursor, const std::function<void()>& Work) {
    TDataDirectory& directory = Cursor.DataDirectory();
    if (directory.InTransaction()) {
        Work();
        return;
    }
    directory.StartTransaction(false, {Cursor.TableName()});
    try {
        Work();
    } catch (...) {
        try {
            directory.RollbackTransaction(false);
        } catch (...) {
        }
        throw;
    }
    directory.CommitTransaction(false, true, false);
}

} // namespace

void TVELQORDataSet::WithStreamCursor(const std::function<void(TDataCursor& Cursor)>& Work) {
    CheckActive();
    Work(*FHandle);
}

void TVELQORDataSet::RunStreamOperation(
    bool Resynchronise, const std::function<void(TDataCursor& Cursor, TCursorEventHooks& Hooks)>& Work) {
    if (Active()) CheckBrowseMode();
    auto after = [&] {
        if (!Active()) return;
        PositionChanged();
        UpdateCursorPos();
        if (Resynchronise) Resync({});
    };
    try {
        WithStreamCursor([&](TDataCursor& Cursor) {
            TCursorEventHooks hooks(Cursor, this);
            Work(Cursor, hooks);
        });
    } catch (...) {
        after();
        throw;
    }
    after();
}

void TVELQORDataSet::ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                                 const std::vector<std::string>* FieldsToImport,
                                 const std::string& DateFormat, const std::string& TimeFormat,
                                 char DecSeparator) {
    RunStreamOperation(true, [&](TDataCursor& Cursor, TCursorEventHooks& Hooks) {
        // With headers the file's first line names the columns.
        const std::vector<const TFieldDefinition*> definitions =
            ReadHeaders ? std::vector<const TFieldDefinition*>()
                        : ListedFields(Cursor, FieldsToImport, true, this);
        const bool send = Hooks.Progress(OnImportProgress);
        AllOrNothing(Cursor, [&] {
            Cursor.ImportTable(FileToImport, Delimiter, static_cast<uint16_t>(definitions.size()),
                               definitions, DateFormat, TimeFormat, DecSeparator, ReadHeaders, send);
        });
    });
}

void TVELQORDataSet::ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                                 const std::vector<std::string>* FieldsToExport,
                                 const std::string& DateFormat, const std::string& TimeFormat,
                                 char DecSeparator) {
    RunStreamOperation(false, [&](TDataCursor& Cursor, TCursorEventHooks& Hooks) {
        const std::vector<const TFieldDefinition*> definitions =
            ListedFields(Cursor, FieldsToExport, false, this);
        const bool send = Hooks.Progress(OnExportProgress);
        Cursor.ExportTable(ExportToFile, Delimiter, static_cast<uint16_t>(definitions.size()), definitions,
                           DateFormat, TimeFormat, DecSeparator, WriteHeaders, send);
    });
}

void TVELQORDataSet::LoadFromStream(const std::vector<uint8_t>& Stream) {
    RunStreamOperation(true, [&](TDataCursor& Cursor, TCursorEventHooks& Hooks) {
        const bool send = Hooks.Progress(OnLoadFromStreamProgress);
        AllOrNothing(Cursor, [&] {
            Cursor.LoadFromStream(Stream.data(), static_cast<int32_t>(Stream.size()), 0, send, false);
        });
    });
}

void TVELQORDataSet::SaveToStream(std::vector<uint8_t>& Stream) {
    RunStreamOperation(false, [&](TDataCursor& Cursor, TCursorEventHooks& Hooks) {
        const bool send = Hooks.Progress(OnSaveToStreamProgress);
        std::vector<uint8_t> buffer;
        Cursor.SaveToStream(buffer, 0, send);
        Stream = std::move(buffer);
    });
}

} // namespace velqor
