/*
 * Turns the Tarmed table into checked positions held in memory, and supplies the refusal texts and
 * small list and age helpers that go with them. Load and Parse differ only in where the table
 * comes from; both end in FromTable, which checks the rows one by one and gives up on the whole
 * table at the first bad one. Positions sit in a vector in file order, and a map from code to
 * vector index serves Find. FromTable stores the rules of a position, such as age limits or
 * allowed references, but applies none of them to a billed service.
 */
#include "OlvaneTariff.h"

#include <cmath>

#include "comrt/oleauto.h"

namespace olvane {

namespace {

using tariff::Lang;
using tariff::Table;

// The number of a placeholder, not its place in the sentence, ties it to an insert, so a
// translation may reorder them. kRepeatedMainService has %2 before %3 in German and %3 before %2
// in French; the caller must still pass position, session and count in that order.
const tariff::Message kMessages[] = {
    {kUnknownCode, "Die Tarmed-Position '%1' ist unbekannt.",
     "La position Tarmed '%1' est inconnue.", "La posizione Tarmed '%1' è sconosciuta."},
    {kInvalidNumber, "Tarmed-Position %1: %2 ist keine gültige Zahl.",
     "Position Tarmed %1: %2 n'est pas un nombre valable.",
     "Posizione Tarmed %1: %2 non è un numero valido."},
    {kInputUnreadable, "Tarmed-Position %1: das Eingabeobjekt gibt %2 nicht heraus (Fehler %3).",
     "Position Tarmed %1: l'objet d'entrée ne livre pas %2 (erreur %3).",
     "Posizione Tarmed %1: l'oggetto di input non fornisce %2 (errore %3)."},
    {kNotValidOnDay, "Die Tarmed-Position %1 ist am %2 nicht gültig.",
     "La position Tarmed %1 n'est pas valable le %2.",
     "La posizione Tarmed %1 non è valida il %2."},
    {kSideMissing, "Die Tarmed-Position %1 verlangt die Angabe der Seite.",
     "La position Tarmed %1 exige l'indication du côté.",
     "La posizione Tarmed %1 richiede l'indicazione del lato."},
    {kSideNotAllowed, "Die Tarmed-Position %1 wird ohne Seite verrechnet.",
     "La position Tarmed %1 se facture sans indication du côté.",
     "La posizione Tarmed %1 si fattura senza indicazione del lato."},
    {kReferenceMissing, "Die Tarmed-Position %1 verlangt eine Bezugsleistung (%2).",
     "La position Tarmed %1 exige une prestation de référence (%2).",
     "La posizione Tarmed %1 richiede una prestazione di riferimento (%2)."},
    {kReferenceNotAllowed, "Die Tarmed-Position %1 ist mit der Bezugsleistung '%2' nicht erlaubt.",
     "La position Tarmed %1 n'est pas admise avec la prestation de référence '%2'.",
     "La posizione Tarmed %1 non è ammessa con la prestazione di riferimento '%2'."},
    {kDignity,
     "Die Tarmed-Position %1 verlangt eine der Dignitäten %2; der Leistungserbringer %3 hat "
     "keine davon.",
     "La position Tarmed %1 exige une des dignités %2; le fournisseur de prestations %3 n'en a "
     "aucune.",
     "La posizione Tarmed %1 richiede una delle dignità %2; il fornitore di prestazioni %3 non ne "
     "ha nessuna."},
    {kSection,
     "Die Tarmed-Position %1 verlangt eine der Sparten %2; die Abteilung %3 hat keine davon.",
     "La position Tarmed %1 exige une des unités fonctionnelles %2; la section %3 n'en a aucune.",
     "La posizione Tarmed %1 richiede una delle unità funzionali %2; il reparto %3 non ne ha "
     "nessuna."},
    {kOnlyMale, "Die Tarmed-Position %1 ist nur für männliche Patienten erlaubt.",
     "La position Tarmed %1 n'est admise que pour les patients masculins.",
     "La posizione Tarmed %1 è ammessa solo per pazienti di sesso maschile."},
    {kOnlyFemale, "Die Tarmed-Position %1 ist nur für weibliche Patienten erlaubt.",
     "La position Tarmed %1 n'est admise que pour les patientes.",
     "La posizione Tarmed %1 è ammessa solo per pazienti di sesso femminile."},
    {kAge, "Die Tarmed-Position %1 ist für das Alter %2 nicht erlaubt (erlaubt: %3 bis %4 Jahre).",
     "La position Tarmed %1 n'est pas admise à l'âge de %2 ans (admis: de %3 à %4 ans).",
     "La posizione Tarmed %1 non è ammessa all'età di %2 anni (ammessa: da %3 a %4 anni)."},
    {kMaximumReached,
     "Die Tarmed-Position %1 ist in der Sitzung %2 bereits in der Höchstmenge %3 verrechnet.",
     "La position Tarmed %1 est déjà facturée dans la séance %2 à sa quantité maximale %3.",
     "La posizione Tarmed %1 è già fatturata nella seduta %2 nella sua quantità massima %3."},
    {kNoInput, "Tarmed-Position %1: es fehlt das Eingabeobjekt.",
     "Position Tarmed %1: l'objet d'entrée manque.",
     "Posizione Tarmed %1: manca l'oggetto di input."},
    {kInvalidSide, "Tarmed-Position %1: die Seitenangabe %2 ist ungültig.",
     "Position Tarmed %1: l'indication du côté %2 n'est pas valable.",
     "Posizione Tarmed %1: l'indicazione del lato %2 non è valida."},
    {kInvalidFactor, "Tarmed-Position %1: der Taxpunktwert %2 (%3) ist keine gültige Zahl.",
     "Position Tarmed %1: la valeur du point %2 (%3) n'est pas un nombre valable.",
     "Posizione Tarmed %1: il valore del punto %2 (%3) non è un numero valido."},
    {kRepeatedMainService,
     "Die Tarmed-Position %1 ist in der Sitzung %2 %3-mal verrechnet; sie ist nur einmal pro "
     "Sitzung erlaubt.",
     "La position Tarmed %1 est facturée %3 fois dans la séance %2; elle n'est admise qu'une fois "
     "par séance.",
     "La posizione Tarmed %1 è fatturata %3 volte nella seduta %2; è ammessa solo una volta per "
     "seduta."},
    {kAddOnWithoutMain,
     "Die Tarmed-Position %1 verlangt ihre Hauptleistung %2 in derselben Sitzung %3.",
     "La position Tarmed %1 exige sa prestation principale %2 dans la même séance %3.",
     "La posizione Tarmed %1 richiede la sua prestazione principale %2 nella stessa seduta %3."},
    {kInputFactorInvalid, "Der externe Faktor %1 ist keine gültige Zahl.",
     "Le facteur externe %1 n'est pas un nombre valable.",
     "Il fattore esterno %1 non è un numero valido."},
    {kInputEntryInvalid,
     "Ein Eintrag der Liste %1 braucht eine EAN-Nummer und einen Code (EAN '%2', Code '%3').",
     "Une entrée de la liste %1 exige un numéro EAN et un code (EAN '%2', code '%3').",
     "Una voce dell'elenco %1 richiede un numero EAN e un codice (EAN '%2', codice '%3')."},
    {kInputDateInvalid, "Das Geburtsdatum %1 ist kein gültiges Datum.",
     "La date de naissance %1 n'est pas une date valable.",
     "La data di nascita %1 non è una data valida."},
};

// Cuts blanks and tabs only. The result is a view into the caller's characters, so it must not
// outlive them; text of nothing but blanks comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at commas, trims each item and drops the empty ones: "a, ,b" gives "a" and "b", and an
// empty cell gives an empty list, which Position reads as no requirement.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    // Without a further comma the count is npos, and substr then takes the whole rest.
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    // Needed for the loop to end: npos + 1 wraps to 0, so the line below would remove nothing and
    // the last item would be read again and again.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// "NN.NNNN".
bool IsCode(std::string_view code) {
  // The length is tested first, so code[2] is never read from a shorter text. "00.0010" passes,
  // "0.0010" has six characters and does not.
  if (code.size() != 7 || code[2] != '.') return false;
  for (size_t i = 0; i < code.size(); ++i)
    if (i != 2 && (code[i] < '0' || code[i] > '9')) return false;
  return true;
}

// An empty cell counts as 0, hence false. Other numbers than 0 and 1 are refused instead of being
// taken as true.
bool Flag(const Table& t, size_t row, size_t column, const char* what) {
  const long value = t.IntegerOr(row, column, 0);
  if (value != 0 && value != 1) t.Fail(row, std::string(what) + " must be 0 or 1");
  return value == 1;
}

// The fallback stands for an empty cell and passes through the same check. isfinite is needed
// beside the comparison because NaN < 0.0 is false and would slip through.
double NonNegative(const Table& t, size_t row, size_t column, const char* what, double fallback) {
  const double value = t.NumberOr(row, column, fallback);
  if (!std::isfinite(value) || value < 0.0)
    t.Fail(row, std::string(what) + " must not be negative");
  return value;
}

}  // namespace

const std::string& Position::Text(Lang lang) const {
  // The number of lang is the index, so Lang must keep the order German, French, Italian. The
  // this-> is required: the new local name already hides the member inside its own initializer.
  const std::string& text = this->text[static_cast<int>(lang)];
  // FromTable refuses a row without German text, so for a loaded position the fallback is not
  // empty.
  return text.empty() ? this->text[0] : text;
}

Tariff Tariff::Load(const std::string& folder) {
  return FromTable(Table::Load(folder, kTariffFile));
}

Tariff Tariff::Parse(std::string_view text, const std::string& name) {
  return FromTable(Table::Parse(text, name));
}

// Column positions are looked up once, ahead of the rows. The order inside the loop matters in
// places: the code is checked before it appears in later messages, and the position is moved into
// the vector last.
Tariff Tariff::FromTable(const Table& t) {
  const size_t cCode = t.Column("code"), cDe = t.Column("text_de"), cTpMT = t.Column("tp_mt"),
               cTpTT = t.Column("tp_tt"), cScaleMT = t.Column("scale_mt"),
               cScaleTT = t.Column("scale_tt"), cDignities = t.Column("dignities"),
               cSections = t.Column("sections"), cSide = t.Column("side"),
               cReferences = t.Column("references"), cRefRequired = t.Column("reference_required"),
               cMax = t.Column("max_quantity"), cSingle = t.Column("single"),
               cObligation = t.Column("obligation"), cFrom = t.Column("valid_from"),
               cTo = t.Column("valid_to"), cSex = t.Column("sex"), cMinAge = t.Column("min_age"),
               cMaxAge = t.Column("max_age");
  // These two are the only columns asked for with HasColumn; without them the texts stay empty and
  // Position::Text answers in German.
  const bool hasFr = t.HasColumn("text_fr"), hasIt = t.HasColumn("text_it");
  Tariff tariff;
  tariff.positions_.reserve(t.Rows());
  for (size_t row = 0; row < t.Rows(); ++row) {
    Position p;
    // Trimmed before it becomes the map key, because Find compares codes exactly.
    p.code = std::string(Trim(t.Text(row, cCode)));
    if (!IsCode(p.code)) t.Fail(row, "the code '" + p.code + "' is not of the form NN.NNNN");
    p.text[0] = std::string(t.Text(row, cDe));
    if (p.text[0].empty()) t.Fail(row, "the German text is missing");
    if (hasFr) p.text[1] = std::string(t.Text(row, t.Column("text_fr")));
    if (hasIt) p.text[2] = std::string(t.Text(row, t.Column("text_it")));
    p.unitMT = NonNegative(t, row, cTpMT, "tp_mt", 0.0);
    p.unitTT = NonNegative(t, row, cTpTT, "tp_tt", 0.0);
    p.scaleMT = NonNegative(t, row, cScaleMT, "scale_mt", 1.0);
    p.scaleTT = NonNegative(t, row, cScaleTT, "scale_tt", 1.0);
    p.dignities = SplitList(t.Text(row, cDignities));
    p.sections = SplitList(t.Text(row, cSections));
    p.sideRequired = Flag(t, row, cSide, "side");
    p.references = SplitList(t.Text(row, cReferences));
    // "*" is no code and skips the form check. It sets anyReference but also stays in the list, so
    // a row with a mandatory reference and only "*" still passes the check for an empty list
    // below.
    for (const std::string& ref : p.references) {
      if (ref == "*")
        p.anyReference = true;
      else if (!IsCode(ref))
        t.Fail(row, "the reference code '" + ref + "' is not of the form NN.NNNN");
    }
    p.referenceRequired = Flag(t, row, cRefRequired, "reference_required");
    if (p.referenceRequired && p.references.empty())
      t.Fail(row, "a mandatory reference needs allowed reference codes");
    p.maxQuantity = NonNegative(t, row, cMax, "max_quantity", 0.0);
    p.single = Flag(t, row, cSingle, "single");
    p.obligation = t.IntegerOr(row, cObligation, 0);
    if (p.obligation != 0 && p.obligation != 2) t.Fail(row, "obligation must be 0 or 2");
    p.validFrom = t.DateOr(row, cFrom, 0.0);
    p.validTo = t.DateOr(row, cTo, 0.0);
    // 0.0 means open and must be left out here: with valid_from 39995 and no end, 0.0 < 39995
    // would refuse a proper row.
    if (p.validTo != 0.0 && p.validTo < p.validFrom) t.Fail(row, "valid_to lies before valid_from");
    const std::string_view sex = Trim(t.Text(row, cSex));
    if (sex == "M" || sex == "F")
      p.sex = sex[0];
    else if (!sex.empty())
      t.Fail(row, "sex must be M, F or empty");
    p.minAge = t.IntegerOr(row, cMinAge, -1);
    p.maxAge = t.IntegerOr(row, cMaxAge, -1);
    // -1 is the mark for no limit, so the number alone can't tell an empty cell from a typed -1.
    // The cell text decides: empty is accepted, "-1" is refused.
    if ((!t.Text(row, cMinAge).empty() && p.minAge < 0) ||
        (!t.Text(row, cMaxAge).empty() && p.maxAge < 0))
      t.Fail(row, "an age limit must not be negative");
    // Compared only when both limits are set. Equal limits are allowed: 18 and 18 leave a single
    // year of age.
    if (p.minAge >= 0 && p.maxAge >= 0 && p.maxAge < p.minAge)
      t.Fail(row, "max_age lies below min_age");
    // The size before push_back is the index this position is about to get, so the two steps must
    // stay in this order. emplace leaves an existing entry alone and reports false, which reveals
    // a duplicate code.
    if (!tariff.index_.emplace(p.code, tariff.positions_.size()).second)
      t.Fail(row, "the code " + p.code + " appears twice");
    tariff.positions_.push_back(std::move(p));
  }
  return tariff;
}

// Returns null for an unknown code. Otherwise the pointer leads into positions_ and is good only
// as long as this Tariff stays in place.
const Position* Tariff::Find(std::string_view code) const {
  const auto it = index_.find(std::string(code));
  return it == index_.end() ? nullptr : &positions_[it->second];
}

std::string Text(long code, Lang lang, std::initializer_list<std::string_view> inserts) {
  return tariff::FormatMessage(kMessages, code, lang, inserts);
}

// The separator depends on out being non-empty, which fits lists from SplitList since they hold no
// empty items. An empty list gives an empty string.
std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Returns -1 if either date can't be converted to a calendar day, so a caller must handle a
// negative age before comparing it with limits.
long AgeInYears(DATE birth, DATE day) {
  SYSTEMTIME b = {}, d = {};
  if (!VariantTimeToSystemTime(tariff::DayOf(birth), &b) ||
      !VariantTimeToSystemTime(tariff::DayOf(day), &d))
    return -1;
  long years = static_cast<long>(d.wYear) - static_cast<long>(b.wYear);
  // The year difference is one too high until the birthday is reached. Born 2000-05-10, on
  // 2018-05-09: 18 - 1 = 17, and 18 from the next day. Someone born on 29 February turns a year
  // older on 1 March in a common year.
  if (d.wMonth < b.wMonth || (d.wMonth == b.wMonth && d.wDay < b.wDay)) --years;
  return years;
}

}  // namespace olvane
