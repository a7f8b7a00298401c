/*
 * Chooses who carries out a statement's remote requests. NewRemoteStatement uses the factory of
 * the owner's engine if there is one; otherwise it returns an object whose server requests raise
 * the remote-unavailable error for the owner's session.
 */
#include "engine/sql/remote_statement.h"

#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/remote_session.h"

namespace velqor {

namespace {

class TUnavailableRemoteStatement : public IRemoteStatement {
  public:
    explicit TUnavailableRemoteStatement(TQueryStatement& Owner) : FStatement(Owner) {}

    int32_t CreateStatement(int32_t) override { Refuse(); }
    void PrepareStatement(int32_t, std::string_view, int32_t, int32_t, bool, int32_t,
                          TRemotePrepareReply&) override {
        Refuse();
    }
    void ExecuteStatement(int32_t, const TStatementParameters&, bool, bool, bool, bool,
                          TRemoteExecuteReply&) override {
        Refuse();
    }
    void FreeStatement(int32_t) override { Refuse(); }
    void SaveResult(int32_t, const std::string&, const std::string&, bool) override { Refuse(); }
    // This and CloseRemoteResult ask nothing of the server, so they answer "no mirror" and do
    // nothing instead of raising.
    TDataCursor* ResultTable() const override { return nullptr; }
    void CloseRemoteResult() override {}

  private:
    // Being noreturn, it lets CreateStatement end without returning an ID.
    [[noreturn]] void Refuse() const { RaiseRemoteUnavailable(FStatement.DataSession()); }

    TQueryStatement& FStatement;
};

} // namespace

std::unique_ptr<IRemoteStatement> NewRemoteStatement(TQueryStatement& Owner) {
    if (const TRemoteStatementFactory factory = Owner.DataDirectory().DataEngine().RemoteStatementFactory())
        return factory(Owner);
    return std::make_unique<TUnavailableRemoteStatement>(Owner);
}

} // namespace velqor
