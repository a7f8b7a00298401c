/*
 * Builds a window's chain of data components under one owner and links them from the data source
 * back to the provider. With Nenhuma there is no query, and the provider is left without a dataset
 * until one is set from outside.
 */
#include "app/data/data_chain.h"

#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/component.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset_provider.h"

namespace quelmaro {

namespace {

template <class T> T& Make(velqor::TComponent* Owner, const char* Name) {
    // The owner deletes the component, so the reference is good only while the owner lives.
    auto* Component = new T(Owner);
    Component->SetName(Name);
    return *Component;
}

velqor::TVELQORQuery* MakeQuery(velqor::TComponent* Owner, TCadeiaDados::TConsulta Consulta) {
    if (Consulta == TCadeiaDados::TConsulta::Nenhuma) return nullptr;
    auto& Query = Make<velqor::TVELQORQuery>(Owner, "Query1");
    Query.SetDatabaseName("Database1");
    Query.SetReadOnly(true);
    return &Query;
}

} // namespace

TCadeiaDados::TCadeiaDados(TConsulta Consulta)
    : FDono(std::make_unique<velqor::TComponent>()),
      DSprovider1(Make<velqor::TDataSetProvider>(FDono.get(), "DSprovider1")),
      ClientDS1(Make<velqor::TClientDataSet>(FDono.get(), "ClientDS1")),
      DataSource1(Make<velqor::TDataSource>(FDono.get(), "DataSource1")),
      Query1(MakeQuery(FDono.get(), Consulta)) {
    // This text must match the name DSprovider1 was given when made.
    ClientDS1.SetProviderName("DSprovider1");
    DataSource1.SetDataSet(&ClientDS1);
    if (Query1) DSprovider1.SetDataSet(Query1);
}

TCadeiaDados::~TCadeiaDados() = default;

} // namespace quelmaro
