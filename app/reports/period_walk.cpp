#include "app/reports/period_walk.h"

#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/display_format.h"
#include "platform/report/report_style.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace quelmaro {

namespace {

// The fields of the rows the walk reads and writes, found once.
struct TCampos {
    velqor::TField* Veiculo;
    velqor::TField* NumVeiculo;
    velqor::TField* Data;
    velqor::TField* Km;
    velqor::TField* KmRodado;
    velqor::TField* Dias;
    velqor::TField* Litros = nullptr;
    velqor::TField* KmLitro = nullptr;
    velqor::TField* QLitros = nullptr;
};

// Replaces Query's SQL by Linhas and prepares it: the walk runs it with new
// parameters only.
void Prepara(velqor::TVELQORQuery& Query, const std::vector<std::string>& Linhas) {
    Query.Close();
    Query.SQL().BeginUpdate();
    Query.SQL().Clear();
    for (const std::string& Linha : Linhas)
        Query.SQL().Add(Linha);
    Query.SQL().EndUpdate();
    Query.Prepare();
}

// The latest date of the readings before Inicio of each vehicle that has
// any: all of them, or only vehicle Veiculo where Query holds the text for
// one vehicle.
using TUltimasDatas = std::unordered_map<int32_t, velqor::TDateTime>;
TUltimasDatas UltimasDatas(velqor::TVELQORQuery& Query, velqor::TDateTime Inicio, int32_t Veiculo) {
    Query.Close();
    Query.Params()[0]->SetAsDate(Inicio);
    if (Query.Params().Count() > 1) Query.Params()[1]->SetAsInteger(Veiculo);
    Query.Open();
    TUltimasDatas Result;
    for (Query.First(); !Query.Eof(); Query.Next())
        Result[Query.Fields()[0]->AsInteger()] = Query.Fields()[1]->AsDateTime();
    Query.Close();
    return Result;
}

// The vehicle's last reading before the period, from its latest date
// there (Ultimas): P and D, both 0 when there is none.
bool LeituraAnterior(velqor::TVELQORQuery& UltimaData, velqor::TVELQORQuery& NaData, velqor::TDateTime Inicio,
                     int32_t Veiculo, const TPercursoLeituras& Percurso, TUltimasDatas& Ultimas, int32_t& P,
                     velqor::TDateTime& D) {
    P = 0;
    D = 0;
    for (;;) {
        const auto Ultima = Ultimas.find(Veiculo);
        if (Ultima == Ultimas.end()) return false;
        NaData.Close();
        NaData.Params()[0]->SetAsDate(Ultima->second);
        NaData.Params()[1]->SetAsInteger(Veiculo);
        NaData.Open();
        if (!NaData.IsEmpty()) {
            NaData.Last();
            P = NaData.Fields()[1]->AsInteger();
            D = NaData.Fields()[0]->AsDateTime();
            return true;
        }
        // Another program deleted the date's readings since the latest
        // dates were read: the vehicle's own is read again.
        Ultimas.erase(Ultima);
        Prepara(UltimaData, Percurso.LinhasUltimasDatas(true));
        for (const auto& [Numero, Data] : UltimasDatas(UltimaData, Inicio, Veiculo))
            Ultimas[Numero] = Data;
    }
}

} // namespace

std::vector<std::string> TPercursoLeituras::LinhasAnterior() const {
    return {"Select " + Prefixo + "_Data, " + Prefixo + "_KM   ",
            "  From " + Tabela + " ",
            "Where ",
            Prefixo + "_Exclusao  is Null and ",
            Prefixo + "_Data       < :P00 and ",
            Prefixo + "_NumVeiculo = :P01     ",
            Ordem};
}

std::vector<std::string> TPercursoLeituras::LinhasUltimasDatas(bool UmVeiculo) const {
    const std::string& F = Prefixo;
    std::vector<std::string> Linhas{
        "Select " + F + "_NumVeiculo, Max(" + F + "_Data) as qUltimaData ",
        "  From " + Tabela + " ",
        "Where ",
        F + "_Exclusao  is Null and ",
        F + "_Data       < :P00 ",
    };
    if (UmVeiculo) Linhas.push_back("  and " + F + "_NumVeiculo = :P01 ");
    Linhas.push_back("Group By " + F + "_NumVeiculo ");
    return Linhas;
}

std::vector<std::string> TPercursoLeituras::LinhasNaData() const {
    return {"Select " + Prefixo + "_Data, " + Prefixo + "_KM   ",
            "  From " + Tabela + " ",
            "Where ",
            Prefixo + "_Exclusao  is Null and ",
            Prefixo + "_Data       = :P00 and ",
            Prefixo + "_NumVeiculo = :P01     ",
            Ordem};
}

