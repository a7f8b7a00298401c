#pragma once
// The chain a window reads its rows through: the provider DSprovider1, the
// client dataset ClientDS1 on it (by the provider's name) and the data
// source DataSource1 on that client; and, for a window that reads its rows
// with a query of its own, Query1 on the database "Database1", under the
// provider. The record windows read through their own Query1; the report
// windows point the provider at the data module's queries. The chain owns
// its components and frees them with itself.

#include <memory>

namespace velqor {
class TClientDataSet;
class TComponent;
class TDataSetProvider;
class TDataSource;
class TVELQORQuery;
} // namespace velqor

namespace quelmaro {

class TCadeiaDados {
    // Owns the components; made before them.
    std::unique_ptr<velqor::TComponent> FDono;

  public:
    enum class TConsulta { Nenhuma, Propria };

    explicit TCadeiaDados(TConsulta Consulta);
    ~TCadeiaDados();
    TCadeiaDados(const TCadeiaDados&) = delete;
    TCadeiaDados& operator=(const TCadeiaDados&) = delete;

    velqor::TDataSetProvider& DSprovider1;
    velqor::TClientDataSet& ClientDS1;
    velqor::TDataSource& DataSource1;
    // The window's own query, read-only; null in a chain made without one.
    velqor::TVELQORQuery* const Query1;
};

} // namespace quelmaro
