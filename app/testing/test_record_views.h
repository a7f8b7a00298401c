#pragma once
// Test support for the record windows' views: an edit window's "Altera"
// checked through an edit ended by Cancela and one ended by OK.

#include "app/records/record_edit_window.h"
#include "app/records/record_window_view.h"

#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace quelmaro::testing {

// Shows the edit window's view, activates it, and edits its first row
// twice, ending with Cancela and then with OK (nothing changed): each time
// the list page comes back with "Altera".
inline void AlteraVoltaComALista(QWidget& View) {
    auto& Janela = static_cast<TForm942&>(static_cast<TJanelaRegistroView&>(View).Logic());
    View.resize(1000, 600);
    View.show();
    Janela.Activate();
    auto* Altera = View.findChild<QPushButton*>("BotaoAltera");
    auto* Paginas = View.findChild<QTabWidget*>("PageControl1");
    ASSERT_TRUE(Altera && Paginas && Altera->isVisible());
    for (auto Fim : {&TForm942::BotaoCancelaClick, &TForm942::BotaoOKClick}) {
        Janela.BotaoAlteraClick();
        EXPECT_FALSE(Altera->isVisible());
        (Janela.*Fim)();
        EXPECT_TRUE(Altera->isVisible());
        EXPECT_EQ(Paginas->currentWidget()->objectName(), "TabSheet1");
    }
}

} // namespace quelmaro::testing
