#include "MailboxErrors.h"

#include <cstdio>
#include <iterator>

#include "comrt/com.h"

namespace mailbox {
namespace {

struct Entry {
  HRESULT code;
  const char* text[4];  // de, fr, it, en
};

const Entry kTable[] = {
    {S_OK, {"Kein Fehler.", "Aucune erreur.", "Nessun errore.", "No error."}},
    {kWarnCancelled,
     {"Die Übermittlung wurde abgebrochen.", "La transmission a été interrompue.",
      "La trasmissione è stata interrotta.", "The transfer was cancelled."}},
    {kWarnTransferBusy,
     {"Eine andere Übermittlung läuft bereits.", "Une autre transmission est déjà en cours.",
      "Un'altra trasmissione è già in corso.", "Another transfer is already running."}},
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
    {E_INVALIDARG,
     {"Ungültiges Argument.", "Argument non valable.", "Argomento non valido.",
      "Invalid argument."}},
    {E_POINTER,
     {"Ungültiger Zeiger.", "Pointeur non valable.", "Puntatore non valido.", "Invalid pointer."}},
    {E_OUTOFMEMORY,
     {"Zu wenig Speicher.", "Mémoire insuffisante.", "Memoria insufficiente.", "Out of memory."}},
    {E_NOTIMPL, {"Nicht unterstützt.", "Non pris en charge.", "Non supportato.", "Not supported."}},
};

const char* const kUnknown[4] = {"Unbekannter Fehler 0x%08X.", "Erreur inconnue 0x%08X.",
                                 "Errore sconosciuto 0x%08X.", "Unknown error 0x%08X."};

}  // namespace

std::optional<std::string> ErrorText(HRESULT hr, LONG language) {
  if (language < 0 || language > 3) return std::nullopt;
  for (const Entry& e : kTable)
    if (e.code == hr) return std::string(e.text[language]);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, kUnknown[language], static_cast<unsigned>(hr));
  return std::string(buffer);
}

}  // namespace mailbox
