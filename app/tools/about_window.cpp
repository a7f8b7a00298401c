/*
 * Puts the about box's texts into a logic object and builds the dialog that shows them. TForm080
 * stores each caption under a control name, and TForm080View gives its widgets those same names as
 * objectNames. The widgets get no text here: the TControlBinder, made after them, ties them to the
 * captions, so a name has to be changed on both sides.
 */
#include "app/tools/about_window.h"

#include "platform/ui/control_binder.h"
#include "platform/ui/url_label.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quelmaro {

TForm080::TForm080(TDM& DM) {
    const QString Pasta = DM.Services().ProgramFolder;
    Controls["Form080"].SetCaption("Apresentação");
    Controls["Label1"].SetCaption(DM.vCabecalho + " - " + DM.vDataVersao);
    Controls["Label2"].SetCaption(
        "Controle dos custos da frota: abastecimentos, trocas de óleo e outras despesas "
        "de veículos e equipamentos.");
    Controls["Label3"].SetCaption("Requer resolução mínima de 1024x768");
    Controls["Label4"].SetCaption("Funciona no Linux, em ambiente gráfico X11 ou Wayland.");
    // The links open the program's folder and its manual.
    Controls["UrlLabel1"].SetCaption(Pasta);
    Controls["UrlLabel2"].SetCaption("Manual do programa (Help3)");
    Controls["BitBtn1"].SetCaption("OK");
}

TForm080View::TForm080View(TDM& DM, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm080>(DM)) {
    setObjectName("Form080");
    auto* Layout = new QVBoxLayout(this);
    auto* Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // Transparent: the picture shows on the dialog's own background.
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    Image1->setAlignment(Qt::AlignCenter);
    Layout->addWidget(Image1);
    auto* Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    QFont Titulo = Label1->font();
    Titulo.setBold(true);
    // Half as large again as the label's own font, so the title follows the desktop's font size:
    // 10 points become 15.
    Titulo.setPointSizeF(Titulo.pointSizeF() * 1.5);
    Label1->setFont(Titulo);
    Label1->setAlignment(Qt::AlignCenter);
    Layout->addWidget(Label1);
    for (const char* Nome : {"Label2", "Label3", "Label4"}) {
        auto* Label = new QLabel(this);
        Label->setObjectName(Nome);
        Label->setWordWrap(true);
        Label->setAlignment(Qt::AlignCenter);
        Layout->addWidget(Label);
    }
    auto* UrlLabel1 = new velqor::TUrlLabel(this);
    UrlLabel1->setObjectName("UrlLabel1");
    auto* UrlLabel2 = new velqor::TUrlLabel(this);
    UrlLabel2->setObjectName("UrlLabel2");
    // This link's caption is a description, so its target is set apart. UrlLabel1 gets no SetURL,
    // as its caption is the folder's path itself.
    UrlLabel2->SetURL(DM.Services().ProgramFolder + "/Help3");
    for (QLabel* Link : {static_cast<QLabel*>(UrlLabel1), static_cast<QLabel*>(UrlLabel2)}) {
        Link->setAlignment(Qt::AlignCenter);
        Layout->addWidget(Link);
    }
    auto* BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    Layout->addWidget(BitBtn1, 0, Qt::AlignCenter);
    // Made after the last widget, once all the named ones exist. The dialog is its parent and
    // deletes it.
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumWidth(440);
}

} // namespace quelmaro
