/*
 * Turns the result codes of the mailbox into sentences in four languages. ErrorText looks a code
 * up in one table and falls back to a generic sentence with the code in hexadecimal, while
 * TransferReportText builds a sentence from the counts of expired and unsynced documents. The
 * language number is used directly as an index into the text arrays, so both functions check its
 * range first and return nullopt outside 0 to 3. Nothing here keeps state: the tables are constant
 * and each call returns a string of its own.
 */
#include "MailboxErrors.h"

#include <cstdio>
#include <iterator>

#include "comrt/com.h"

namespace mailbox {
namespace {

struct Entry {
  HRESULT code;
  // The position is the caller's language number, so 0 is German and 3 is English. The other
  // arrays here keep the same order, and a text in the wrong place would show up in the wrong
  // language.
  const char* text[4];  // de, fr, it, en
};

// Searched from the top and the first match wins, so each code should be listed once. A code
// without a row gets the kUnknown sentence; a new result code therefore needs a row with four
// texts. These sentences are returned as they stand and are not used as formats.
const Entry kTable[] = {
    {S_OK, {"Kein Fehler.", "Aucune erreur.", "Nessun errore.", "No error."}},
    {kWarnCancelled,
     {"Die Übermittlung wurde abgebrochen.", "La transmission a été interrompue.",
      "La trasmissione è stata interrotta.", "The transfer was cancelled."}},
    {kWarnTransferBusy,
     {"Eine andere Übermittlung läuft bereits.", "Une autre transmission est déjà en cours.",
      "Un'altra trasmissione è già in corso.", "Another transfer is already running."}},
    {kWarnExpired,
     {"Abgelaufene Dokumente wurden nicht übermittelt.",
      "Des documents expirés n'ont pas été transmis.",
      "Documenti scaduti non sono stati trasmessi.", "Expired documents were not sent."}},
    {kWarnUnsynced,
     {"Dokumente wurden zugestellt, der Zustellordner konnte aber nicht gesichert werden.",
      "Des documents ont été livrés, mais le dossier de livraison n'a pas pu être sécurisé.",
      "Documenti sono stati consegnati, ma la cartella di consegna non ha potuto essere "
      "salvata.",
      "Documents were delivered, but the delivery folder could not be synced."}},
    {kErrNotLoggedIn, {"Nicht angemeldet.", "Non connecté.", "Non connesso.", "Not logged in."}},
    {kErrLoginRefused,
     {"Benutzername oder Passwort ist falsch.", "Nom d'utilisateur ou mot de passe incorrect.",
      "Nome utente o password errati.", "The user name or password is wrong."}},
    {kErrAccountLocked,
     {"Zu viele fehlgeschlagene Anmeldungen; bitte später erneut versuchen.",
      "Trop d'échecs de connexion ; veuillez réessayer plus tard.",
      "Troppi accessi falliti; riprovare più tardi.",
      "Too many failed logins; please try again later."}},
    {kErrBadUserName,
     {"Der Benutzername ist ungültig.", "Le nom d'utilisateur n'est pas valable.",
      "Il nome utente non è valido.", "The user name is not valid."}},
    {kErrNoRoot,
     {"Der Ablageordner des Postfachs ist nicht eingerichtet.",
      "Le dossier de la boîte aux lettres n'est pas configuré.",
      "La cartella della casella postale non è configurata.", "The mailbox folder is not set up."}},
    {kErrStorage,
     {"Die Ablage des Postfachs kann nicht gelesen oder geschrieben werden.",
      "Le stockage de la boîte aux lettres ne peut être lu ou écrit.",
      "L'archivio della casella postale non può essere letto o scritto.",
      "The mailbox storage cannot be read or written."}},
    {kErrUnknownDocType,
     {"Unbekannter Dokumenttyp.", "Type de document inconnu.", "Tipo di documento sconosciuto.",
      "Unknown document type."}},
    {kErrContentTooLarge,
     {"Das Dokument ist zu gross.", "Le document est trop volumineux.",
      "Il documento è troppo grande.", "The document is too large."}},
    {kErrContentChars,
     {"Der Inhalt enthält Zeichen, die nicht übertragen werden können.",
      "Le contenu comporte des caractères qui ne peuvent être transmis.",
      "Il contenuto contiene caratteri che non possono essere trasmessi.",
      "The content holds characters that cannot be carried."}},
    {kErrStored,
     {"Ein abgelegtes Dokument kann nicht mehr geändert werden.",
      "Un document enregistré ne peut plus être modifié.",
      "Un documento archiviato non può più essere modificato.",
      "A stored document cannot be changed."}},
    {kErrNoTransfer,
     {"Keine Übermittlung begonnen.", "Aucune transmission commencée.",
      "Nessuna trasmissione iniziata.", "No transfer has been begun."}},
    {kErrDelivery,
     {"Ein Dokument konnte nicht zugestellt werden.", "Un document n'a pas pu être livré.",
      "Un documento non ha potuto essere consegnato.", "A document could not be delivered."}},
    {kErrUserExists,
     {"Der Benutzer existiert bereits.", "L'utilisateur existe déjà.", "L'utente esiste già.",
      "The user exists already."}},
    {kErrNotPrivate,
     {"Die Ablage des Postfachs gehört einem anderen Benutzer oder ist für andere beschreibbar.",
      "Le stockage de la boîte aux lettres appartient à un autre utilisateur ou est modifiable "
      "par d'autres.",
      "L'archivio della casella postale appartiene a un altro utente o è scrivibile da altri.",
      "The mailbox storage belongs to another user or others may write it."}},
    {kErrCorrupt,
     {"Die Datenbank des Postfachs ist beschädigt.",
      "La base de données de la boîte aux lettres est endommagée.",
      "La banca dati della casella postale è danneggiata.", "The mailbox database is damaged."}},
    {kErrBusy,
     {"Das Postfach wird von einem anderen Programm verwendet; bitte später erneut versuchen.",
      "La boîte aux lettres est utilisée par un autre programme ; veuillez réessayer plus tard.",
      "La casella postale è utilizzata da un altro programma; riprovare più tardi.",
      "The mailbox is in use by another program; please try again later."}},
    {kErrIo,
     {"Das Dateisystem hat beim Lesen oder Schreiben des Postfachs einen Ein-/Ausgabefehler "
      "gemeldet.",
      "Le système de fichiers a signalé une erreur d'entrée/sortie en lisant ou en écrivant la "
      "boîte aux lettres.",
      "Il file system ha segnalato un errore di input/output durante la lettura o la scrittura "
      "della casella postale.",
      "The file system reported an input/output error while reading or writing the mailbox."}},
    {E_INVALIDARG,
     {"Ungültiges Argument.", "Argument non valable.", "Argomento non valido.",
      "Invalid argument."}},
    {E_POINTER,
     {"Ungültiger Zeiger.", "Pointeur non valable.", "Puntatore non valido.", "Invalid pointer."}},
    {E_OUTOFMEMORY,
     {"Zu wenig Speicher.", "Mémoire insuffisante.", "Memoria insufficiente.", "Out of memory."}},
    {E_NOTIMPL, {"Nicht unterstützt.", "Non pris en charge.", "Non supportato.", "Not supported."}},
};

// Used as printf formats. Each text must hold exactly one %08X, to match the single unsigned
// argument ErrorText passes.
const char* const kUnknown[4] = {"Unbekannter Fehler 0x%08X.", "Erreur inconnue 0x%08X.",
                                 "Errore sconosciuto 0x%08X.", "Unknown error 0x%08X."};

// The counted warnings, for one document and for several.
const char* const kExpiredOne[4] = {
    "1 abgelaufenes Dokument wurde nicht übermittelt.", "1 document expiré n'a pas été transmis.",
    "1 documento scaduto non è stato trasmesso.", "1 expired document was not sent."};
// Each text needs exactly one %ld, because the count is passed as a long. The forms for one
// document have the 1 written out and hold no conversion.
const char* const kExpiredCount[4] = {"%ld abgelaufene Dokumente wurden nicht übermittelt.",
                                      "%ld documents expirés n'ont pas été transmis.",
                                      "%ld documenti scaduti non sono stati trasmessi.",
                                      "%ld expired documents were not sent."};
const char* const kUnsyncedOne[4] = {
    "1 Dokument wurde zugestellt, der Zustellordner konnte aber nicht gesichert werden.",
    "1 document a été livré, mais le dossier de livraison n'a pas pu être sécurisé.",
    "1 documento è stato consegnato, ma la cartella di consegna non ha potuto essere salvata.",
    "1 document was delivered, but the delivery folder could not be synced."};
// Chosen for counts from 2 up, with the same rule of one %ld in each language.
const char* const kUnsyncedCount[4] = {
    "%ld Dokumente wurden zugestellt, der Zustellordner konnte aber nicht gesichert werden.",
    "%ld documents ont été livrés, mais le dossier de livraison n'a pas pu être sécurisé.",
    "%ld documenti sono stati consegnati, ma la cartella di consegna non ha potuto essere "
    "salvata.",
    "%ld documents were delivered, but the delivery folder could not be synced."};

}  // namespace

// Joins up to two sentences, the expired documents first. With counts 2 and 1 and language 3 it
// gives "2 expired documents were not sent. 1 document was delivered, but the delivery folder
// could not be synced." With both counts 0 the result is an empty string, which is different from
// the nullopt for a bad language.
std::optional<std::string> TransferReportText(LONG expired, LONG unsynced, LONG language) {
  if (language < 0 || language > 3) return std::nullopt;
  std::string text;
  // Holds one sentence at a time. The longest here, with its count filled in, stays well below
  // this size, and snprintf would cut a longer one instead of writing past the end.
  char buffer[256];
  if (expired > 0) {
    // The singular texts take no argument, and printf functions ignore surplus ones, so one call
    // serves both forms.
    std::snprintf(buffer, sizeof buffer, (expired == 1 ? kExpiredOne : kExpiredCount)[language],
                  static_cast<long>(expired));
    text = buffer;
  }
  if (unsynced > 0) {
    std::snprintf(buffer, sizeof buffer, (unsynced == 1 ? kUnsyncedOne : kUnsyncedCount)[language],
                  static_cast<long>(unsynced));
    // The space goes in only when an expired sentence stands before it, so a report with just the
    // unsynced count does not start with a blank.
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

std::optional<std::string> ErrorText(HRESULT hr, LONG language) {
  // Checked before the table is searched, so nullopt means a bad language and not an unknown code.
  // GetErrorText relies on this when it answers E_INVALIDARG.
  if (language < 0 || language > 3) return std::nullopt;
  for (const Entry& e : kTable)
    if (e.code == hr) return std::string(e.text[language]);
  char buffer[64];
  // HRESULT is signed, while %X expects an unsigned value, hence the cast. E_FAIL, which has no
  // row in the table, comes out in English as "Unknown error 0x80004005."
  std::snprintf(buffer, sizeof buffer, kUnknown[language], static_cast<unsigned>(hr));
  return std::string(buffer);
}

}  // namespace mailbox
