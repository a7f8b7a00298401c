/*
 * Shows a fixed text, compiled into the program, in a read-only box. TForm020 puts the caption and
 * the text into its Controls, and TForm020View builds a dialog whose widgets carry the same names
 * and are tied to them by the binder. No data is read and nothing is written back.
 */
#include "app/tools/version_history.h"

#include "app/forms/dialog_buttons.h"

#include "platform/ui/control_binder.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quelmaro {

namespace {

// Newest version first, with a blank line between versions; the closing advice applies to all of
// them. Each literal ends its own line with \n, except where one entry runs over two literals.
const char* const Historico =
    "Versão 3.3 - Jan/2023\n"
    "- Verificação de atualizações do programa na opção \"Atualiza Programa\" e na manutenção semanal.\n"
    "- Escolha da aparência do programa (Skin), mantida para os próximos inícios.\n"
    "- Relatórios e gráficos dos equipamentos com horímetro.\n"
    "\n"
    "Versão 3.2\n"
    "- Cadastro de equipamentos com horímetro, com abastecimentos, trocas de óleo e outras despesas "
    "próprios.\n"
    "- Pasta alternativa para a cópia de segurança diária.\n"
    "\n"
    "Versão 3.1\n"
    "- Controle de acesso por usuário, com senha e restrição das opções do programa.\n"
    "- Demonstrativos por período, por ano, por fornecedor e da média de consumo.\n"
    "\n"
    "Versão 3.0\n"
    "- Cadastros de veículos, fornecedores, tipos de combustíveis e de despesas.\n"
    "- Lançamentos de abastecimentos, trocas de óleo e outras despesas, com seus relatórios.\n"
    "\n"
    "Após cada atualização, execute a opção \"Reordenar Arquivos\".\n";

} // namespace

TForm020::TForm020() {
    Controls["Form020"].SetCaption("Histórico das Últimas Versões do Quelmaro");
    // The text holds accented letters as UTF-8 bytes, so it is decoded explicitly.
    Controls["Memo1"].SetText(QString::fromUtf8(Historico));
}

TForm020View::TForm020View(QWidget* Parent) : QDialog(Parent), FLogic(std::make_unique<TForm020>()) {
    setObjectName("Form020");
    auto* Layout = new QVBoxLayout(this);
    auto* Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    // Still lets the user select and copy the text.
    Memo1->setReadOnly(true);
    Layout->addWidget(Memo1);
    auto* Botoes = new QHBoxLayout;
    // The stretch comes before the button and pushes it to the right edge.
    Botoes->addStretch();
    AdicionaBotaoFechar(this, Botoes);
    Layout->addLayout(Botoes);
    new velqor::TControlBinder(this, FLogic->Controls);
    resize(640, 420);
}

} // namespace quelmaro
