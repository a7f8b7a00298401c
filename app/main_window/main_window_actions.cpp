/*
 * Holds the main window's actions as one constant table and derives the ribbon from it. An
 * action's name is the link between the parts: menus and buttons refer to it, TForm000::Execute
 * finds the row through AcaoPrincipal, and Controls keeps the enabled state under it.
 * RibbonPrincipal copies the descriptive columns of each row and then lays out pages, groups and
 * buttons by hand, so a new action needs a table row and also a place in the layout. Names in the
 * layout are plain strings that nothing here checks against the table.
 */
#include "app/main_window/main_window_actions.h"

namespace quelmaro {

namespace {

using enum TModoAcao;

// Category texts shared by the rows of a group, so that a rename reaches them all. The table
// copies these strings when AcoesPrincipal first runs; a call from a static initialiser in another
// source file could come before they are set and copy empty texts.
const QString Cadastros = "1 Cadastros";
const QString LctosVeiculos = "2 Lctos Veículos";
const QString LctosEquip = "3 Lctos Equip Horímetro";
const QString Graficos = "4 Gráficos";
const QString Relatorios = "5 Relatórios";
const QString Ferramenta = "8 Ferramenta";
const QString Sistema = "9 Sistema";

} // namespace

// Gives the one table, built at the first call and unchanged afterwards, so references and
// pointers to its rows stay valid until the program's statics are destroyed. The caller owns
// nothing. The order of the rows is the order in which RibbonPrincipal lists the actions.
const std::vector<TAcaoPrincipal>& AcoesPrincipal() {
    // Columns follow TAcaoPrincipal: name, category, caption, hint, window class, mode. The first
    // five are all strings, so two swapped values still compile. Captions must stay unique,
    // because AbreAba takes an open tab with the same caption for the action's own and FormShow
    // would disable both actions for one denial. Changing a caption also cuts it off from the
    // denials already stored under the old text. An empty hint means that the row supplies none.
    // The mode decides the branch in Execute: "FER_Backup" with ModalSemAbas closes the tabs
    // first, "SIS_Sobre" with Modal opens straight away.
    static const std::vector<TAcaoPrincipal> Table = {
        {"CAD_TipoCombustivel_Inc", Cadastros, "Inclusão de Tipos de Combustíveis", "", "TForm100", Aba},
        {"CAD_TipoCombustivel_Alt", Cadastros, "Alteração de Tipos de Combustíveis", "", "TForm102", Aba},
        {"CAD_TipoCombustivel_Exc", Cadastros, "Exclusão de Tipos de Combustíveis", "", "TForm104", Aba},
        {"CAD_TipoCombustivel_Con", Cadastros, "Consulta de Tipos de Combustíveis", "", "TForm106", Aba},
        {"CAD_TipoDespesa_Inc", Cadastros, "Inclusão de Outros Tipos de Despesas", "", "TForm110", Aba},
        {"CAD_TipoDespesa_Alt", Cadastros, "Alteração de Outros Tipos de Despesas", "", "TForm112", Aba},
        {"CAD_TipoDespesa_Exc", Cadastros, "Exclusão de Outros Tipos de Despesas", "", "TForm114", Aba},
        {"CAD_TipoDespesa_Con", Cadastros, "Consulta de Outros Tipos de Despesas", "", "TForm116", Aba},
        {"CAD_Veiculos_Inc", Cadastros, "Inclusão de Veículos", "", "TForm120", Aba},
        {"CAD_Veiculos_Alt", Cadastros, "Alteração de Veículos", "", "TForm122", Aba},
        {"CAD_Veiculos_Exc", Cadastros, "Exclusão de Veículos", "", "TForm124", Aba},
        {"CAD_Veiculos_Con", Cadastros, "Consulta de Veículos", "", "TForm126", Aba},
        {"CAD_Fornecedor_Inc", Cadastros, "Inclusão de Fornecedores", "", "TForm130", Aba},
        {"CAD_Fornecedor_Alt", Cadastros, "Alteração de Fornecedores", "", "TForm132", Aba},
        {"CAD_Fornecedor_Exc", Cadastros, "Exclusão de Fornecedores", "", "TForm134", Aba},
        {"CAD_Fornecedor_Con", Cadastros, "Consulta de Fornecedores", "", "TForm136", Aba},
        {"CAD_Equipamentos_Inc", Cadastros, "Inclusão de Equip. com Horímetro", "", "TForm140", Aba},
        {"CAD_Equipamentos_Alt", Cadastros, "Alteração de Equip. com Horímetro", "", "TForm142", Aba},
        {"CAD_Equipamentos_Exc", Cadastros, "Exclusão de Equip. com Horímetro", "", "TForm144", Aba},
        {"CAD_Equipamentos_Con", Cadastros, "Consulta de Equip. com Horímetro", "", "TForm146", Aba},
        {"LCT_Abastecimento_Inc", LctosVeiculos, "Inclusão dos Abastecimentos", "", "TForm200", Aba},
        {"LCT_Abastecimento_Alt", LctosVeiculos, "Alteração dos Abastecimentos", "", "TForm202", Aba},
        {"LCT_Abastecimento_Exc", LctosVeiculos, "Exclusão dos Abastecimentos", "", "TForm204", Aba},
        {"LCT_Abastecimento_Con", LctosVeiculos, "Consulta dos Abastecimentos", "", "TForm206", Aba},
        {"LCT_TrocaOleo_Inc", LctosVeiculos, "Inclusão das Trocas de Óleo", "", "TForm210", Aba},
        {"LCT_TrocaOleo_Alt", LctosVeiculos, "Alteração das Trocas de Óleo", "", "TForm212", Aba},
        {"LCT_TrocaOleo_Exc", LctosVeiculos, "Exclusão das Trocas de Óleo", "", "TForm214", Aba},
        {"LCT_TrocaOleo_Con", LctosVeiculos, "Consulta das Trocas de Óleo", "", "TForm216", Aba},
        {"LCT_OutrasDespesas_Inc", LctosVeiculos, "Inclusão de Outras Despesas", "", "TForm220", Aba},
        {"LCT_OutrasDespesas_Alt", LctosVeiculos, "Alteração de Outras Despesas", "", "TForm222", Aba},
        {"LCT_OutrasDespesas_Exc", LctosVeiculos, "Exclusão de Outras Despesas", "", "TForm224", Aba},
        {"LCT_OutrasDespesas_Con", LctosVeiculos, "Consulta de Outras Despesas", "", "TForm226", Aba},
        {"EQP_Abastecimento_Inc", LctosEquip, "Inclusão dos Abastecimentos - Horímetro", "", "TForm250", Aba},
        {"EQP_Abastecimento_Alt", LctosEquip, "Alteração dos Abastecimentos - Horímetro", "", "TForm252",
         Aba},
        {"EQP_Abastecimento_Exc", LctosEquip, "Exclusão dos Abastecimentos - Horímetro", "", "TForm254", Aba},
        {"EQP_Abastecimento_Con", LctosEquip, "Consulta dos Abastecimentos - Horímetro", "", "TForm256", Aba},
        {"EQP_TrocaOleo_Inc", LctosEquip, "Inclusão das Trocas de Óleo - Horímetro", "", "TForm260", Aba},
        {"EQP_TrocaOleo_Alt", LctosEquip, "Alteração das Trocas de Óleo - Horímetro", "", "TForm262", Aba},
        {"EQP_TrocaOleo_Exc", LctosEquip, "Exclusão das Trocas de Óleo - Horímetro", "", "TForm264", Aba},
        {"EQP_TrocaOleo_Con", LctosEquip, "Consulta das Trocas de Óleo - Horímetro", "", "TForm266", Aba},
        {"EQP_OutrasDespesas_Inc", LctosEquip, "Inclusão de Outras Despesas - Horímetro", "", "TForm270",
         Aba},
        {"EQP_OutrasDespesas_Alt", LctosEquip, "Alteração de Outras Despesas - Horímetro", "", "TForm272",
         Aba},
        {"EQP_OutrasDespesas_Exc", LctosEquip, "Exclusão de Outras Despesas - Horímetro", "", "TForm274",
         Aba},
        {"EQP_OutrasDespesas_Con", LctosEquip, "Consulta de Outras Despesas - Horímetro", "", "TForm276",
         Aba},
        {"GRF_Abastecimentos", Graficos, "Gráfico dos Abastecimentos", "", "TForm400", Modal},
        {"GRF_TrocaOleo", Graficos, "Gráfico das Trocas de Óleo", "", "TForm410", Modal},
        {"GRG_OutrasDespesas", Graficos, "Grático das Outras Despesas", "", "TForm420", Modal},
        {"REL1_TiposCombustiveis", Relatorios, "Relação dos Tipos de Combustíveis", "", "TForm300", Modal},
        {"REL1_TiposDespesas", Relatorios, "Relação dos Tipos de Despesas", "", "TForm310", Modal},
        {"REL1_Veiculos", Relatorios, "Relação de Veículos", "", "TForm320", Modal},
        {"REL4_Equipamentos", Relatorios, "Relação dos Equipamentos com Horímetro", "", "TForm325", Modal},
        {"REL1_FornecedoresResumido", Relatorios, "Relação dos Fornecedores (Resumida)", "", "TForm305",
         Modal},
        {"REL1_FornecedoresCompleto", Relatorios, "Relação dos Fornecedores (Completa)", "", "TForm307",
         Modal},
        {"REL2_Abastecimentos_VEI", Relatorios, "Relatório dos Abastecimentos - Veículo", "", "TForm330",
         Modal},
        {"REL2_Abastecimentos_EQP", Relatorios, "Relatório dos Abastecimentos - Equipamento", "", "TForm332",
         Modal},
        {"REL2_TrocasOleos_VEI", Relatorios, "Relatório das Trocas de Óleos - Veículo", "", "TForm340",
         Modal},
        {"REL2_TrocasOleos_EQP", Relatorios, "Relatório das Trocas de Óleos - Equipamento", "", "TForm342",
         Modal},
        {"REL2_OutrasDespesas_VEI", Relatorios, "Relatório das Outras Despesas - Veículo", "", "TForm350",
         Modal},
        {"REL2_OutrasDespesas_EQP", Relatorios, "Relatório das Outras Despesas - Equipamento", "", "TForm352",
         Modal},
        {"REL3_ProximasTrocas_VEI", Relatorios, "Relatório das Próximas Trocas de Óleo - Veículo", "",
         "TForm345", Modal},
        {"REL3_ProximasTrocas_EQP", Relatorios, "Relatório das Próximas Trocas de Óleo - Equipamento", "",
         "TForm347", Modal},
        {"REL3_Integrado_VEI", Relatorios, "Relatório Integrado dos Gastos dos Veículos", "", "TForm360",
         Modal},
        {"REL3_Integrado_EQP", Relatorios, "Relatório Integrado dos Gastos dos Equipamentos", "", "TForm362",
         Modal},
        {"REL4_DemostrativoPeriodo", Relatorios, "Demonstrativo dos Gastos - Por Período", "", "TForm370",
         Modal},
        {"REL4_DemonstrativoAnual", Relatorios, "Demonstrativo dos Gastos - Por Ano", "", "TForm375", Modal},
        {"REL4_DemonstrativoConsumo_VEI", Relatorios, "Demonstrativo da Média de Consumo - Veículo", "",
         "TForm380", Modal},
        {"REL4_DemonstrativoConsumo_EQP", Relatorios, "Demonstrativo da Média de Consumo - Equipamento", "",
         "TForm382", Modal},
        {"REL4_DemonstrativoFornecedor", Relatorios, "Demonstrativo dos Gastos - Por Fornecedor", "",
         "TForm385", Modal},
        {"FER_CadastraUsuario_Inc", Ferramenta, "Inclusão de Usuários", "", "TForm060", Aba},
        {"FER_CadastraUsuario_Alt", Ferramenta, "Alteração de Usuários", "", "TForm062", Aba},
        {"FER_CadastraUsuario_Exc", Ferramenta, "Exclusão de Usuários", "", "TForm064", Aba},
        {"FER_AlteraSenha", Ferramenta, "Altera Senha", "", "TForm013", ModalAposLogin},
        {"FER_Backup", Ferramenta, "Realiza Cópia de Segurança (Backup)", "", "TForm015", ModalSemAbas},
        {"FER_Restore", Ferramenta, "Restaura Cópia de Segurança (Restore)", "", "TForm016", ModalSemAbas},
        {"FER_Reordena", Ferramenta, "Reordena Arquivos", "", "TForm040", ModalSemAbas},
        {"SIS_Configura", Sistema, "Configuração do Sistema", "", "TForm010", Modal},
        {"SIS_Historico", Sistema, "Histórico das Correções e Modificações", "", "TForm020", Modal},
        {"SIS_Sobre", Sistema, "Sobre ...", "", "TForm080", Modal},
        {"SIS_Atualiza", Sistema, "Atualiza Programa", "Verifica se existem atualizações do programa.",
         "TForm005", Modal},
        {"SIS_Skin", Sistema, "Skin (Aparência do Programa)", "", "TForm090", Modal},
    };
    return Table;
}

// Walks the table from the top and compares the whole name, case included: "SIS_Sobre" finds its
// row, "sis_sobre" gives nullptr. The pointer leads into the static table, so it must not be
// deleted and may be kept. Names must be unique, since a second row with the same name would never
// be reached.
const TAcaoPrincipal* AcaoPrincipal(const QString& Nome) {
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        if (Acao.Nome == Nome) return &Acao;
    return nullptr;
}

// Builds a fresh description at each call and returns it by value, so a caller may change its copy
// without effect on the next one. The small lambdas below spare the repeated menu patterns; some
// capture locals by reference, which is enough because they are used within this function.
velqor::TRibbonDescription RibbonPrincipal() {
    using velqor::TRibbonButton;
    using velqor::TRibbonMenuItem;
    // One separator item, copied into each menu that needs a dividing line.
    const TRibbonMenuItem Separador = TRibbonMenuItem::Separator();
    // A menu of one register's four modes: include, change, browse, delete.
    const auto Modos = [](const QString& Prefixo) {
        // The suffixes are appended to the prefix, so "CAD_Veiculos" gives "CAD_Veiculos_Inc",
        // "_Alt", "_Con" and "_Exc", and the table must hold all four. That is why the users' menu
        // is written out below: "FER_CadastraUsuario" has no "_Con" row. The menu puts browsing
        // before deletion, whereas the table lists deletion first.
        return std::vector<TRibbonMenuItem>{
            {Prefixo + "_Inc"}, {Prefixo + "_Alt"}, {Prefixo + "_Con"}, {Prefixo + "_Exc"}};
    };
    // The same with a separator before the deletion.
    const auto ModosExcSeparada = [&](const QString& Prefixo) {
        // Five entries: for "CAD_Fornecedor" the separator is the fourth and the deletion the
        // fifth, which sets the destructive choice apart from the others.
        return std::vector<TRibbonMenuItem>{
            {Prefixo + "_Inc"}, {Prefixo + "_Alt"}, {Prefixo + "_Con"}, Separador, {Prefixo + "_Exc"}};
    };
    // The vehicle entry's four modes, a separator and the equipment entry's.
    const auto VeiculoEquipamento = [&](const QString& Veiculo, const QString& Equipamento) {
        // Gives nine entries, four for each prefix with the separator between them. For
        // "LCT_TrocaOleo" and "EQP_TrocaOleo" the first four come from the vehicle rows and the
        // last four from the equipment rows. The two prefixes are passed separately because they
        // need not resemble each other, as "CAD_Veiculos" and "CAD_Equipamentos" show.
        std::vector<TRibbonMenuItem> Menu = Modos(Veiculo);
        Menu.push_back(Separador);
        for (const TRibbonMenuItem& Item : Modos(Equipamento))
            Menu.push_back(Item);
        return Menu;
    };
    // A button that drops down a menu. Its hint and its action stay empty, since the actions
    // belong to the menu's items. The menu is taken by value and moved on, which saves a second
    // copy of the list.
    const auto BotaoMenu = [](const QString& Nome, const QString& Caption,
                              std::vector<TRibbonMenuItem> Menu) {
        return TRibbonButton{Nome, Caption, "", "", std::move(Menu)};
    };
    // A button tied directly to one action, with no caption, hint or menu of its own. The button
    // and the action have different names, for instance "BotaoBackup" and "FER_Backup", so each
    // has its own entry in Controls. FormShow blanks the captions of "BotaoAtualiza",
    // "BotaoReordena" and "BotaoSkin" by these names; renaming one of them here needs the same
    // change there.
    const auto BotaoAcao = [](const QString& Nome, const QString& Acao) {
        return TRibbonButton{Nome, "", "", Acao, {}};
    };
    // Neither this button nor the help button names an action, and neither has a row in the table:
    // Execute would find nothing for them, and TForm000 has a separate click method for each. This
    // one is placed on both pages, so two buttons carry the name "MenuBotaoSair".
    const TRibbonButton Sair{"MenuBotaoSair", "Sair", "Encerra a execução do programa.", "", {}};
    const TRibbonButton Ajuda{"MenuBotaoAjuda", "Ajuda", "Acesso ao manual do programa.", "", {}};

    velqor::TRibbonDescription Ribbon;
    // Copies name, category, caption and hint. The window class and the mode stay behind, so the
    // ribbon cannot open a window by itself; a chosen action has to come back by name to Execute,
    // where rights and mode are applied.
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        Ribbon.Actions.push_back({Acao.Nome, Acao.Categoria, Acao.Caption, Acao.Hint});
    // The nesting is page, group, button, menu item. The first page's name must equal the text
    // FormCreate puts in FPaginaRibbon, "Principal", or the page asked for would not exist. Each
    // action of the table is offered exactly once across the two pages, through a menu or through
    // a button of its own; keep this in mind when moving an entry, as a forgotten one would be
    // left without a place on the ribbon.
    Ribbon.Pages = {
        {"Principal",
         {{"Cadastros Gerais",
           {BotaoMenu("BotaoVeiculos", "Veículos/Equip.",
                      VeiculoEquipamento("CAD_Veiculos", "CAD_Equipamentos")),
            BotaoMenu("BotaoFornecedores", "Fornecedores", ModosExcSeparada("CAD_Fornecedor")),
            BotaoMenu("BotaoCombustiveis", "Combustíveis", ModosExcSeparada("CAD_TipoCombustivel")),
            BotaoMenu("BotaoTiposDespesas", "Tipos Despesas", ModosExcSeparada("CAD_TipoDespesa"))}},
          {"Lançamentos",
           {BotaoMenu("BotaoAbastecimentos", "Abastecimentos",
                      VeiculoEquipamento("LCT_Abastecimento", "EQP_Abastecimento")),
            BotaoMenu("BotaoTrocasOleo", "Trocas de Óleo",
                      VeiculoEquipamento("LCT_TrocaOleo", "EQP_TrocaOleo")),
            BotaoMenu("BotaoOutrasDespesas", "Outras Despesas",
                      VeiculoEquipamento("LCT_OutrasDespesas", "EQP_OutrasDespesas"))}},
          {"Atualiza", {BotaoAcao("BotaoAtualiza", "SIS_Atualiza")}},
          {"Relatórios",
           {BotaoMenu("BotaoRelatoriosGerais", "Relatórios Gerais",
                      {{"REL1_TiposCombustiveis"},
                       {"REL1_TiposDespesas"},
                       {"REL1_Veiculos"},
                       {"REL4_Equipamentos"},
                       Separador,
                       {"REL1_FornecedoresResumido"},
                       {"REL1_FornecedoresCompleto"}}),
            BotaoMenu("BotaoDemonstrativos", "Demonstrativos",
                      {{"REL4_DemostrativoPeriodo"},
                       {"REL4_DemonstrativoAnual"},
                       {"REL4_DemonstrativoFornecedor"},
                       Separador,
                       {"REL4_DemonstrativoConsumo_VEI"},
                       {"REL4_DemonstrativoConsumo_EQP"}}),
            BotaoMenu("BotaoGraficos", "Gráficos",
                      {{"GRF_Abastecimentos"}, {"GRF_TrocaOleo"}, {"GRG_OutrasDespesas"}}),
            BotaoMenu("BotaoOperacionais", "Operacionais",
                      {{"REL2_Abastecimentos_VEI"},
                       {"REL2_Abastecimentos_EQP"},
                       Separador,
                       {"REL2_TrocasOleos_VEI"},
                       {"REL2_TrocasOleos_EQP"},
                       Separador,
                       {"REL2_OutrasDespesas_VEI"},
                       {"REL2_OutrasDespesas_EQP"},
                       Separador,
                       {"REL3_ProximasTrocas_VEI"},
                       {"REL3_ProximasTrocas_EQP"},
                       Separador,
                       {"REL3_Integrado_VEI"},
                       {"REL3_Integrado_EQP"}})}},
          {"Sair", {Sair}},
          {"Ajuda", {Ajuda}}}},
        {"Ferramentas",
         {{"Sair", {Sair}},
          {"Usuários, Backup e Restore",
           {BotaoMenu("BotaoUsuarios", "Usuários",
                      {{"FER_AlteraSenha"},
                       Separador,
                       {"FER_CadastraUsuario_Inc"},
                       {"FER_CadastraUsuario_Alt"},
                       Separador,
                       {"FER_CadastraUsuario_Exc"}}),
            BotaoAcao("BotaoBackup", "FER_Backup"), BotaoAcao("BotaoRestore", "FER_Restore")}},
          {"Diversos",
           {BotaoAcao("BotaoConfigura", "SIS_Configura"), BotaoAcao("BotaoSobre", "SIS_Sobre"),
            BotaoAcao("BotaoHistorico", "SIS_Historico")}},
          {"Reordena", {BotaoAcao("BotaoReordena", "FER_Reordena")}},
          {"Skin", {BotaoAcao("BotaoSkin", "SIS_Skin")}}}},
    };
    return Ribbon;
}

} // namespace quelmaro
