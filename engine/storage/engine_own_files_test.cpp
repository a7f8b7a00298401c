#include "engine/storage/engine_own_files.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace velqor {
namespace {

TEST(EngineOwnFiles, TheTablesFilesTheirCopiesTheLockFileAndJournalsAreTheEnginesAndNothingElse) {
    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    engine.Initialize("frota.lck");
    engine.SetIndexExtension(".ix2");
    struct TCase {
        const char* Name;
        bool Own;
    };
    const TCase cases[] = {
        {"Outra.dat", true},
        {"/dados/OUTRA.DAT", true},
        {"dados\\outra.Blb", true},
        {"  Outra.dat  ", true},
        {"Outra.ix2", true}, // the extension the engine is set to
        // The copies a repair, an alter or an upgrade keeps beside a table.
        {"Outra.dbk", true},
        {"dados/OUTRA.IBK", true},
        {"Outra.bbk ", true},
        {"Outra.dup", true},
        {"Outra.Iup", true},
        {"Outra.bup", true},
        {".dat", true},
        {"frota.lck", true},
        {"/dados/FROTA.LCK ", true},
        {"velqor.123.4.jnl", true},
        {".velqor.123.4.JNL", true},
        // What users name their exports, even close to the engine's names.
        {"out.csv", false},
        {"Outra.txt", false},
        {"Outra.dat.txt", false},
        {"Outra.dbk.csv", false},
        {"Outra.bkp", false}, // a database backup is the client's to name
        {"Outra_dat", false},
        {"dados.dat/out.csv", false},
        {"velqor.lck", false}, // another engine's lock file name
        {"frota.lck.txt", false},
        {"notas.jnl", false},
        {"", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsEngineOwnFileName(engine, c.Name), c.Own) << '"' << c.Name << '"';
}

} // namespace
} // namespace velqor
