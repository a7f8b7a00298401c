// A database object opening and closing one table over and over, as a cursor
// does: with the table object freed on every close, and with the database
// keeping the table and its file open between cursors.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/file_registry.h"

namespace {

// A table whose files are its data file, opened through the engine's
// registry as the shared table opens it.
class BenchTable : public velqor::IDataTable {
  public:
    BenchTable(velqor::TDataDirectory& owner, std::string name) : directory_(owner), name_(std::move(name)) {}
    ~BenchTable() override { CloseFile(); }

    const std::string& TableName() const override { return name_; }
    void SetTableName(const std::string& value) override { name_ = value; }
    void SetErrorTableName(const std::string&) override {}
    std::string ProperTableName() const override { return name_; }
    uint16_t UseCount() const override { return users_; }
    uint16_t ClientUseCount() const override { return clients_; }
    void IncClientUseCount() override { ++clients_; }
    void DecClientUseCount() override {
        if (clients_ > 0) --clients_;
    }
    bool Exclusive() const override { return exclusive_; }
    void SetExclusive(bool value) override { exclusive_ = value; }
    void SetTemporary(bool) override {}
    void SetReadOnly(bool) override {}
    bool IsOpen() const override { return file_ != nullptr; }
    bool InTransaction() const override { return false; }
    void OpenTable(bool systemOpen, bool) override {
        if (!systemOpen) ++users_;
        if (file_ != nullptr) return;
        bool marked = false;
        bool readOnly = false;
        handle_ = Registry().OpenFile(directory_.Directory() + name_ + ".dat", false, file_, marked, readOnly,
                                      exclusive_, false, false);
        if (handle_ < 0) file_ = nullptr;
    }
    void CloseTable(bool, bool systemOpen) override {
        if (file_ == nullptr) return;
        if (!systemOpen && users_ > 0) --users_;
        if (users_ > 0) return;
        if (directory_.KeepTablesOpen() && !systemOpen && !exclusive_) return;
        CloseFile();
    }
    void CreateTable(const velqor::TCreateTableParams&) override {}
    void RenameTable(velqor::TDataDirectory&, const std::string&, bool) override {}
    void DeleteTable() override {}
    void StartTransaction() override {}
    void Reset() override {}

  private:
    velqor::TFileRegistry& Registry() { return directory_.DataEngine().FileRegistry(); }
    void CloseFile() {
        if (file_ != nullptr) Registry().CloseFile(file_, false, handle_);
        file_ = nullptr;
    }

    velqor::TDataDirectory& directory_;
    std::string name_;
    uint16_t users_ = 0;
    uint16_t clients_ = 0;
    bool exclusive_ = false;
    velqor::TBaseFile* file_ = nullptr;
    int32_t handle_ = -1;
};

class BenchTables : public velqor::IDataTableFactory {
  public:
    std::unique_ptr<velqor::IDataTable> NewDataTable(velqor::TDataDirectory& owner,
                                                     const std::string& name) override {
        return std::make_unique<BenchTable>(owner, name);
    }
};

void BM_OpenAndCloseOneTable(benchmark::State& state) {
    velqor::TEngineInstance instance;
    velqor::TDataEngine& engine = instance.Handle();
    engine.Initialize("velqor.lck");
    velqor::bench::TBenchFolder folder;
    std::ofstream(folder / "T1.dat") << "data";
    BenchTables tables;
    velqor::TDataSession session(engine);
    session.SetDataTableFactory(&tables);
    velqor::TDataDirectory* directory =
        session.OpenDataDirectory("Data", folder.Path(), state.range(0) != 0, false, false);
    for (auto _ : state) {
        velqor::IDataTable* table =
            directory->OpenDataTable("T1", "", false, false, false, false, false, true);
        benchmark::DoNotOptimize(table);
        directory->CloseDataTable(table, true, false, false, false);
    }
    state.SetLabel(state.range(0) != 0 ? "KeepTablesOpen" : "closed between cursors");
}
BENCHMARK(BM_OpenAndCloseOneTable)->Arg(0)->Arg(1)->Iterations(velqor::bench::Scaled(10000));

} // namespace
