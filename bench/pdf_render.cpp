// Rendering speed of the PDF renderer, warm and in-process: a one-page invoice
// with 12 positions and a table of about 50 pages. Reports the PDF size too.

#include <benchmark/benchmark.h>

#include <brenvolta_documents/model.hpp>
#include <brenvolta_documents/render.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brenvolta_documents::model;
using brenvolta_documents::render::render_pdf;

Letterhead letterhead() {
  Letterhead head;
  head.name = "Dellenwerk Nord GmbH";
  head.address_lines = {"Industriestraße 12", "22525 Hamburg"};
  head.footer = {
      {"Dellenwerk Nord GmbH", "Industriestraße 12", "22525 Hamburg"},
      {"Tel. 040 1234567", "info@dellenwerk-nord.de", "www.dellenwerk-nord.de"},
      {"Steuernummer 27/123/45678", "USt-IdNr. DE123456789"},
      {"Dellenwerk Nord GmbH", "IBAN DE89 3704 0044 0532 0130 00", "BIC COBADEFFXXX",
       "Commerzbank"},
  };
  return head;
}

DocumentModel invoice(int rows) {
  DocumentModel m;
  m.title = "Rechnung RE-2026-0042";
  m.letterhead = letterhead();
  m.sender_line = "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg";
  m.recipient = {"Autohaus Müller KG", "Erika Müller", "Lindenallee 7", "20259 Hamburg"};
  m.info = {{"Rechnungsnr.", "RE-2026-0042"},
            {"Datum", "05.03.2026"},
            {"Leistungsdatum", "03.03.2026"},
            {"Auftrag", "A-2026-0107"}};
  m.sections.push_back(FactsSection{std::nullopt,
                                    {{"Fahrzeug", "Volkswagen Golf"},
                                     {"Kennzeichen", "HH-DW 1234"},
                                     {"FIN", "WVWZZZ1KZAW000001"}}});
  TableSection table;
  table.columns = {{"Pos.", Align::left, 1},   {"Beschreibung", Align::left, 8},
                   {"Menge", Align::right, 3}, {"Einzelpreis", Align::right, 3},
                   {"USt", Align::right, 2},   {"Netto", Align::right, 3}};
  for (int i = 0; i < rows; ++i) {
    std::string description = "Ausbeulen ohne Lackieren, Delle " + std::to_string(i + 1);
    if (i % 4 == 1) description += "\nabzgl. 10 % Rabatt";
    table.rows.push_back({std::to_string(i + 1), description, i % 3 == 0 ? "1,5 h" : "2", "85,00 €",
                          "19 %", "127,50 €"});
  }
  m.sections.push_back(std::move(table));
  m.sections.push_back(TotalsSection{{{"Summe netto", "1.530,00 €", false},
                                      {"19 % USt auf 1.530,00 €", "290,70 €", false},
                                      {"Gesamtbetrag", "1.820,70 €", true}}});
  m.sections.push_back(TextSection{std::nullopt, "Fällig am 19.03.2026.", false});
  m.sections.push_back(
      TextSection{std::nullopt,
                  "Vielen Dank für Ihren Auftrag. Bitte überweisen Sie den Betrag unter Angabe der "
                  "Rechnungsnummer auf das unten genannte Konto.",
                  false});
  return m;
}

// Pages of a PDF written by cairo: one "/Type /Page" object each.
int page_count(const std::vector<std::uint8_t>& pdf) {
  const std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  int pages = 0;
  for (auto at = text.find("/Type /Page"); at != std::string_view::npos;
       at = text.find("/Type /Page", at + 1)) {
    if (at + 11 < text.size() && text[at + 11] != 's') ++pages;
  }
  return pages;
}

void render(benchmark::State& state, const DocumentModel& model) {
  std::size_t size = 0;
  auto warm = render_pdf(model, {});  // fonts are parsed once per process, not per document
  if (!warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto pdf = render_pdf(model, {});
    size = pdf ? pdf->size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
  state.counters["pages"] = page_count(*warm);
}

void BM_OnePageInvoice(benchmark::State& state) {
  render(state, invoice(12));
}
BENCHMARK(BM_OnePageInvoice)->Unit(benchmark::kMillisecond);

// About 26 positions fit a page, so 1,500 fill some 50 pages.
void BM_FiftyPageTable(benchmark::State& state) {
  render(state, invoice(1500));
}
BENCHMARK(BM_FiftyPageTable)->Unit(benchmark::kMillisecond);

}  // namespace
