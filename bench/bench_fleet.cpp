/*
 * Generates a fleet's database from a seed and keeps the finished folder for reuse. FleetFolder
 * returns the kept folder or has BuildFleet fill a new one, which it then renames into place.
 * BuildFleet installs the tables and runs FillRegisters, then FillEntries once per kind of entry,
 * all of them writing through TRowWriter. FillRegisters must come first, because the entries carry
 * on from the vehicles it collects. One random generator passes through all these steps, so
 * adding, removing or reordering a draw shifts the values drawn after it.
 */
#include "bench/bench_fleet.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/install/install_tables.h"
#include "bench/bench_size.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"

namespace velqor::bench {

namespace {

// Written only by FleetFolder; a direct call of BuildFleet leaves it as it was.
double LastBuild = 0;

constexpr long FuelTypes = 5;
constexpr long ExpenseTypes = 10;
constexpr int32_t FirstYear = 2013;
constexpr int32_t Years = 10;

// The encoder's result is not checked: the callers pass only 1 January of fixed years.
int32_t DayNumber(int32_t Year, int32_t Month, int32_t Day) {
    int32_t number = 0;
    TryEncodeDayNumber(Year, Month, Day, number);
    return number;
}

// Puts values into one table's rows by field name; the numbers are looked
// up once, the rows reuse one buffer.
class TRowWriter {
  public:
    TRowWriter(TDataDirectory& Directory, const std::string& Table)
        : FDirectory(Directory), FCursor(Directory) {
        FCursor.SetTableName(Table);
        FCursor.OpenCursor();
        FRow.resize(FCursor.RecordSize());
    }
    // Closes without committing, so a filler must call Commit after its last Append.
    ~TRowWriter() { FCursor.CloseCursor(); }

    // Throws when the schema and the names used here disagree, so that a build stops before it
    // writes a row with a wrong field number.
    uint16_t Field(const std::string& Name) const {
        const TFieldDefinition* field = FCursor.Layout().GetPhysicalFieldDefinitionForFieldName(Name);
        if (field == nullptr) throw std::runtime_error("the fleet's table has no field " + Name);
        return field->FieldNum;
    }

    // Clears what the previous row left in the shared buffer; a field not set afterwards keeps its
    // initial state, as the exclusion date does in most entries.
    void Begin() { FCursor.Layout().InitRecord(FRow.data()); }
    void Integer(uint16_t Field, int32_t Value) { Put(Field, Value); }
    void Date(uint16_t Field, int32_t DayNumber) { Put(Field, DayNumber); }
    void Float(uint16_t Field, double Value) {
        uint8_t bytes[8];
        PutDoubleLE(bytes, Value);
        FCursor.Layout().PutField(Field, FRow.data(), bytes);
    }
    // A boolean takes two bytes in the row, hence the explicit type.
    void Boolean(uint16_t Field, bool Value) { Put<uint16_t>(Field, Value ? 1 : 0); }
    // The buffer is one byte longer than the field's DataSize and starts as zeros, so a terminator
    // remains: with a DataSize of 40, a value of 50 characters is cut to 40 and byte 41 stays
    // zero.
    void Text(uint16_t Field, const std::string& Value) {
        const size_t size = FCursor.Layout().GetFieldDefinition(Field).DataSize + 1u;
        FText.assign(size, '\0');
        std::memcpy(FText.data(), Value.data(), std::min(Value.size(), size - 1));
        FCursor.Layout().PutField(Field, FRow.data(), reinterpret_cast<const uint8_t*>(FText.data()));
    }
    // Appends the row, committing every so many rows so that the cache
    // stays small.
    void Append() {
        // The transaction opens with a batch's first row, so a full batch leaves none open behind
        // it. For 50,000 rows, Append commits twice at 20,000 and the caller's final Commit writes
        // the other 10,000.
        if (FPending == 0) FDirectory.StartTransaction(true);
        FCursor.AppendRecord(FRow.data(), false, true, false, false, false);
        if (++FPending == 20000) Commit();
    }
    void Commit() {
        // Nothing pending means no open transaction, as when the last Append has just completed a
        // batch.
        if (FPending == 0) return;
        FDirectory.CommitTransaction(true, true, true);
        FPending = 0;
    }

  private:
    // T decides how many bytes are laid out, so it must match the field's stored width.
    template <class T> void Put(uint16_t Field, T Value) {
        uint8_t bytes[sizeof(T)];
        PutLE<T>(bytes, Value);
        FCursor.Layout().PutField(Field, FRow.data(), bytes);
    }

