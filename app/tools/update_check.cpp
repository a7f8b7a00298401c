/*
 * Turns an address into one of three answers. The reply is awaited in a local event loop, so the
 * caller gets a plain return value, and only a first line that is wholly a number reaches the
 * comparison.
 */
#include "app/tools/update_check.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

#ifndef QUELMARO_UPDATE_URL
#define QUELMARO_UPDATE_URL ""
#endif

namespace quelmaro {

QString EnderecoAtualizacao() {
    // A variable that is set wins even when it is blank; the build's address serves only when the
    // variable is absent.
    if (const char* Ambiente = std::getenv("QUELMARO_UPDATE_URL"))
        return QString::fromUtf8(Ambiente).trimmed();
    return QStringLiteral(QUELMARO_UPDATE_URL).trimmed();
}

TResultadoAtualizacao VerificaAtualizacao(const QString& Endereco, int TempoMaximo) {
    const QUrl Url(Endereco.trimmed());
    if (Endereco.trimmed().isEmpty() || !Url.isValid()) return TResultadoAtualizacao::Falhou;

    QNetworkAccessManager Rede;
    QNetworkRequest Pedido(Url);
    // Redirects are followed, except from https down to http.
    Pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    Pedido.setTransferTimeout(TempoMaximo);
    QNetworkReply* Resposta = Rede.get(Pedido);
    QEventLoop Espera;
    QObject::connect(Resposta, &QNetworkReply::finished, &Espera, &QEventLoop::quit);
    // The transfer timeout restarts while data flows; this timer bounds the whole wait. Espera is
    // its context, so it dies with the loop and cannot touch Resposta after the return.
    QTimer::singleShot(TempoMaximo, &Espera, [Resposta] { Resposta->abort(); });
    // User input is held back until the wait ends, so a second click cannot start a check inside
    // this one.
    if (!Resposta->isFinished()) Espera.exec(QEventLoop::ExcludeUserInputEvents);

    // A version file is a line or two: more is not one.
    const QByteArray Conteudo =
        Resposta->error() == QNetworkReply::NoError ? Resposta->read(4096) : QByteArray();
    const bool Lido = Resposta->error() == QNetworkReply::NoError;
    if (!Lido) return TResultadoAtualizacao::Falhou;

    // "14\r\nnotas" gives "14\r", and trimming leaves "14".
    const QByteArray PrimeiraLinha = Conteudo.split('\n').value(0).trimmed();
    bool Numero = false;
    const int Versao = PrimeiraLinha.toInt(&Numero);
    if (!Numero) return TResultadoAtualizacao::Falhou;
    // With NumeroVersao 13, a file saying 14 is newer; 13 and 12 are not.
    return Versao > NumeroVersao ? TResultadoAtualizacao::NovaVersao : TResultadoAtualizacao::SemAtualizacao;
}

} // namespace quelmaro
