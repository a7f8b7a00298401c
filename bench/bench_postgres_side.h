#pragma once
// One libpq connection to the run's throw-away PostgreSQL cluster
// (bench_postgres.h) with synchronous_commit on, for a benchmark that puts
// the same rows and prepared statements there: its tables made and filled
// through COPY, its statements prepared by name and run with int32 values.
// The first failure is kept in Failed() and every later call does nothing.
#ifdef VELQOR_BENCH_LIBPQ
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_postgres.h"

namespace velqor::bench {

class TPostgresSide {
  public:
    TPostgresSide() {
        TBenchPostgres& cluster = SharedPostgres();
        if (!cluster.Absent().empty()) {
            FFailed = cluster.Absent();
            return;
        }
        FConnection = PQconnectdb(cluster.ConnectionText().c_str());
        if (PQstatus(FConnection) != CONNECTION_OK) FFailed = "a connection was refused";
        Exec("SET synchronous_commit = on");
    }
    ~TPostgresSide() {
        if (FConnection != nullptr) PQfinish(FConnection);
    }
    TPostgresSide(const TPostgresSide&) = delete;
    TPostgresSide& operator=(const TPostgresSide&) = delete;

    const std::string& Failed() const { return FFailed; }

    void Exec(const std::string& Sql, ExecStatusType Expected = PGRES_COMMAND_OK) {
        if (!FFailed.empty()) return;
        PGresult* result = PQexec(FConnection, Sql.c_str());
        if (PQresultStatus(result) != Expected) FFailed = Sql + ": " + PQerrorMessage(FConnection);
        PQclear(result);
    }
    // Rows lines of tab-separated values, Line(i) for row i.
    void Copy(const std::string& Table, long Rows, const std::function<std::string(long)>& Line) {
        Exec("COPY " + Table + " FROM STDIN", PGRES_COPY_IN);
        if (!FFailed.empty()) return;
        std::string chunk;
        for (long i = 0; i < Rows && FFailed.empty(); ++i) {
            chunk += Line(i);
            chunk += '\n';
            if (chunk.size() > (1 << 20) || i + 1 == Rows) {
                if (PQputCopyData(FConnection, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    FFailed = "COPY failed";
                chunk.clear();
            }
        }
        if (PQputCopyEnd(FConnection, nullptr) != 1) FFailed = "COPY failed";
        PGresult* result = PQgetResult(FConnection);
        if (FFailed.empty() && PQresultStatus(result) != PGRES_COMMAND_OK) FFailed = "COPY failed";
        PQclear(result);
        while ((result = PQgetResult(FConnection)) != nullptr)
            PQclear(result);
    }
    void Prepare(const std::string& Name, const std::string& Sql) {
        if (!FFailed.empty()) return;
        PGresult* result = PQprepare(FConnection, Name.c_str(), Sql.c_str(), 0, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) FFailed = Sql + ": " + PQerrorMessage(FConnection);
        PQclear(result);
    }
    // Runs the prepared statement with Values as text; Read(result) sees a
    // result of rows, and the rows affected are returned.
    int64_t Run(const std::string& Name, const std::vector<int32_t>& Values,
                const std::function<void(PGresult*)>& Read = {}) {
        if (!FFailed.empty()) return 0;
        std::vector<std::string> texts;
        std::vector<const char*> pointers;
        for (int32_t value : Values)
            texts.push_back(std::to_string(value));
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        PGresult* result = PQexecPrepared(FConnection, Name.c_str(), static_cast<int>(pointers.size()),
                                          pointers.data(), nullptr, nullptr, 0);
        int64_t rows = 0;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            if (Read) Read(result);
            rows = PQntuples(result);
        } else if (status == PGRES_COMMAND_OK) {
            rows = std::atoll(PQcmdTuples(result));
        } else {
            FFailed = Name + ": " + PQerrorMessage(FConnection);
        }
        PQclear(result);
        return rows;
    }

  private:
    PGconn* FConnection = nullptr;
    std::string FFailed;
};

} // namespace velqor::bench
#endif
