#pragma once
// The provider-support interface: what a dataset provider and a client
// dataset ask of the dataset they read and write through. A dataset answers
// for itself; a database-bound dataset runs statements and transactions.

#include "engine/support/database_error.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace velqor {

class TDataSet;
class TParams;

enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
// What a handler of a dataset's OnUpdateRecord did with a change.
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A failed update of one record, carrying the failure behind it.
class EUpdateError : public EDatabaseError {
  public:
    EUpdateError(std::string Message, std::string Context, int32_t ErrorCode, int32_t PreviousError,
                 std::exception_ptr OriginalException)
        : EDatabaseError(std::move(Message)), FContext(std::move(Context)), FErrorCode(ErrorCode),
          FPreviousError(PreviousError), FOriginalException(std::move(OriginalException)) {}

    const std::string& Context() const { return FContext; }
    int32_t ErrorCode() const { return FErrorCode; }
    int32_t PreviousError() const { return FPreviousError; }
    const std::exception_ptr& OriginalException() const { return FOriginalException; }

  private:
    std::string FContext;
    int32_t FErrorCode;
    int32_t FPreviousError;
    std::exception_ptr FOriginalException;
};

class IProviderSupport {
  public:
    virtual ~IProviderSupport() = default;

    // Runs SQL with Params (may be nullptr); answers the rows affected. With
    // ResultSet, a dataset holding the statement's rows is handed back.
    virtual int32_t PSExecuteStatement(std::string_view SQL, TParams* Params,
                                       TDataSet** ResultSet = nullptr) = 0;
    // The character that quotes names in SQL.
    virtual std::string PSGetQuoteChar() = 0;
    virtual void PSEndTransaction(bool Commit) = 0;
    virtual void PSStartTransaction() = 0;
    virtual bool PSInTransaction() = 0;
    virtual bool PSIsSQLBased() = 0;
    virtual bool PSIsSQLSupported() = 0;
    // Back to the state a provider expects before it reads the rows.
    virtual void PSReset() = 0;
    // The update error that E becomes; Prev is the one raised before (may be nullptr).
    virtual EUpdateError PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) = 0;
    // Applies one change itself; false leaves it to the provider.
    virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) = 0;
    // The SELECT a client asks for; empty keeps the dataset's own.
    virtual void PSSetCommandText(std::string_view CommandText) = 0;
    // The table that changes are written to; empty when there is none.
    virtual std::string PSGetTableName() = 0;
    // The key fields, separated by ';', for changes whose fields carry no key flag.
    virtual std::string PSGetKeyFields() = 0;
};

} // namespace velqor
