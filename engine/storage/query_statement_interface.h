#pragma once
// What a database object asks of the prepared statements opened on it. The
// SQL engine's statements implement it; the database frees the statements
// still registered when it is itself freed.

namespace velqor {

class IQueryStatement {
  public:
    virtual ~IQueryStatement() = default;

    // Frees what the statement prepared (query, constant parameters, parser,
    // verifier, plan text); the statement object stays. Never raises.
    virtual void Reset() = 0;
    // The client data of every hook the statement has set becomes
    // NewClientData. Never raises.
    virtual void CheckCallbacks(void* NewClientData) = 0;
};

} // namespace velqor
