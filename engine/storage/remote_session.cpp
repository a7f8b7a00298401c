#include "engine/storage/remote_session.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {

namespace {

constexpr uint16_t kCannotConnect = 11280;

class TUnavailableRemoteSession : public IRemoteSession {
  public:
    explicit TUnavailableRemoteSession(TDataSession& Owner) : FDataSession(Owner) {}

    void SetSessionParams() override { Refuse(); }
    void AddPassword(const std::string&) override { Refuse(); }
    void DeletePassword(const std::string&) override { Refuse(); }
    void DeleteAllPasswords() override { Refuse(); }
    void OpenDataDirectory(const std::string&, bool, int32_t&, bool&) override { Refuse(); }
    void CloseDataDirectory(int32_t) override { Refuse(); }
    void ListTableNames(int32_t, std::vector<std::string>&) override { Refuse(); }
    bool DataTableExists(int32_t, const std::string&) override { Refuse(); }
    void StartTransaction(int32_t, const std::vector<std::string>&) override { Refuse(); }
    void CommitTransaction(int32_t, bool, bool) override { Refuse(); }
    void RollbackTransaction(int32_t) override { Refuse(); }

  private:
    [[noreturn]] void Refuse() const { RaiseRemoteUnavailable(FDataSession); }

    TDataSession& FDataSession;
};

} // namespace

void RaiseRemoteUnavailable(const TDataSession& Session) {
    TErrorContext context;
    context.RemoteName = Session.Host().empty() ? Session.Address() : Session.Host();
    Session.DataEngine().RaiseError(kCannotConnect, context);
}

std::unique_ptr<IRemoteSession> NewRemoteSession(TDataSession& Owner) {
    return std::make_unique<TUnavailableRemoteSession>(Owner);
}

} // namespace velqor