TPercursoLeituras PercursoAbastecimentos(bool Horimetro) {
    if (Horimetro)
        return {"T07_ABAS", "T07", "Order By T07_Data, T07_KM ", "qDiasAbastec", TConsumo::LitrosPorHora};
    return {"T07_ABAS", "T07", "Order By T07_Data         ", "qDiasAbastec", TConsumo::KmPorLitro};
}

int PercorreLeituras(velqor::TClientDataSet& Rows, velqor::TVELQORQuery& UltimaData,
                     velqor::TVELQORQuery& NaData, velqor::TDateTime Inicio,
                     const TPercursoLeituras& Percurso) {
    const std::string& F = Percurso.Prefixo;
    TCampos C{Rows.FieldByName("T04_Veiculo"), Rows.FieldByName(F + "_NumVeiculo"),
              Rows.FieldByName(F + "_Data"),   Rows.FieldByName(F + "_Km"),
              Rows.FieldByName("qKmRodado"),   Rows.FieldByName(Percurso.Dias)};
    const bool Abastecimento = Percurso.Consumo != TConsumo::Nenhum;
    if (Abastecimento) {
        C.Litros = Rows.FieldByName(F + "_Litros");
        C.KmLitro = Rows.FieldByName("qKmLitro");
        C.QLitros = Rows.FieldByName("qLitros");
    }

    Prepara(NaData, Percurso.LinhasNaData());

    int Consultas = 0;
    int32_t P = 0;
    velqor::TDateTime D = 0;
    std::string N;
    bool Primeiro = true;
    Rows.DisableControls();
    // Without the log each row is held once, not again as its image before
    // the walk.
    const bool Registra = Rows.LogChanges();
    Rows.SetLogChanges(false);
    struct TControles {
        velqor::TClientDataSet& Rows;
        bool Registra;
        ~TControles() {
            Rows.SetLogChanges(Registra);
            Rows.EnableControls();
        }
    } Controles{Rows, Registra};

    // The latest dates of all the vehicles listed come from one pass over
    // the readings, not from one pass over each vehicle's scattered
    // records; one vehicle's from its own.
    bool Algum = false, UmVeiculo = true;
    int32_t Veiculo = 0;
    for (Rows.First(); !Rows.Eof() && UmVeiculo; Rows.Next()) {
        const int32_t Numero = C.NumVeiculo->AsInteger();
        UmVeiculo = !Algum || Numero == Veiculo;
        Veiculo = Numero;
        Algum = true;
    }
    TUltimasDatas Ultimas;
    if (Algum) {
        Prepara(UltimaData, Percurso.LinhasUltimasDatas(UmVeiculo));
        Ultimas = UltimasDatas(UltimaData, Inicio, Veiculo);
    }

    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        Rows.Edit();
        const std::string Nome = C.Veiculo->AsString();
        if (Primeiro || Nome != N) {
            Primeiro = false;
            ++Consultas;
            if (!LeituraAnterior(UltimaData, NaData, Inicio, C.NumVeiculo->AsInteger(), Percurso, Ultimas, P,
                                 D) &&
                Abastecimento)
                C.QLitros->SetAsFloat(0);
            N = Nome;
        }
        const int32_t Km = C.Km->IsNull() ? 0 : C.Km->AsInteger();
        const velqor::TDateTime Data = C.Data->IsNull() ? 0 : C.Data->AsDateTime();
        int32_t KmRodado = 0;
        int32_t Dias = 0;
        if (P != Km) {
            KmRodado = Km - P;
            Dias = static_cast<int32_t>(std::lround(Data - D));
            D = Data;
            P = Km;
        }
        double Consumo = 0;
        if (Abastecimento) {
            const double Litros = C.Litros->IsNull() ? 0 : C.Litros->AsFloat();
            if (!(Litros > Km) && KmRodado != Km) {
                // A division that fails (no litres, no hours) gives 0.
                if (Percurso.Consumo == TConsumo::KmPorLitro && Litros != 0) Consumo = KmRodado / Litros;
                if (Percurso.Consumo == TConsumo::LitrosPorHora && KmRodado != 0) Consumo = Litros / KmRodado;
            } else {
                KmRodado = 0;
                Dias = 0;
            }
            C.KmLitro->SetAsFloat(Consumo);
        } else if (KmRodado == Km) {
            KmRodado = 0;
            Dias = 0;
        }
        C.KmRodado->SetAsInteger(KmRodado);
        C.Dias->SetAsInteger(Dias);
        Rows.Post();
    }
    Rows.First();
    return Consultas;
}

QString TextoMedia(double Valor) {
    double Arredondado = Valor;
    if (std::fabs(Valor) < 1e6) {
        // Six significant digits, as the decimal form of the value reads.
        char Texto[32];
        std::snprintf(Texto, sizeof Texto, "%.5e", Valor);
        Arredondado = std::strtod(Texto, nullptr);
    }
    return QString::fromStdString(
        velqor::FormatFloat("#,##0.00", Arredondado, velqor::ReportFormatSettings()));
}

} // namespace quelmaro
