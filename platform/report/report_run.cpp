/*
 * Turns a report's bands and the rows of its dataset into band instances, whose primitives are
 * placed from the band's own top for a later pass to put on pages. Start binds the objects to
 * their fields and must come before ReadRow and AddPageBand. Each ReadRow then adds a row to the
 * calculated values, emits the detail band, looks ahead one row for a group break and closes and
 * reopens the groups that broke. Bands and Primitives grow as this goes on; the caller takes the
 * bands that PlaceableBands allows and lets DropPlacedPrimitives shorten the list. Stop gives the
 * dataset back its row and its controls.
 */
#include "platform/report/report_run.h"

#include "platform/report/report_style.h"
#include "platform/ui/guarded_slot.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velqor {
namespace {

// The answer decides more than the format: AddText neither cuts nor wraps text that is marked as a
// number.
bool IsNumberField(TFieldType Type) {
    switch (Type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

bool IsDateField(TFieldType Type) {
    return Type == ftDate || Type == ftTime || Type == ftDateTime || Type == ftTimeStamp;
}

// Engine text (Windows-1252) for the page, through a table of the code
// page's 256 characters made once by the widget kit's decoder.
QString PageText(const std::string& Text) {
    // Filled on the first call only. A byte that does not decode to exactly one character gets the
    // replacement character, so each byte gives one QChar and the result can be sized from the
    // bytes beforehand.
    static const std::array<QChar, 256> Characters = [] {
        std::array<QChar, 256> Table;
        for (int b = 0; b < 256; ++b) {
            const char Byte = static_cast<char>(b);
            const QString One = TextFromAnsi(std::string_view(&Byte, 1));
            Table[static_cast<size_t>(b)] = One.size() == 1 ? One[0] : QChar(QChar::ReplacementCharacter);
        }
        return Table;
    }();
    QString Result(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
    QChar* Out = Result.data();
    for (char c : Text)
        *Out++ = Characters[static_cast<unsigned char>(c)];
    return Result;
}

// A format that writes nothing for a value that rounds to zero in it: its
// zero section is an empty literal.
std::string BlankZeroFormat(const std::string& Format) {
    // A format with a semicolon already has sections of its own and stays as it is. Otherwise
    // "0.00" becomes 0.00;;"" and 0.004, which rounds to zero, prints nothing; the empty middle
    // section leaves negative values to the first one.
    if (Format.empty() || Format.find(';') != std::string::npos) return Format;
    return Format + ";;\"\"";
}

QString NumberText(const std::string& Format, double Value, bool BlankWhenZero) {
    // An exact zero is caught here because an empty format, or one with its own sections, gets no
    // blank zero section.
    if (BlankWhenZero && Value == 0) return {};
    return QString::fromStdString(
        FormatFloat(BlankWhenZero ? BlankZeroFormat(Format) : Format, Value, ReportFormatSettings()));
}

// Splits Text into lines of at most Width characters, at blanks where it can.
std::vector<QString> WrapLines(const QString& Text, qsizetype Width) {
    // Width must be at least 1, or the cut below would take nothing and the loop would not end.
    // Paragraphs that hold only blanks give no line.
    std::vector<QString> Lines;
    for (const QString& Paragraph : Text.split(QLatin1Char('\n'))) {
        QString Rest = Paragraph.trimmed();
        if (Rest.isEmpty()) continue;
        while (Rest.size() > Width) {
            // The search starts at index Width itself, so a word that ends exactly at the limit
            // still fits: "one two three" at width 7 gives "one two" and "three". With no blank in
            // reach the word is split at Width.
            qsizetype Cut = Rest.lastIndexOf(QLatin1Char(' '), Width);
            if (Cut <= 0) Cut = Width;
            Lines.push_back(Rest.left(Cut).trimmed());
            Rest = Rest.mid(Cut).trimmed();
        }
        if (!Rest.isEmpty()) Lines.push_back(Rest);
    }
    return Lines;
}

qsizetype CharactersIn(double WidthMm) {
    // The small addition keeps a width of exactly 20 characters from counting as 19 when the
    // division comes out a hair below 20.
    return static_cast<qsizetype>(std::floor(WidthMm / ReportCharWidthMm + 1e-9));
}

} // namespace

TReportRun::TReportRun(TReport& Report) : FReport(Report) {}

TReportRun::~TReportRun() {
    // An exception that left a destructor would end the program.
    try {
        Stop();
    } catch (...) {
        // The dataset could not go back to its row; it is left where it is.
    }
}

// Looks up every field by name once, so that Emit works with pointers for each row. Raises when an
// object needs a field and there is no dataset, or when FieldByName raises.
TReportRun::TBoundBand TReportRun::Bind(TReportBand& Band) {
    TBoundBand Bound{&Band, {}, 0};
    double LowestBottom = 0;
    const auto& Objects = Band.Objects();
    for (size_t i = 0; i < Objects.size(); ++i) {
        TReportObject* Object = Objects[i].get();
        TField* Field = nullptr;
        // A count needs no field: its Field stays null, and Accumulate must not touch it.
        const bool NeedsField = Object->Kind() == TObjectKind::DBText ||
                                Object->Kind() == TObjectKind::DBCheckBox ||
                                (Object->Kind() == TObjectKind::DBCalc && Object->CalcKind == TCalcKind::Sum);
        if (NeedsField) {
            if (!FDataSet) throw EDatabaseError("The report's pipeline has no dataset");
            Field = FDataSet->FieldByName(Object->DataField);
        }
        // Only objects earlier in the band are looked at, because Emit needs the other object's
        // actual bottom before it places this one. A reference to a later object, or to none,
        // leaves -1 and the designed top.
        int32_t Shift = -1;
        for (size_t j = 0; j < i; ++j)
            if (Objects[j].get() == Object->ShiftRelativeTo) Shift = static_cast<int32_t>(j);
        Bound.Objects.push_back({Object, Field, Shift});
        LowestBottom = std::max(LowestBottom, Object->Box.Bottom());
    }
    // A band 10 mm high whose lowest object ends at 8 has a gap of 2, which Emit adds again below
    // stretched content; an object that reaches past the band gives 0.
    Bound.DesignGap = std::max(0.0, Band.Height - LowestBottom);
    return Bound;
}

QString TReportRun::ValueText(const TBoundObject& Bound, bool& Numeric) const {
    const TReportObject& Object = *Bound.Object;
    if (Object.Kind() == TObjectKind::DBCalc) {
        Numeric = true;
        return NumberText(Object.DisplayFormat, Object.Value(), Object.BlankWhenZero);
    }
    const TField& Field = *Bound.Field;
    // Set before the null check, so the caller knows the kind of field even when the text is
    // empty.
    Numeric = IsNumberField(Field.DataType());
    if (Field.IsNull()) return {};
    // Currency stays an integer all the way to FormatCurr instead of passing through a double, as
    // the other number types do below.
    if (Field.DataType() == ftCurrency) {
        const int64_t Value = Field.AsCurrency();
        if (Object.BlankWhenZero && Value == 0) return {};
        return QString::fromStdString(
            FormatCurr(Object.BlankWhenZero ? BlankZeroFormat(Object.DisplayFormat) : Object.DisplayFormat,
                       Value, ReportFormatSettings()));
    }
    if (Numeric) return NumberText(Object.DisplayFormat, Field.AsFloat(), Object.BlankWhenZero);
    if (IsDateField(Field.DataType())) {
        const TDateTime Value = Field.AsDateTime();
        if (Object.BlankWhenZero && Value == 0) return {};
        const std::string& Format =
            Object.DisplayFormat.empty() ? ReportFormatSettings().ShortDateFormat : Object.DisplayFormat;
        return QString::fromStdString(FormatDateTime(Format, Value, ReportFormatSettings()));
    }
    return PageText(Field.AsString());
}

// Adds the text as one primitive, or one per line when it stretches. Bottom comes in as the
// designed bottom, and only the stretching path changes it.
void TReportRun::AddText(const TReportObject& Object, const QString& Text, bool Numeric, double Top,
                         double& Bottom) {
    TPagePrimitive Primitive;
    Primitive.Kind = TPrimitiveKind::Text;
    Primitive.Alignment = Object.Alignment;
    Primitive.Box = Object.Box;
    Primitive.Box.Top = Top;
    const double Width = Object.Box.Width;
    if (Object.Stretch && !Numeric && Width > 0) {
        const std::vector<QString> Lines = WrapLines(Text, std::max<qsizetype>(1, CharactersIn(Width)));
        Primitive.Box.Height = ReportLineHeightMm;
        for (const QString& Line : Lines) {
            Primitive.Text = Line;
            Primitives.push_back(Primitive);
            Primitive.Box.Top += ReportLineHeightMm;
        }
        // The box never shrinks below its designed height, so a text with no lines still takes up
        // its space.
        Bottom = Top + std::max(Object.Box.Height, static_cast<double>(Lines.size()) * ReportLineHeightMm);
        return;
    }
    if (Text.isEmpty()) return;
    Primitive.Text = Text;
    const double TextWidth = TextWidthMm(Text.size());
    if (Width <= 0) {
        // A box of no width is as wide as its text.
        Primitive.Box.Width = TextWidth;
        // The left edge acts as the anchor: text 30 mm wide at Left 100 starts at 70 when aligned
        // right and at 85 when centred.
        if (Object.Alignment == TTextAlignment::Right) Primitive.Box.Left -= TextWidth;
        if (Object.Alignment == TTextAlignment::Center) Primitive.Box.Left -= TextWidth / 2;
    } else if (TextWidth > Width + 1e-9) {
        if (Numeric) {
            // A number is never cut: it grows away from its alignment.
            Primitive.Box.Width = TextWidth;
            // For a box from 50 to 70 and a number 26 mm wide, right alignment starts at 44 and
            // keeps the right edge at 70, centring starts at 47, and left alignment runs over to
            // 76.
            if (Object.Alignment == TTextAlignment::Right)
                Primitive.Box.Left = Object.Box.Right() - TextWidth;
            if (Object.Alignment == TTextAlignment::Center) Primitive.Box.Left -= (TextWidth - Width) / 2;
        } else {
            // Cutting by a count of characters works because the width depends on the number of
            // characters alone. A box narrower than one character shows nothing.
            Primitive.Text.truncate(CharactersIn(Width));
            if (Primitive.Text.isEmpty()) return;
        }
    }
    Primitives.push_back(std::move(Primitive));
}

// Bands keeps its length, so the indexes in FStarts and KeepUntil stay valid; only First is
// renumbered, and for the bands before Placed it no longer means anything. An instance from
// AddPageBand is not renumbered either, so its primitives must have been used before this call.
void TReportRun::DropPlacedPrimitives(size_t Placed) {
    // Small lists are left alone: dropping then costs more than it saves.
    constexpr size_t Least = 1024;
    const size_t Moved = Placed < Bands.size() ? Bands[Placed].First : Primitives.size();
    // Of 3000 primitives, 1600 moved ones are dropped and 1400 are not. Waiting for half means an
    // erase never shifts more primitives than it removes, so the total cost stays in proportion to
    // the report.
    if (Moved < Least || Moved * 2 < Primitives.size()) return;
    Primitives.erase(Primitives.begin(), Primitives.begin() + static_cast<std::ptrdiff_t>(Moved));
    for (size_t i = Placed; i < Bands.size(); ++i)
        Bands[i].First -= static_cast<uint32_t>(Moved);
}

void TReportRun::Emit(TBoundBand& Bound, std::vector<TBandInstance>& Into) {
    TReportBand& Band = *Bound.Band;
    // Runs ahead of everything else, so that the handler can still change the band's and its
    // objects' visibility, captions and values for this printing.
    if (Band.BeforePrint) Band.BeforePrint();
    if (!Band.Visible) return;
    TBandInstance Instance;
    Instance.First = static_cast<uint32_t>(Primitives.size());
    FBottoms.assign(Bound.Objects.size(), 0);
    double Lowest = 0;
    for (size_t i = 0; i < Bound.Objects.size(); ++i) {
        const TBoundObject& Item = Bound.Objects[i];
        const TReportObject& Object = *Item.Object;
        double Top = Object.Box.Top;
        // Keeps the designed distance to the object above: with that one designed to end at 8 but
        // ending at 16, an object designed at 9 moves to 17.
        if (Band.Stretch && Item.ShiftIndex >= 0) {
            const TReportObject& Above = *Bound.Objects[static_cast<size_t>(Item.ShiftIndex)].Object;
            Top = FBottoms[static_cast<size_t>(Item.ShiftIndex)] + (Object.Box.Top - Above.Box.Bottom());
        }
        // A hidden object has no height, so whatever is placed relative to it moves up into its
        // room.
        double Bottom = Top;
        if (Object.Visible) {
            Bottom = Top + Object.Box.Height;
            TPagePrimitive Primitive;
            Primitive.Box = Object.Box;
            Primitive.Box.Top = Top;
            bool Numeric = false;
            switch (Object.Kind()) {
            case TObjectKind::Label:
                AddText(Object, Object.Caption, false, Top, Bottom);
                break;
            case TObjectKind::DBText:
            case TObjectKind::DBCalc: {
                const QString Text = ValueText(Item, Numeric);
                AddText(Object, Text, Numeric, Top, Bottom);
                break;
            }
            case TObjectKind::SystemVariable:
                if (Object.Variable == TSystemVariable::PageNoDesc) {
                    // Written when the pages are counted.
                    Instance.PageNumberAt = static_cast<int64_t>(Primitives.size() - Instance.First);
                    Primitive.Alignment = Object.Alignment;
                    Primitives.push_back(std::move(Primitive));
                } else {
                    // Passed as numeric so that a date wider than its box is widened rather than
                    // cut.
                    AddText(Object,
                            QString::fromStdString(
                                FormatDateTime("dd/mm/yyyy", FReport.PrintDate, ReportFormatSettings())),
                            true, Top, Bottom);
                }
                break;
            case TObjectKind::DBCheckBox:
                Primitive.Kind = TPrimitiveKind::CheckBox;
                // A null shows as an unmarked box.
                Primitive.Checked = !Item.Field->IsNull() && Item.Field->AsBoolean();
                Primitives.push_back(std::move(Primitive));
                break;
            case TObjectKind::Line:
                Primitive.Kind = TPrimitiveKind::Rule;
                Primitives.push_back(std::move(Primitive));
                break;
            case TObjectKind::Image:
                Primitive.Kind = TPrimitiveKind::Picture;
                // QImage shares its pixels between copies, so making one for each printing does
                // not copy the picture.
                Primitive.Picture = std::make_shared<const QImage>(Object.Picture);
                Primitives.push_back(std::move(Primitive));
                break;
            case TObjectKind::Chart:
                Primitive.Kind = TPrimitiveKind::Chart;
                Primitive.Chart = Object.Chart;
                // Without a chart nothing is drawn, but the box still counts towards the height of
                // a stretching band.
                if (Primitive.Chart) Primitives.push_back(std::move(Primitive));
                break;
            }
        }
        FBottoms[i] = Bottom;
        Lowest = std::max(Lowest, Bottom);
    }
    Instance.Count = static_cast<uint32_t>(Primitives.size()) - Instance.First;
    // A stretching band fits its actual content, so it may also end up lower than designed when
    // objects are hidden; any other band keeps its designed height whatever its texts do.
    Instance.Height = Band.Stretch ? Lowest + Bound.DesignGap : Band.Height;
    Into.push_back(Instance);
}

// Runs before the row's detail band is emitted, so a running total printed there includes its own
// row. Sums pass over nulls, while counts take every row.
void TReportRun::Accumulate() {
    for (size_t i = 0; i < FCalcs.size(); ++i) {
        TReportObject& Calc = *FCalcs[i];
        if (Calc.CalcKind == TCalcKind::Count)
            Calc.FValue += 1;
        else if (!FCalcFields[i]->IsNull())
            Calc.FValue += FCalcFields[i]->AsFloat();
    }
}

// StartGroups passes a real group each time, so a value with no reset group is cleared only by
// Start and runs through the whole report.
void TReportRun::RestartCalcs(const TReportGroup* Group) {
    for (TReportObject* Calc : FCalcs)
        if (Calc->ResetGroup == Group) Calc->FValue = 0;
}

bool TReportRun::AddPageBand(TReportBand& Band, TBandInstance& Instance) {
    // Whatever is not the report's header is taken to be its footer. The instance stays out of
    // Bands, but its primitives go into the common list, and its fields show the row the dataset
    // is on at that moment.
    TBoundBand& Bound = &Band == &FReport.Header ? FBands[0] : FBands[2];
    FPageBand.clear();
    Emit(Bound, FPageBand);
    if (FPageBand.empty()) return false;
    Instance = FPageBand.front();
    return true;
}

void TReportRun::Start() {
    if (FReport.Pipeline) FDataSet = &FReport.Pipeline->DataSet();
    const auto& Groups = FReport.Groups();
    // The order is fixed, as the other methods go by index: 0 header, 1 detail, 2 footer, 3
    // summary, then 4 + 2g and 5 + 2g for the header and footer of group g.
    FBands.clear();
    FBands.push_back(Bind(FReport.Header));
    FBands.push_back(Bind(FReport.Detail));
    FBands.push_back(Bind(FReport.Footer));
    FBands.push_back(Bind(FReport.Summary));
    for (const auto& Group : Groups) {
        FBands.push_back(Bind(Group->Header));
        FBands.push_back(Bind(Group->Footer));
    }
    FCalcs.clear();
    FCalcFields.clear();
    for (const TBoundBand& Band : FBands)
        for (const TBoundObject& Item : Band.Objects)
            if (Item.Object->Kind() == TObjectKind::DBCalc) {
                Item.Object->FValue = 0;
                FCalcs.push_back(Item.Object);
                FCalcFields.push_back(Item.Field);
            }
    // With no dataset there are no rows or groups; ReadRow then emits the summary alone.
    if (!FDataSet) return;

    const size_t GroupCount = Groups.size();
    FBreakFields.clear();
    for (const auto& Group : Groups)
        FBreakFields.push_back(FDataSet->FieldByName(Group->BreakField));
    FKeys.assign(GroupCount, std::string());
    FStarts.assign(GroupCount, 0);
    FOpen.assign(GroupCount, false);

    TDataSet& Data = *FDataSet;
    Data.DisableControls();
    // Set before anything that may raise, so that Stop in the handler enables the controls again.
    FReading = true;
    try {
        FPosition = Data.GetBookmark();
        Data.First();
        // An empty dataset opens no group, so no group header or footer prints and the first
        // ReadRow goes straight to the summary.
        if (!Data.Eof()) StartGroups(0);
    } catch (...) {
        Stop();
        throw;
    }
}

// Opens group From and all groups inside it, outermost first. The dataset must be on the first row
// of the new group, since keys and header fields are read from it.
void TReportRun::StartGroups(size_t From) {
    const auto& Groups = FReport.Groups();
    for (size_t g = From; g < Groups.size(); ++g) {
        FKeys[g] = FBreakFields[g]->AsString();
        RestartCalcs(Groups[g].get());
        // Taken before the header is emitted, so a group kept together begins with its own header,
        // or with the next band when the header does not print.
        FStarts[g] = Bands.size();
        FOpen[g] = true;
        Emit(FBands[4 + 2 * g]);
    }
}

// Closes the groups from the innermost out to From, so that footers nest inside each other.
void TReportRun::EndGroups(size_t From) {
    const auto& Groups = FReport.Groups();
    for (size_t g = Groups.size(); g-- > From;) {
        Emit(FBands[5 + 2 * g]);
        FOpen[g] = false;
        // A group that printed no band has nothing to keep. With a header at band 5 and a footer
        // at 9, band 5 gets KeepUntil 9; the larger value wins when an outer and an inner group
        // start on the same band.
        if (Groups[g]->KeepTogether && Bands.size() > FStarts[g]) {
            int64_t& Until = Bands[FStarts[g]].KeepUntil;
            Until = std::max(Until, static_cast<int64_t>(Bands.size()) - 1);
        }
    }
}

// The call that emits the summary already returns false, so the caller still has bands to place
// after the last call.
bool TReportRun::ReadRow() {
    if (FEnded) return false;
    if (!FDataSet) {
        Emit(FBands[3]);
        FEnded = true;
        return false;
    }
    TDataSet& Data = *FDataSet;
    try {
        if (Data.Eof()) {
            Emit(FBands[3]);
            FEnded = true;
            Stop();
            return false;
        }
        Accumulate();
        Emit(FBands[1]);
        Data.Next();
        const size_t GroupCount = FReport.Groups().size();
        // The outermost group to close; GroupCount means that none does.
        size_t Level = GroupCount;
        if (Data.Eof()) {
            Level = 0;
        } else {
            // The search stops at the outermost group whose key changed, and everything inside it
            // breaks too: with groups by customer and month, a new customer starts a new month
            // group even when the month is the same.
            for (size_t g = 0; g < GroupCount; ++g)
                if (FBreakFields[g]->AsString() != FKeys[g]) {
                    Level = g;
                    break;
                }
        }
        if (Level == GroupCount) return true;
        // The footers print on the group's last row; after the last row the
        // next call finds the end and prints the summary.
        const bool AtEnd = Data.Eof();
        // Steps back so that the footers read the fields of the group's last row. Their totals
        // still stand, because only StartGroups clears them.
        if (!AtEnd) Data.Prior();
        EndGroups(Level);
        if (AtEnd) return true;
        Data.Next();
        StartGroups(Level);
        return true;
    } catch (...) {
        Stop();
        throw;
    }
}

void TReportRun::Stop() {
    if (!FReading) return;
    // Cleared first, so that a second call, such as the destructor's after a failure here, does
    // nothing.
    FReading = false;
    TDataSet& Data = *FDataSet;
    try {
        if (!FPosition.empty()) Data.GotoBookmark(FPosition);
    } catch (...) {
        Data.EnableControls(); // enabled again even when the row cannot be found
        throw;
    }
    Data.EnableControls();
}

// With 12 bands read and an open group kept together that started at band 7, the result is 7:
// bands 0 to 6 may go. The smallest start counts when several such groups are open.
size_t TReportRun::PlaceableBands() const {
    size_t Result = Bands.size();
    const auto& Groups = FReport.Groups();
    for (size_t g = 0; g < FOpen.size(); ++g)
        if (FOpen[g] && Groups[g]->KeepTogether) Result = std::min(Result, FStarts[g]);
    return Result;
}

} // namespace velqor