    TDataDirectory& FDirectory;
    TDataCursor FCursor;
    std::vector<uint8_t> FRow;
    std::string FText;
    long FPending = 0;
};

// Reading is running state: the value at the vehicle's latest entry, raised by FillEntries before
// each new one.
struct TVehicle {
    bool Equipment = false;
    int32_t Reading = 0;
};

// A name padded with dots to exactly Width characters.
std::string Padded(std::string Name, size_t Width) {
    Name.resize(Width, '.');
    return Name;
}

void FillRegisters(TDataDirectory& Directory, const TFleetSize& Size, std::mt19937& Random,
                   std::vector<TVehicle>& Vehicles) {
    {
        TRowWriter fuel(Directory, "T05_COMB");
        const uint16_t name = fuel.Field("T05_Combustivel");
        // FuelTypes also bounds the numbers TFuelling stores. Fewer names than that would leave
        // null pointers, which the loop would turn into strings.
        const char* names[FuelTypes] = {"GASOLINA", "ETANOL", "DIESEL", "DIESEL S10", "GNV"};
        for (const char* text : names) {
            fuel.Begin();
            fuel.Text(name, text);
            fuel.Append();
        }
        fuel.Commit();
    }
    {
        TRowWriter expense(Directory, "T06_DESP");
        const uint16_t name = expense.Field("T06_Descricao");
        for (long i = 0; i < ExpenseTypes; ++i) {
            expense.Begin();
            expense.Text(name, "DESPESA " + std::to_string(i + 1));
            expense.Append();
        }
        expense.Commit();
    }
    {
        TRowWriter supplier(Directory, "T10_FORN");
        const uint16_t name = supplier.Field("T10_Fornecedor"), city = supplier.Field("T10_CIDADE"),
                       state = supplier.Field("T10_ESTADO"), since = supplier.Field("T10_DATACADASTRO"),
                       off = supplier.Field("T10_Desativado");
        // Starts at 2 because the install step has already made supplier 1; a size of 40 appends
        // 39 rows.
        for (long i = 2; i <= Size.Suppliers; ++i) {
            supplier.Begin();
            // The 2nd and 3rd differ only after their first 30 characters.
            const std::string base =
                i == 2 || i == 3 ? "AUTO POSTO IRMAOS RODRIGUES LT" : "FORNECEDOR " + std::to_string(i);
            // The shared base has 30 characters and either ending has 7, so three dots bring the
            // 2nd and 3rd names to 40.
            supplier.Text(name, Padded(base + (i == 3 ? " FILIAL" : " MATRIZ"), 40));
            supplier.Text(city, "CAMPINAS");
            supplier.Text(state, "SP");
            supplier.Date(since, DayNumber(FirstYear, 1, 1));
            supplier.Boolean(off, i % 13 == 0);
            supplier.Append();
        }
        supplier.Commit();
    }
    TRowWriter vehicle(Directory, "T04_VEIC");
    const uint16_t name = vehicle.Field("T04_Veiculo"), year = vehicle.Field("T04_Ano"),
                   model = vehicle.Field("T04_Modelo"), value = vehicle.Field("T04_ValorAquis"),
                   sale = vehicle.Field("T04_ValorVenda"), off = vehicle.Field("T04_Desativado"),
                   hours = vehicle.Field("T04_Horimetro");
    std::uniform_int_distribution<int32_t> start(1000, 90000);
    for (long i = 0; i < Size.Vehicles; ++i) {
        TVehicle made;
        made.Equipment = i % 10 == 9;
        // Equipment starts between 10 and 900, other vehicles between 1,000 and 90,000. Each
        // branch draws from the same distribution, so the choice does not alter how the generator
        // is used.
        made.Reading = made.Equipment ? start(Random) / 100 : start(Random);
        Vehicles.push_back(made);
        vehicle.Begin();
        vehicle.Text(name, (made.Equipment ? "TRATOR " : "VEICULO ") + std::to_string(i + 1) + " ABC" +
                               std::to_string(1000 + i));
        // The year runs from 2005 to 2012 and then starts over, so it always lies before the first
        // entry's year; the model year is one later.
        vehicle.Integer(year, 2005 + static_cast<int32_t>(i % 8));
        vehicle.Integer(model, 2006 + static_cast<int32_t>(i % 8));
        vehicle.Float(value, 40000.0 + 250.0 * static_cast<double>(i));
        vehicle.Float(sale, 0);
        // Picks indexes 7, 32, 57 and so on, 8 of 200. None of them ends in 9, so no equipment is
        // deactivated, and FillEntries still draws these vehicles.
        vehicle.Boolean(off, i % 25 == 7);
        vehicle.Boolean(hours, made.Equipment);
        vehicle.Append();
    }
    vehicle.Commit();
}

// The values of each kind of entry beyond vehicle, supplier, day, reading
// and exclusion, with their field numbers looked up once.
struct TFuelling {
    uint16_t Fuel, Litres, Value;
    explicit TFuelling(const TRowWriter& Writer)
        : Fuel(Writer.Field("T07_NumCombust")), Litres(Writer.Field("T07_Litros")),
          Value(Writer.Field("T07_Valor")) {}
    void operator()(TRowWriter& Row, long Vehicle, const TVehicle&, std::mt19937& Random) const {
        const double litres = std::uniform_real_distribution<double>(20.0, 80.0)(Random);
        // The fuel follows from the vehicle's index, so a vehicle keeps one fuel throughout: index
        // 7 gives 7 % 5 + 1 = 3.
        Row.Integer(Fuel, static_cast<int32_t>(Vehicle % FuelTypes + 1));
        Row.Float(Litres, litres);
        // One fixed price per litre ties the value to the quantity: 40 litres cost 219.60.
        Row.Float(Value, litres * 5.49);
    }
};

struct TOilChange {
    uint16_t Next, Value;
    explicit TOilChange(const TRowWriter& Writer)
        : Next(Writer.Field("T09_ProxTroca")), Value(Writer.Field("T09_Valor")) {}
    void operator()(TRowWriter& Row, long, const TVehicle& Driven, std::mt19937& Random) const {
        // FillEntries has already raised the reading for this entry, so the next change counts
        // from the value stored in the same row: 12,000 gives 17,000, or 400 gives 650 for
        // equipment.
        Row.Integer(Next, Driven.Reading + (Driven.Equipment ? 250 : 5000));
        Row.Float(Value, std::uniform_real_distribution<double>(80.0, 400.0)(Random));
    }
};

struct TOtherExpense {
    uint16_t Kind, Value;
    explicit TOtherExpense(const TRowWriter& Writer)
        : Kind(Writer.Field("T08_NumDespesa")), Value(Writer.Field("T08_Valor")) {}
    void operator()(TRowWriter& Row, long, const TVehicle&, std::mt19937& Random) const {
        // The two draws stand in separate statements, which fixes their order.
        Row.Integer(Kind, std::uniform_int_distribution<int32_t>(1, ExpenseTypes)(Random));
        Row.Float(Value, std::uniform_real_distribution<double>(30.0, 2500.0)(Random));
    }
};

// Count entries of one kind over the ten years in date order, each
// vehicle's readings rising from where its registration left them.
template <class TKind>
void FillEntries(TDataDirectory& Directory, const std::string& Prefix, const std::string& Table, long Count,
                 std::vector<TVehicle> Vehicles, const TFleetSize& Size, std::mt19937& Random) {
    // Vehicles is this call's own copy, so each kind of entry raises the readings independently
    // and the caller's vector stays as registered.
    TRowWriter writer(Directory, Table);
    const TKind kind(writer);
    const uint16_t vehicle = writer.Field(Prefix + "_NumVeiculo"),
                   supplier = writer.Field(Prefix + "_NumFornec"), date = writer.Field(Prefix + "_Data"),
                   km = writer.Field(Prefix + "_Km"), deleted = writer.Field(Prefix + "_Exclusao");
    const int32_t first = DayNumber(FirstYear, 1, 1);
    // The end is exclusive: 1 January 2013 to 1 January 2023 is 3,652 days, with two leap years.
    const int32_t days = DayNumber(FirstYear + Years, 1, 1) - first;
    // Both bounds are included, so this gives an index from 0; the number stored in the row is one
    // higher.
    std::uniform_int_distribution<long> pickVehicle(0, Size.Vehicles - 1);
    std::uniform_int_distribution<int32_t> pickSupplier(1, static_cast<int32_t>(Size.Suppliers));
    std::uniform_int_distribution<int32_t> distance(50, 600);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    for (long i = 0; i < Count; ++i) {
        const long v = pickVehicle(Random);
        TVehicle& driven = Vehicles[static_cast<size_t>(v)];
        // Integer division turns 50 to 600 into 2 to 21 for equipment; the added 1 keeps the rise
        // above zero for shorter distances too.
        driven.Reading += driven.Equipment ? distance(Random) / 30 + 1 : distance(Random);
        // Multiplying before dividing spreads the entries evenly, in 64 bits so that larger counts
        // do not overflow. With 500,000 entries about 137 share a day, and the last falls on day
        // 3,651, 31 December 2022.
        const int32_t day = first + static_cast<int32_t>(static_cast<int64_t>(i) * days / Count);
        writer.Begin();
        writer.Integer(vehicle, static_cast<int32_t>(v + 1));
        writer.Integer(supplier, pickSupplier(Random));
        writer.Date(date, day);
        writer.Integer(km, driven.Reading);
        // One value in a hundred marks the entry as excluded on the following day. The draw is
        // made for each row, before the kind's own draws.
        if (percent(Random) == 0) writer.Date(deleted, day + 1);
        kind(writer, v, driven, Random);
        writer.Append();
    }
    writer.Commit();
}

} // namespace

void BuildFleet(const std::string& Folder, uint32_t Seed) {
    const TFleetSize Size = FleetSize();
    std::optional<TComponentsStart> start;
    // Starts the components only if no engine exists yet. Being declared before the database, this
    // start outlives it on return and on an exception.
    if (GlobalEngine() == nullptr) start.emplace();
    const quelmaro::TInstallResult installed = quelmaro::InstallTables(Folder, SchemaScript());
    if (!installed.Done) throw std::runtime_error("the fleet's tables: " + installed.Message);
    TVELQORDatabase database;
    database.SetDatabaseName("QuelmaroFleet");
    database.SetDirectory(Folder);
    database.Open();
    TDataDirectory& directory = *database.Handle();
    std::mt19937 random(Seed);
    std::vector<TVehicle> vehicles;
    FillRegisters(directory, Size, random, vehicles);
    FillEntries<TFuelling>(directory, "T07", "T07_ABAS", Size.Fuellings, vehicles, Size, random);
    FillEntries<TOilChange>(directory, "T09", "T09_OLEO", Size.OilChanges, vehicles, Size, random);
    FillEntries<TOtherExpense>(directory, "T08", "T08_OUTR", Size.Expenses, vehicles, Size, random);
    database.Close();
}

TFleetSize FleetSize() {
    // Only the entry counts are scaled; vehicles and suppliers keep their full number, so the
    // special rows among them exist in a tiny fleet too.
    TFleetSize size;
    size.Fuellings = Scaled(size.Fuellings);
    size.OilChanges = Scaled(size.OilChanges);
    size.Expenses = Scaled(size.Expenses);
    return size;
}

std::string SchemaScript() {
    // An unreadable file yields an empty string here, not an exception.
    std::ifstream input(QUELMARO_SCHEMA_FILE, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

std::string FleetFolder(uint32_t Seed) {
    // The name holds the seed and the size but nothing about the generating code: after a change
    // to the rows, a folder already kept under the same name is still returned as it is.
    const std::filesystem::path kept =
        std::filesystem::temp_directory_path() /
        ("quelmaro-fleet-1-seed" + std::to_string(Seed) + (Tiny() ? "-tiny" : ""));
    LastBuild = 0;
    // Existence is enough of a test, because a folder gets this name only after its build has
    // finished.
    if (std::filesystem::exists(kept)) return kept.string();

    // The process id keeps concurrent builders apart, and lying beside the final folder lets the
    // rename work without copying.
    const std::filesystem::path building = kept.string() + ".building-" + std::to_string(::getpid());
    // Leftovers of an earlier process with the same id would break BuildFleet's need for an empty
    // folder.
    std::filesystem::remove_all(building);
    std::filesystem::create_directories(building);
    const auto began = std::chrono::steady_clock::now();
    BuildFleet(building.string(), Seed);
    // Covers the build alone; if it throws, the value stays at the 0 set above.
    LastBuild = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Another process may have finished first: its folder stands.
    std::error_code taken;
    // With an error code the rename reports failure instead of throwing, as when the target
    // already exists and is not empty; this process's copy is then removed.
    std::filesystem::rename(building, kept, taken);
    if (taken) std::filesystem::remove_all(building, taken);
    return kept.string();
}

double LastFleetBuildSeconds() {
    return LastBuild;
}

} // namespace velqor::bench
