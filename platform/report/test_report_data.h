#pragma once
// For tests: a memory dataset of report rows and a summary of laid-out pages.

#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"
#include "platform/report/db_pipeline.h"
#include "platform/report/report.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

struct TReportRow {
    std::string Group;
    std::string Name;
    double Value = 0;
    bool Flag = false;
};

// GRUPO (text 30), NOME (text 60), VALOR (float), DESATIVADO (Boolean),
// opened with the rows, a source and a pipeline on it.
struct TReportData {
    explicit TReportData(const std::vector<TReportRow>& Rows) {
        Table.FieldDefs().Add("GRUPO", ftString, 30, false);
        Table.FieldDefs().Add("NOME", ftString, 60, false);
        Table.FieldDefs().Add("VALOR", ftFloat, 0, false);
        Table.FieldDefs().Add("DESATIVADO", ftBoolean, 0, false);
        Table.Open();
        for (const TReportRow& Row : Rows) {
            Table.Append();
            Table.FieldByName("GRUPO")->SetAsString(Row.Group);
            Table.FieldByName("NOME")->SetAsString(Row.Name);
            Table.FieldByName("VALOR")->SetAsFloat(Row.Value);
            Table.FieldByName("DESATIVADO")->SetAsBoolean(Row.Flag);
            Table.Post();
        }
        Table.First();
        Source.SetDataSet(&Table);
        Pipeline.SetDataSource(&Source);
    }

    TMemoryDataSet Table;
    TDataSource Source;
    TDBPipeline Pipeline;
};

// Rows named "<group><n>" in groups of the given sizes, named "a", "b", ...
inline std::vector<TReportRow> GroupedRows(const std::vector<int>& Sizes, double Value = 1) {
    std::vector<TReportRow> Rows;
    for (size_t g = 0; g < Sizes.size(); ++g) {
        const std::string Group(1, static_cast<char>('a' + g));
        for (int i = 1; i <= Sizes[g]; ++i)
            Rows.push_back({Group, Group + std::to_string(i), Value, false});
    }
    return Rows;
}

// The texts of a page from top to bottom, left to right, joined by blanks.
inline std::string PageTexts(const TReportPage& Page) {
    std::vector<const TPagePrimitive*> Texts;
    for (const TPagePrimitive& Primitive : Page.Primitives)
        if (Primitive.Kind == TPrimitiveKind::Text) Texts.push_back(&Primitive);
    std::stable_sort(Texts.begin(), Texts.end(), [](const TPagePrimitive* a, const TPagePrimitive* b) {
        if (a->Box.Top != b->Box.Top) return a->Box.Top < b->Box.Top;
        return a->Box.Left < b->Box.Left;
    });
    std::string Joined;
    for (const TPagePrimitive* Text : Texts)
        Joined += (Joined.empty() ? "" : " ") + Text->Text.toStdString();
    return Joined;
}

// Every page's texts, pages joined by " | ".
inline std::string DocumentTexts(const TReportDocument& Document) {
    std::string Joined;
    for (const TReportPage& Page : Document.Pages)
        Joined += (Joined.empty() ? "" : " | ") + PageTexts(Page);
    return Joined;
}

} // namespace velqor
