// The three message tables, compared with the texts transcribed here on
// their own, and the loader's language rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/MessageTable.h"

namespace {

// One row of the expectation list kAll: a message id and its text in three languages. Rows are
// filled by position, so the order German, French, Italian matters; two texts swapped in a row
// still compile and show up only as failed comparisons. The tests walk the list from end to end
// and don't depend on its order. A repeated id would simply be checked twice, while two ids with
// the same text, such as 242 and 243, are fine.
struct Expected {
  // The key shared by the three languages: a message exists in all of them or in none. The list
  // has gaps, such as 115 between 114 and 116 and 4071 between 4070 and 4072, and other tests here
  // rely on those gaps staying unused.
  UINT id;
  // Points at a string literal, which lives as long as the program, so the row owns nothing and
  // needs no cleanup. The comparisons have a string object on the other side, so they compare the
  // characters up to the terminating null and not the addresses.
  const char16_t* german;
  const char16_t* french;
  // Long texts are split over several literals, which the compiler joins without adding anything.
  // The blank between two words at a seam has to stand inside one of the pieces; when it is lost,
  // or written in both, the comparison with the table fails.
  const char16_t* italian;
};

// Every message of the tables. Non-ASCII letters are written as escapes so
// the comparison does not depend on how this file is read.
const Expected kAll[] = {
    {101, u"%1: Die EAN-Nummer '%2' hat kein g\u00FCltiges EAN-Format!",
     u"%1: Le format du num\u00E9ro EAN '%2' est incorrect.",
     u"%1: Il numero EAN '%2' non ha un formato EAN valido!"},
    {102, u"%1: Die ZSR-Nummer '%2' hat kein g\u00FCltiges ZSR-Format!",
     u"%1: Le format du num\u00E9ro RCC '%2' est incorrect.",
     u"%1: Il numero '%2' del registro pagamenti non ha un formato valido."},
    {103, u"Die ESR Teilnehmernummer '%1' hat kein g\u00FCltiges Format!",
     u"Le format du num\u00E9ro de participant BVR  '%1' est incorrect.",
     u"Il formato del numero partecipante ESR '%1' non ha un formato valido!"},
    {104, u"Die ESR Referenznummer '%1' hat kein g\u00FCltiges Format!",
     u"Le format du num\u00E9ro de r\u00E9f\u00E9rence BVR '%1' est incorrect.",
     u"Il numero di riferimento PVR '%1' non ha un formato valido!"},
    {105, u"Der %1Validator ist nicht installiert, die Leistung kann nicht gepr\u00FCft werden!",
     u"Le validateur %1 n'\u00E9tant pas install\u00E9, il est impossible de contr\u00F4ler la "
     u"prestation.",
     u"Il validatore '%1' non \u00E8 installato. La prestazione non pu\u00F2 essere controllata."},
    {106, u"ESR Kodierzeile konnte nicht erzeugt werden!",
     u"Impossible de cr\u00E9er la ligne de codage BVR.",
     u"Riga codifica PVR non ha potuto essere creata."},
    {107, u"Die Mailbox ist nicht installiert!",
     u"La bo\u00EEte aux lettres \u00E9lectronique n'est pas install\u00E9e.",
     u"La mailbox non \u00E8 installata!"},
    {108, u"Die Mailbox ist nicht offen!",
     u"La bo\u00EEte aux lettres \u00E9lectronique n'a pas \u00E9t\u00E9 ouverte.",
     u"La mailbox non \u00E8 aperta!"},
    {109, u"%1: Die Adressangaben sind nicht vollst\u00E4ndig!",
     u"%1: Les caract\u00E9ristiques d'adresse ne sont pas compl\u00E8tes! ",
     u"%1: Le specifiche di indirizzo non sono complete!"},
    {110, u"%1: Unbekannter Kommunikationsteilnehmer '%2'", u"%1: participant inconnu '%2'",
     u"%1: partecipante sconosciuto '%2'"},
    {111, u"Ein negativer externer Skalierungsfaktor ist nicht erlaubt.",
     u"On ne permet pas un facteur de graduation n\u00E9gatif.",
     u"Un fattore di scala negativo non \u00E8 permesso."},
    {112,
     u"Die im XML-File angegebene Schemaversion '%1' ist nicht kompatibel zur Schemaversion '%2' "
     u"des Programms",
     u"La version du sch\u00E9ma indique dans le fiche xml '%1' n'est pas compatible avec la "
     u"version '%2' du programme",
     u"La versione dello schema indicata nell'archivio XML '%1' non \u00E8 compatibile con la "
     u"versione '%2' del programma"},
    {113,
     u"Der angegebene XML String ist nicht \"well formed\" und/oder hat Validierungsfehler (ERR=%1 "
     u"- %2)! Die Daten k\u00F6nnen nicht geladen und analysiert werden!",
     u"Les donn\u00E9es de XML ne sont pas \"well formed\" et/ou ont des erreurs de validation "
     u"(ERR=%1 - %2)! Les donn\u00E9es ne peuvent pas \u00EAtre charg\u00E9es et analys\u00E9es!",
     u"La data stringa di XML non \u00E8 \"well formed\" e/o ha errori di verifica (ERR=%1 - %2)! "
     u"I dati non possono essere caricati ed analizzati!"},
    {114, u"Das XML-File '%1' ist nicht vom Type 'msInvoiceRequest400'!",
     u"Le fichier de XML '%1 'n'est pas du type 'mdInvoiceRequest400'!",
     u"L'archivio di XML '%1' non \u00E8 del tipo 'mdInvoiceRequest400'!"},
    {116, u"%1: Die NIF-Nummer '%2' hat kein g\u00FCltiges NIF-Format!",
     u"%1: Le format du num\u00E9ro NIF '%2' est incorrect.",
     u"%1: Il numero NIF '%2' non ha un formato valido."},
    {117, u"Eine \u00DCbermittlung der Mailbox l\u00E4uft; bitte nach ihrem Ende erneut versuchen.",
     u"Une transmission de la bo\u00EEte aux lettres est en cours ; veuillez r\u00E9essayer "
     u"lorsqu'elle sera termin\u00E9e.",
     u"\u00C8 in corso una trasmissione della mailbox; riprovare al termine."},
    {118, u"%1: Der Wert '%2' ist zu lang, erlaubt sind h\u00F6chstens %3 Zeichen!",
     u"%1: La valeur '%2' est trop longue, %3 caract\u00E8res au plus sont permis.",
     u"%1: Il valore '%2' \u00E8 troppo lungo, sono ammessi al massimo %3 caratteri."},
    {119, u"%1: Der Wert '%2' ist ung\u00FCltig!", u"%1: La valeur '%2' n'est pas valable.",
     u"%1: Il valore '%2' non \u00E8 valido."},
    {120, u"%1: Es muss ein Text angegeben werden!", u"%1: Un texte doit \u00EAtre indiqu\u00E9.",
     u"%1: Occorre indicare un testo."},
    {121, u"%1: Hier ist nur eine Firmenadresse erlaubt!",
     u"%1: Seule une adresse d'entreprise est permise ici.",
     u"%1: Qui \u00E8 ammesso solo l'indirizzo di una ditta."},
    {122,
     u"Die Rechnung enth\u00E4lt keine Leistung: alle Leistungen wurden abgewiesen oder keine "
     u"angegeben!",
     u"La facture ne contient aucune prestation : toutes les prestations ont \u00E9t\u00E9 "
     u"refus\u00E9es ou aucune n'a \u00E9t\u00E9 indiqu\u00E9e.",
     u"La fattura non contiene prestazioni: tutte le prestazioni sono state respinte o nessuna "
     u"\u00E8 stata indicata."},
    {123,
     u"Das XML-Dokument enth\u00E4lt im Attribut '%1' die ung\u00FCltige Zahl '%2' und kann nicht "
     u"geladen werden!",
     u"Le document XML contient le nombre non valable '%2' dans l'attribut '%1' et ne peut "
     u"\u00EAtre charg\u00E9.",
     u"Il documento XML contiene il numero non valido '%2' nell'attributo '%1' e non pu\u00F2 "
     u"essere caricato."},
    {124,
     u"Die Datei '%1' ist leer: sie enth\u00E4lt kein MDInvoiceRequest-Dokument und kann nicht "
     u"geladen werden!",
     u"Le fichier '%1' est vide : il ne contient aucun document MDInvoiceRequest et ne peut "
     u"\u00EAtre charg\u00E9.",
     u"Il file '%1' \u00E8 vuoto: non contiene alcun documento MDInvoiceRequest e non pu\u00F2 "
     u"essere caricato."},
    {125,
     u"'%1' ist keine gew\u00F6hnliche Datei (sondern ein Ordner, eine Pipe oder ein Ger\u00E4t) "
     u"und wird nicht als MDInvoiceRequest-Dokument gelesen!",
     u"'%1' n'est pas un fichier ordinaire (mais un dossier, un tube ou un p\u00E9riph\u00E9rique) "
     u"et n'est pas lu comme document MDInvoiceRequest.",
     u"'%1' non \u00E8 un file normale (ma una cartella, una pipe o un dispositivo) e non viene "
     u"letto come documento MDInvoiceRequest."},
    {126,
     u"Die Datei '%1' ist zu gross (%2 Bytes, erlaubt sind h\u00F6chstens %3 Bytes) und wird nicht "
     u"gelesen!",
     u"Le fichier '%1' est trop volumineux (%2 octets, %3 octets au plus sont permis) et n'est pas "
     u"lu.",
     u"Il file '%1' \u00E8 troppo grande (%2 byte, sono ammessi al massimo %3 byte) e non viene "
     u"letto."},
    {127, u"Die Datei '%1' kann nicht gelesen werden (%2)!",
     u"Le fichier '%1' ne peut pas \u00EAtre lu (%2).",
     u"Il file '%1' non pu\u00F2 essere letto (%2)."},
    {128,
     u"Das XML-Dokument enth\u00E4lt eine Dokumenttyp-Deklaration (<!DOCTYPE>): ein "
     u"MDInvoiceRequest-Dokument braucht keine, es wird nicht geladen!",
     u"Le document XML contient une d\u00E9claration de type de document (<!DOCTYPE>) : un "
     u"document MDInvoiceRequest n'en a pas besoin, il n'est pas charg\u00E9.",
     u"Il documento XML contiene una dichiarazione del tipo di documento (<!DOCTYPE>): un "
     u"documento MDInvoiceRequest non ne ha bisogno, non viene caricato."},
    {135,
     u"%1: Der Text enth\u00E4lt an Stelle %3 das Zeichen %2, das ein XML-Dokument nicht "
     u"enthalten darf; nichts wurde \u00FCbernommen!",
     u"%1: Le texte contient \u00E0 la position %3 le caract\u00E8re %2, qu'un document XML ne "
     u"doit pas contenir ; rien n'a \u00E9t\u00E9 repris.",
     u"%1: Il testo contiene alla posizione %3 il carattere %2, che un documento XML non deve "
     u"contenere; nulla \u00E8 stato ripreso."},
    {171,
     u"Der ESR Transaktionscode '%1' kann nicht in die Kodierzeile \u00FCbernommen werden: er darf "
     u"nur Ziffern enthalten!",
     u"Le code de transaction BVR '%1' ne peut pas figurer dans la ligne de codage : il ne doit "
     u"contenir que des chiffres.",
     u"Il codice di transazione PVR '%1' non pu\u00F2 figurare nella riga di codifica: deve "
     u"contenere solo cifre!"},
    {172,
     u"Der f\u00E4llige Betrag von %1 CHF kann nicht in die ESR Kodierzeile \u00FCbernommen "
     u"werden: sie fasst h\u00F6chstens %2 CHF!",
     u"Le montant d\u00FB de %1 CHF ne peut pas figurer dans la ligne de codage BVR : elle "
     u"contient au plus %2 CHF.",
     u"L'importo dovuto di %1 CHF non pu\u00F2 figurare nella riga di codifica PVR: essa contiene "
     u"al massimo %2 CHF!"},
    {173,
     u"Ein Betrag der Rechnung \u00FCbersteigt %1 CHF: so grosse Betr\u00E4ge k\u00F6nnen nicht "
     u"gerundet werden, die ESR Kodierzeile kann nicht erzeugt werden!",
     u"Un montant de la facture d\u00E9passe %1 CHF : des montants aussi \u00E9lev\u00E9s ne "
     u"peuvent pas \u00EAtre arrondis, la ligne de codage BVR ne peut pas \u00EAtre "
     u"cr\u00E9\u00E9e.",
     u"Un importo della fattura supera %1 CHF: importi cos\u00EC elevati non possono essere "
     u"arrotondati, la riga di codifica PVR non pu\u00F2 essere creata!"},
    {174,
     u"Der ESR-Typ %1 ist unbekannt: erlaubt sind 0 und 1 (ESR mit 9-stelliger Teilnehmernummer), "
     u"2 und 3 (ESR mit 5-stelliger Teilnehmernummer)!",
     u"Le type BVR %1 est inconnu : sont admis 0 et 1 (BVR avec num\u00E9ro de participant \u00E0 "
     u"9 chiffres), 2 et 3 (BVR avec num\u00E9ro de participant \u00E0 5 chiffres).",
     u"Il tipo PVR %1 \u00E8 sconosciuto: sono ammessi 0 e 1 (PVR con numero partecipante di 9 "
     u"cifre), 2 e 3 (PVR con numero partecipante di 5 cifre)!"},
    {175,
     u"Die ESR Referenznummer '%1' passt nicht zum ESR-Typ %2: sie muss aus %3 Ziffern bestehen!",
     u"Le num\u00E9ro de r\u00E9f\u00E9rence BVR '%1' ne convient pas au type BVR %2 : il doit se "
     u"composer de %3 chiffres.",
     u"Il numero di riferimento PVR '%1' non corrisponde al tipo PVR %2: deve essere composto da "
     u"%3 cifre!"},
    {176,
     u"Die ESR Teilnehmernummer '%1' passt nicht zum ESR-Typ %2: sie muss aus %3 Ziffern bestehen!",
     u"Le num\u00E9ro de participant BVR '%1' ne convient pas au type BVR %2 : il doit se composer "
     u"de %3 chiffres.",
     u"Il numero partecipante PVR '%1' non corrisponde al tipo PVR %2: deve essere composto da %3 "
     u"cifre!"},
    {177, u"Der vorausbezahlte Betrag %1 ist negativ: er kann nicht auf die Rechnung!",
     u"Le montant pay\u00E9 d'avance %1 est n\u00E9gatif : il ne peut pas figurer sur la facture.",
     u"L'importo pagato in anticipo %1 \u00E8 negativo: non pu\u00F2 figurare sulla fattura!"},
    {178, u"%1: Der Wert '%3' im Feld '%2' wird nicht angenommen",
     u"%1 : la valeur '%3' du champ '%2' n'est pas accept\u00E9e",
     u"%1: il valore '%3' del campo '%2' non \u00E8 accettato"},
    {179, u"%1: Das Feld '%2' fehlt, das Dokument verlangt es!",
     u"%1 : le champ '%2' manque, le document l'exige.",
     u"%1: manca il campo '%2', il documento lo richiede!"},
    {180, u": er hat nicht die verlangte Form!", u" : elle n'a pas la forme requise.",
     u": non ha la forma richiesta!"},
    {181, u": er ist zu lang!", u" : elle est trop longue.", u": \u00E8 troppo lungo!"},
    {182, u": er ist zu kurz!", u" : elle est trop courte.", u": \u00E8 troppo corto!"},
    {183, u": er ist keiner der erlaubten Werte!",
     u" : elle ne fait pas partie des valeurs admises.", u": non \u00E8 uno dei valori ammessi!"},
    {184, u": er liegt ausserhalb des erlaubten Bereichs!", u" : elle est hors de la plage admise.",
     u": \u00E8 fuori dall'intervallo ammesso!"},
    {185, u": er entspricht nicht dem Schema des Dokuments!",
     u" : elle ne correspond pas au sch\u00E9ma du document.",
     u": non corrisponde allo schema del documento!"},
    {200, u"Corvanta400", u"Corvanta400", u"Corvanta400"},
    {241, u"Der Betrag f\u00FCr Leistung '%1' muss '%2' statt '%3' sein!",
     u"Le montant '%3' pour la prestation '%1' doit \u00EAtre remplac\u00E9 par '%2'.",
     u"L'importo per la prestazione '%1' deve essere '%2' e non '%3'!"},
    {242, u"Der Taxpunkt f\u00FCr Leistung '%1' muss '%2' statt '%3' sein!",
     u"Le point '%3' pour la prestation '%1' doit \u00EAtre remplac\u00E9 par '%2'.",
     u"Il valore del punto per la prestazione '%1' deve essere '%2' e non '%3'!"},
    {243, u"Der Taxpunkt f\u00FCr Leistung '%1' muss '%2' statt '%3' sein!",
     u"Le point '%3' pour la prestation '%1' doit \u00EAtre remplac\u00E9 par '%2'.",
     u"Il valore del punto per la prestazione '%1' deve essere '%2' e non '%3'!"},
    {244, u"Der gesetzte Taxpunkt-Wert '%1' ist ung\u00FCltig!",
     u"La valeur du point indiqu\u00E9e '%1' est incorrecte!",
     u"Il valore del punto indicato '%1' non \u00E8 valido!"},
    {300, u"Es gibt keine Leistungen zum Drucken.", u"Il n'y a aucun prestation \u00E0 imprimer.",
     u"Non ci sono prestazioni da stampare."},
    {301,
     u"Der Parameter 'printTemplate' der Druck/Vorschau-Funktion  konnte nicht dekodiert/validiert "
     u"werden - der Druck/Vorschau wurde abgebrochen!",
     u"Le param\u00E8tre 'printTemplate' de la fonction d'impression/aper\u00E7u n'a pas pu "
     u"\u00EAtre d\u00E9cod\u00E9/valid\u00E9 - l'impression/l'aper\u00E7u a \u00E9t\u00E9 "
     u"interrompu(e)!",
     u"Non \u00E8 stato possibile decodificare/convalidare il parametro 'printTemplate' della "
     u"funzione di stampa/anteprima - la stampa/l'anteprima \u00E8 stata interrotta!"},
    {302,
     u"Der Ordner '%1' des PDF-Dokuments existiert nicht - es wurde nichts gedruckt und kein "
     u"PDF-Dokument geschrieben.",
     u"Le dossier '%1' du document PDF n'existe pas - rien n'a \u00E9t\u00E9 imprim\u00E9 et aucun "
     u"document PDF n'a \u00E9t\u00E9 \u00E9crit.",
     u"La cartella '%1' del documento PDF non esiste - non \u00E8 stato stampato nulla e nessun "
     u"documento PDF \u00E8 stato scritto."},
    {303, u"Das PDF-Dokument '%1' konnte nicht geschrieben werden.",
     u"Le document PDF '%1' n'a pas pu \u00EAtre \u00E9crit.",
     u"Non \u00E8 stato possibile scrivere il documento PDF '%1'."},
    {304, u"Es l\u00E4uft bereits ein Druck - der Aufruf wurde abgewiesen.",
     u"Une impression est d\u00E9j\u00E0 en cours - l'appel a \u00E9t\u00E9 refus\u00E9.",
     u"Una stampa \u00E8 gi\u00E0 in corso - la chiamata \u00E8 stata rifiutata."},
    {305,
     u"Das PDF-Dokument '%1' existiert bereits und wird nicht \u00FCberschrieben - es wurde nichts "
     u"gedruckt.",
     u"Le document PDF '%1' existe d\u00E9j\u00E0 et n'est pas \u00E9cras\u00E9 - rien n'a "
     u"\u00E9t\u00E9 imprim\u00E9.",
     u"Il documento PDF '%1' esiste gi\u00E0 e non viene sovrascritto - non \u00E8 stato stampato "
     u"nulla."},
    {306,
     u"Das PDF-Dokument '%1' nennt keinen Ordner; bitte den ganzen Pfad angeben - es wurde nichts "
     u"gedruckt.",
     u"Le document PDF '%1' n'indique aucun dossier; veuillez indiquer le chemin complet - rien "
     u"n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il documento PDF '%1' non indica nessuna cartella; indicare il percorso completo - non "
     u"\u00E8 stato stampato nulla."},
    {307, u"Das PDF-Dokument '%1' wurde nicht geschrieben: der Druck ergab keine Seiten.",
     u"Le document PDF '%1' n'a pas \u00E9t\u00E9 \u00E9crit: l'impression n'a produit aucune "
     u"page.",
     u"Il documento PDF '%1' non \u00E8 stato scritto: la stampa non ha prodotto nessuna pagina."},
    {308,
     u"Die PDF-Komponente ist nicht installiert - das PDF-Dokument '%1' wurde nicht geschrieben.",
     u"Le composant PDF n'est pas install\u00E9 - le document PDF '%1' n'a pas \u00E9t\u00E9 "
     u"\u00E9crit.",
     u"Il componente PDF non \u00E8 installato - il documento PDF '%1' non \u00E8 stato scritto."},
    {309,
     u"Der Formulartyp %1 ist unbekannt: erlaubt sind 1 (Zusammenfassung), 2 (Detail Tiers payant) "
     u"und 3 (Detail Tiers garant).",
     u"Le type de formulaire %1 est inconnu: sont permis 1 (r\u00E9sum\u00E9), 2 (d\u00E9tail "
     u"tiers payant) et 3 (d\u00E9tail tiers garant).",
     u"Il tipo di modulo %1 \u00E8 sconosciuto: sono permessi 1 (riassunto), 2 (dettaglio terzo "
     u"pagante) e 3 (dettaglio terzo garante)."},
    {310,
     u"Die Einstellungen konnten nicht in die Datei '%1' geschrieben werden; sie wurden nicht "
     u"gespeichert.",
     u"Les r\u00E9glages n'ont pas pu \u00EAtre \u00E9crits dans le fichier '%1'; ils n'ont pas "
     u"\u00E9t\u00E9 enregistr\u00E9s.",
     u"Le impostazioni non hanno potuto essere scritte nel file '%1'; non sono state salvate."},
    {311, u"Es ist kein Druckserver erreichbar.", u"Aucun serveur d'impression n'est joignable.",
     u"Nessun server di stampa \u00E8 raggiungibile."},
    {312, u"Es ist kein Drucker eingerichtet.", u"Aucune imprimante n'est install\u00E9e.",
     u"Nessuna stampante \u00E8 installata."},
    {313, u"Der Drucker '%1' ist nicht mehr eingerichtet (entfernt).",
     u"L'imprimante '%1' n'est plus install\u00E9e (supprim\u00E9e).",
     u"La stampante '%1' non \u00E8 pi\u00F9 installata (rimossa)."},
    {314, u"Der Drucker '%1' ist angehalten.", u"L'imprimante '%1' est arr\u00EAt\u00E9e.",
     u"La stampante '%1' \u00E8 ferma."},
    {315, u"Der Drucker '%1' nimmt keine Druckauftr\u00E4ge an.",
     u"L'imprimante '%1' n'accepte pas de travaux d'impression.",
     u"La stampante '%1' non accetta lavori di stampa."},
    {316, u"Der Drucker '%1' hat den Druckauftrag abgewiesen.",
     u"L'imprimante '%1' a refus\u00E9 le travail d'impression.",
     u"La stampante '%1' ha rifiutato il lavoro di stampa."},
    {317, u"Es ist kein Standarddrucker gew\u00E4hlt.",
     u"Aucune imprimante par d\u00E9faut n'est choisie.",
     u"Nessuna stampante predefinita \u00E8 scelta."},
    {318, u"Der Druckserver '%1' antwortet nicht - es wurde nichts gedruckt.",
     u"Le serveur d'impression '%1' ne r\u00E9pond pas - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il server di stampa '%1' non risponde - non \u00E8 stato stampato nulla."},
    {330,
     u"Gedruckt werden kann nur im Apartment (Thread), das in diesem Prozess die "
     u"Druckoberfl\u00E4che besitzt - der Aufruf wurde abgewiesen.",
     u"L'impression n'est possible que dans l'appartement (thread) qui poss\u00E8de l'interface "
     u"d'impression de ce processus - l'appel a \u00E9t\u00E9 refus\u00E9.",
     u"La stampa \u00E8 possibile solo nell'appartamento (thread) che possiede l'interfaccia di "
     u"stampa di questo processo - la chiamata \u00E8 stata rifiutata."},
    {331,
     u"Es gibt keinen privaten tempor\u00E4ren Ordner f\u00FCr die Seitendateien (%1) - der Druck "
     u"wurde abgebrochen.",
     u"Il n'y a pas de dossier temporaire priv\u00E9 pour les fichiers de page (%1) - l'impression "
     u"a \u00E9t\u00E9 interrompue.",
     u"Non c'\u00E8 una cartella temporanea privata per i file di pagina (%1) - la stampa \u00E8 "
     u"stata interrotta."},
    {340,
     u"In den Ordner '%1' des PDF-Dokuments kann nicht geschrieben werden (%2) - es wurde nichts "
     u"gedruckt und kein PDF-Dokument geschrieben.",
     u"Le dossier '%1' du document PDF n'est pas accessible en \u00E9criture (%2) - rien n'a "
     u"\u00E9t\u00E9 imprim\u00E9 et aucun document PDF n'a \u00E9t\u00E9 \u00E9crit.",
     u"Non \u00E8 possibile scrivere nella cartella '%1' del documento PDF (%2) - non \u00E8 stato "
     u"stampato nulla e nessun documento PDF \u00E8 stato scritto."},
    {341,
     u"Die PDF-Komponente ist nicht installiert - das PDF-Dokument '%1' kann nicht geschrieben "
     u"werden; es wurde nichts gedruckt.",
     u"Le composant PDF n'est pas install\u00E9 - le document PDF '%1' ne peut pas \u00EAtre "
     u"\u00E9crit; rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il componente PDF non \u00E8 installato - il documento PDF '%1' non pu\u00F2 essere "
     u"scritto; non \u00E8 stato stampato nulla."},
    {342, u"Das PDF-Dokument '%1' konnte nicht geschrieben werden (%2).",
     u"Le document PDF '%1' n'a pas pu \u00EAtre \u00E9crit (%2).",
     u"Non \u00E8 stato possibile scrivere il documento PDF '%1' (%2)."},
    {343,
     u"Das PDF-Dokument '%1' konnte nicht geschrieben werden (%2); die Rechnung wurde aber auf "
     u"Papier gedruckt - bitte nicht nochmals drucken.",
     u"Le document PDF '%1' n'a pas pu \u00EAtre \u00E9crit (%2); la facture a cependant "
     u"\u00E9t\u00E9 imprim\u00E9e sur papier - veuillez ne pas l'imprimer \u00E0 nouveau.",
     u"Non \u00E8 stato possibile scrivere il documento PDF '%1' (%2); la fattura \u00E8 per\u00F2 "
     u"stata stampata su carta - non stamparla di nuovo."},
    {344, u"der Ordner '%1' geh\u00F6rt einem anderen Benutzer",
     u"le dossier '%1' appartient \u00E0 un autre utilisateur",
     u"la cartella '%1' appartiene a un altro utente"},
    {345, u"keine Schreibberechtigung", u"pas d'autorisation d'\u00E9criture",
     u"nessun permesso di scrittura"},
    {346, u"das Dateisystem ist schreibgesch\u00FCtzt",
     u"le syst\u00E8me de fichiers est en lecture seule", u"il file system \u00E8 di sola lettura"},
    {347, u"der Datentr\u00E4ger ist voll", u"le disque est plein", u"il disco \u00E8 pieno"},
    {350,
     u"Die Vorschau kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm - es wurde "
     u"nichts gedruckt.",
     u"L'aper\u00E7u ne peut pas \u00EAtre affich\u00E9 : aucun \u00E9cran n'est disponible pour "
     u"ce processus - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Impossibile visualizzare l'anteprima: nessuno schermo \u00E8 disponibile per questo "
     u"processo - non \u00E8 stato stampato nulla."},
    {351,
     u"Der Druckerdialog kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm - es "
     u"wurde nichts gedruckt.",
     u"La bo\u00EEte de dialogue de l'imprimante ne peut pas \u00EAtre affich\u00E9e : aucun "
     u"\u00E9cran n'est disponible pour ce processus - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Impossibile visualizzare la finestra di dialogo della stampante: nessuno schermo \u00E8 "
     u"disponibile per questo processo - non \u00E8 stato stampato nulla."},
    {352,
     u"Das Fenster zum Einrichten des Formulars kann nicht angezeigt werden: dieser Prozess hat "
     u"keinen Bildschirm - es wurde nichts gedruckt.",
     u"La fen\u00EAtre de configuration du formulaire ne peut pas \u00EAtre affich\u00E9e : aucun "
     u"\u00E9cran n'est disponible pour ce processus - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Impossibile visualizzare la finestra di configurazione del modulo: nessuno schermo \u00E8 "
     u"disponibile per questo processo - non \u00E8 stato stampato nulla."},
    {353, u"Der pers\u00F6nliche Druckordner '%1' ist nicht sicher: er ist ein Link.",
     u"Le dossier d'impression personnel '%1' n'est pas s\u00FBr: c'est un lien.",
     u"La cartella di stampa personale '%1' non \u00E8 sicura: \u00E8 un collegamento."},
    {354,
     u"Der pers\u00F6nliche Druckordner '%1' ist nicht sicher: er geh\u00F6rt einem anderen "
     u"Benutzer.",
     u"Le dossier d'impression personnel '%1' n'est pas s\u00FBr: il appartient \u00E0 un autre "
     u"utilisateur.",
     u"La cartella di stampa personale '%1' non \u00E8 sicura: appartiene a un altro utente."},
    {355,
     u"Die Anzahl Kopien (PrintCopies) ist %1: gedruckt wird erst ab einer Kopie - es wurde nichts "
     u"gedruckt.",
     u"Le nombre de copies (PrintCopies) est %1: il faut au moins une copie pour imprimer - rien "
     u"n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il numero di copie (PrintCopies) \u00E8 %1: per stampare serve almeno una copia - non "
     u"\u00E8 stato stampato nulla."},
    {356,
     u"PDF_NOPRINT nennt f\u00FCr das Formular %1 kein PDF-Dokument: es k\u00E4me weder auf Papier "
     u"noch in ein PDF - es wurde nichts gedruckt.",
     u"PDF_NOPRINT n'indique aucun document PDF pour le formulaire %1: il n'irait ni sur papier ni "
     u"dans un PDF - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"PDF_NOPRINT non indica nessun documento PDF per il modulo %1: non andrebbe n\u00E9 su carta "
     u"n\u00E9 in un PDF - non \u00E8 stato stampato nulla."},
    {357, u"andere Benutzer d\u00FCrfen in den Ordner '%1' schreiben",
     u"d'autres utilisateurs peuvent \u00E9crire dans le dossier '%1'",
     u"altri utenti possono scrivere nella cartella '%1'"},
    {358,
     u"Vielleicht auf Papier gedruckt (der Druckserver hat den Auftrag erhalten, aber nicht "
     u"beantwortet): %1 - bitte zuerst am Drucker pr\u00FCfen, bevor diese Formulare nochmals "
     u"gedruckt werden.",
     u"Peut-\u00EAtre imprim\u00E9 sur papier (le serveur d'impression a re\u00E7u le travail, "
     u"mais n'a pas r\u00E9pondu): %1 - veuillez d'abord v\u00E9rifier \u00E0 l'imprimante avant "
     u"d'imprimer ces formulaires \u00E0 nouveau.",
     u"Forse stampato su carta (il server di stampa ha ricevuto il lavoro, ma non ha risposto): %1 "
     u"- verificare prima alla stampante, prima di stampare di nuovo questi moduli."},
    {359, u"Der Druckserver '%1' antwortet nicht.",
     u"Le serveur d'impression '%1' ne r\u00E9pond pas.",
     u"Il server di stampa '%1' non risponde."},
    {360, u"Bereits auf Papier gedruckt: %1 - diese Formulare bitte nicht nochmals drucken.",
     u"D\u00E9j\u00E0 imprim\u00E9 sur papier: %1 - veuillez ne pas imprimer ces formulaires "
     u"\u00E0 nouveau.",
     u"Gi\u00E0 stampato su carta: %1 - non stampare di nuovo questi moduli."},
    {361, u"Es wurde nichts gedruckt.", u"Rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Non \u00E8 stato stampato nulla."},
    {362,
     u"Das PDF-Dokument '%1' nennt ein Laufwerk wie unter Windows; bitte einen Pfad dieses "
     u"Rechners angeben, der mit '/' beginnt - es wurde nichts gedruckt.",
     u"Le document PDF '%1' indique un lecteur comme sous Windows; veuillez indiquer un chemin de "
     u"cet ordinateur commen\u00E7ant par '/' - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il documento PDF '%1' indica un'unit\u00E0 come in Windows; indicare un percorso di questo "
     u"computer che inizia con '/' - non \u00E8 stato stampato nulla."},
    {363, u"Der Dateiname des PDF-Dokuments '%1' ist zu lang - es wurde nichts gedruckt.",
     u"Le nom de fichier du document PDF '%1' est trop long - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il nome del file del documento PDF '%1' \u00E8 troppo lungo - non \u00E8 stato stampato "
     u"nulla."},
    {364,
     u"Der Druckauftrag kann im pers\u00F6nlichen Druckordner '%1' nicht angelegt werden (%2).",
     u"Le travail d'impression ne peut pas \u00EAtre cr\u00E9\u00E9 dans le dossier d'impression "
     u"personnel '%1' (%2).",
     u"Il lavoro di stampa non pu\u00F2 essere creato nella cartella di stampa personale '%1' "
     u"(%2)."},
    {365,
     u"Die Formularvorlage '%1' wird nicht verwendet: sie ist ein Link - es wurde nichts gedruckt.",
     u"Le mod\u00E8le de formulaire '%1' n'est pas utilis\u00E9: c'est un lien - rien n'a "
     u"\u00E9t\u00E9 imprim\u00E9.",
     u"Il modello di modulo '%1' non viene usato: \u00E8 un collegamento - non \u00E8 stato "
     u"stampato nulla."},
    {366,
     u"Die Formularvorlage '%1' wird nicht verwendet: sie ist keine gew\u00F6hnliche Datei - es "
     u"wurde nichts gedruckt.",
     u"Le mod\u00E8le de formulaire '%1' n'est pas utilis\u00E9: ce n'est pas un fichier ordinaire "
     u"- rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il modello di modulo '%1' non viene usato: non \u00E8 un file ordinario - non \u00E8 stato "
     u"stampato nulla."},
    {367,
     u"Die Formularvorlage '%1' wird nicht verwendet: sie geh\u00F6rt einem anderen Benutzer - es "
     u"wurde nichts gedruckt.",
     u"Le mod\u00E8le de formulaire '%1' n'est pas utilis\u00E9: il appartient \u00E0 un autre "
     u"utilisateur - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il modello di modulo '%1' non viene usato: appartiene a un altro utente - non \u00E8 stato "
     u"stampato nulla."},
    {368,
     u"Die Formularvorlage '%1' wird nicht verwendet: andere Benutzer d\u00FCrfen sie \u00E4ndern "
     u"- es wurde nichts gedruckt.",
     u"Le mod\u00E8le de formulaire '%1' n'est pas utilis\u00E9: d'autres utilisateurs peuvent le "
     u"modifier - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il modello di modulo '%1' non viene usato: altri utenti possono modificarlo - non \u00E8 "
     u"stato stampato nulla."},
    {369,
     u"Die Formularvorlage '%1' wird nicht verwendet: ihr Ordner geh\u00F6rt einem anderen "
     u"Benutzer - es wurde nichts gedruckt.",
     u"Le mod\u00E8le de formulaire '%1' n'est pas utilis\u00E9: son dossier appartient \u00E0 un "
     u"autre utilisateur - rien n'a \u00E9t\u00E9 imprim\u00E9.",
     u"Il modello di modulo '%1' non viene usato: la sua cartella appartiene a un altro utente - "
     u"non \u00E8 stato stampato nulla."},
    {370, u"die Datei \u00FCberschreitet die erlaubte Dateigr\u00F6sse",
     u"le fichier d\u00E9passe la taille de fichier permise",
     u"il file supera la dimensione consentita"},
    {371, u"der Dateiname ist zu lang", u"le nom de fichier est trop long",
     u"il nome del file \u00E8 troppo lungo"},
    {372, u"der Ordner oder die Datei existiert nicht (mehr)",
     u"le dossier ou le fichier n'existe pas (plus)",
     u"la cartella o il file non esiste (pi\u00F9)"},
    {373, u"die Datei existiert bereits", u"le fichier existe d\u00E9j\u00E0",
     u"il file esiste gi\u00E0"},
    {374, u"Lese- oder Schreibfehler des Datentr\u00E4gers",
     u"erreur de lecture ou d'\u00E9criture du support de donn\u00E9es",
     u"errore di lettura o di scrittura del supporto dati"},
    {375, u"Systemfehler %1", u"erreur syst\u00E8me %1", u"errore di sistema %1"},
    {376, u"%1 weist die Verbindung ab", u"%1 refuse la connexion", u"%1 rifiuta la connessione"},
    {377, u"%1 ist nicht erreichbar", u"%1 n'est pas joignable", u"%1 non \u00E8 raggiungibile"},
    {378, u"der Rechnername von %1 ist unbekannt", u"le nom d'ordinateur de %1 est inconnu",
     u"il nome del computer di %1 \u00E8 sconosciuto"},
    {379, u"%1 antwortet nicht", u"%1 ne r\u00E9pond pas", u"%1 non risponde"},
    {380, u"die Bibliothek %1 des Druckservers ist nicht installiert",
     u"la biblioth\u00E8que %1 du serveur d'impression n'est pas install\u00E9e",
     u"la libreria %1 del server di stampa non \u00E8 installata"},
    {381, u"es ist kein Druckserver angegeben", u"aucun serveur d'impression n'est indiqu\u00E9",
     u"nessun server di stampa \u00E8 indicato"},
    {382, u"ein Teil des Pfads ist kein Ordner", u"une partie du chemin n'est pas un dossier",
     u"una parte del percorso non \u00E8 una cartella"},
    {383, u"%1 fehlt: der Druckserver l\u00E4uft nicht",
     u"%1 manque: le serveur d'impression ne fonctionne pas",
     u"%1 manca: il server di stampa non \u00E8 in funzione"},
    {384, u"das Druck-Steuerelement ist nicht verf\u00FCgbar",
     u"l'\u00E9l\u00E9ment de commande d'impression n'est pas disponible",
     u"il controllo di stampa non \u00E8 disponibile"},
    {385, u"das Formular konnte nicht aufgebaut werden",
     u"le formulaire n'a pas pu \u00EAtre compos\u00E9",
     u"non \u00E8 stato possibile comporre il modulo"},
    {386, u"ein Pfad oder Name ist ung\u00FCltig oder zu lang",
     u"un chemin ou un nom est invalide ou trop long",
     u"un percorso o un nome non \u00E8 valido o \u00E8 troppo lungo"},
    {387, u"der Druck konnte nicht abgeschlossen werden",
     u"l'impression n'a pas pu \u00EAtre termin\u00E9e",
     u"non \u00E8 stato possibile terminare la stampa"},
    {388, u"es ist kein g\u00FCltiger Drucker gew\u00E4hlt",
     u"aucune imprimante valable n'est choisie", u"nessuna stampante valida \u00E8 scelta"},
    {389, u"der Drucker ist nicht bereit", u"l'imprimante n'est pas pr\u00EAte",
     u"la stampante non \u00E8 pronta"},
    {390, u"zu wenig Arbeitsspeicher", u"m\u00E9moire insuffisante", u"memoria insufficiente"},
    {391, u"das Layout-Skript des Formulars kann nicht gelesen werden",
     u"le script de mise en page du formulaire ne peut pas \u00EAtre lu",
     u"lo script di impaginazione del modulo non pu\u00F2 essere letto"},
    {392, u"das Formular hat mehr als 32767 Seiten", u"le formulaire a plus de 32767 pages",
     u"il modulo ha pi\u00F9 di 32767 pagine"},
    {393, u"eine Seitendatei kann nicht geschrieben werden",
     u"un fichier de page ne peut pas \u00EAtre \u00E9crit",
     u"un file di pagina non pu\u00F2 essere scritto"},
    {394, u"das Druck-Steuerelement konnte nicht drucken",
     u"l'\u00E9l\u00E9ment de commande d'impression n'a pas pu imprimer",
     u"il controllo di stampa non ha potuto stampare"},
    {395,
     u"Die List & Label Druckengine ist nicht installiert: Corvanta.ini nennt unter [PRINT] keine "
     u"Bibliothek REPORT_ENGINE.",
     u"Le moteur d'impression List & Label n'est pas install\u00E9: Corvanta.ini ne nomme aucune "
     u"biblioth\u00E8que REPORT_ENGINE sous [PRINT].",
     u"Il motore di stampa List & Label non \u00E8 installato: Corvanta.ini non indica alcuna "
     u"libreria REPORT_ENGINE in [PRINT]."},
    {396,
     u"Die List & Label Druckengine ist nicht installiert: '%1' konnte nicht geladen werden (%2).",
     u"Le moteur d'impression List & Label n'est pas install\u00E9: '%1' n'a pas pu \u00EAtre "
     u"charg\u00E9 (%2).",
     u"Il motore di stampa List & Label non \u00E8 installato: non \u00E8 stato possibile caricare "
     u"'%1' (%2)."},
    {397, u"Die List & Label Druckengine '%1' ist unvollst\u00E4ndig: die Funktion '%2' fehlt.",
     u"Le moteur d'impression List & Label '%1' est incomplet: la fonction '%2' manque.",
     u"Il motore di stampa List & Label '%1' \u00E8 incompleto: manca la funzione '%2'."},
    {398, u"Der Pfad des List & Label Projekts ist l\u00E4nger als 259 Zeichen: '%1'.",
     u"Le chemin du projet List & Label d\u00E9passe 259 caract\u00E8res: '%1'.",
     u"Il percorso del progetto List & Label supera 259 caratteri: '%1'."},
    {399, u"Das Drucken ist in dieser Version nicht verf\u00FCgbar.",
     u"L'impression n'est pas disponible dans cette version.",
     u"La stampa non \u00E8 disponibile in questa versione."},
    {407, u"Die Anzahl Leistungen bei Verwendung von DRG Tarif '%1' muss 1 sein!",
     u"En utilisant le tarif DRG '%1' le nombre de prestations doit \u00EAtre 1!",
     u"Utilizzando la tariffa DRG '%1' il numero di prestazioni deve essere 1!"},
    {501, u"Das XML-Dokument konnte nicht instanziert werden!",
     u"Impossible de cr\u00E9er une instance du document XML.",
     u"Impossibile creare il documento XML!"},
    {502, u"Das Schemafile konnte nicht instanziert werden!",
     u"Impossible de cr\u00E9er une instance du fichier sch\u00E9ma.",
     u"Impossibile creare l'istanza classi"},
    {503, u"Das Schemafile '%1' konnte nicht geladen werden.",
     u"Impossible de charger le fichier sch\u00E9ma '%1'.",
     u"Il file '%1' non ha potuto essere caricato."},
    {504, u"Die Prozessinformationen konnten nicht gesetzt werden!",
     u"Impossible de d\u00E9terminer les informations de traitement.",
     u"Le informazioni relative al processo non hanno potuto essere assegnate!"},
    {511,
     u"Das Schemafile '%1' wird nicht verwendet: es ist ein Link - kein XML-Dokument kann "
     u"gepr\u00FCft werden.",
     u"Le fichier sch\u00E9ma '%1' n'est pas utilis\u00E9: c'est un lien - aucun document XML ne "
     u"peut \u00EAtre valid\u00E9.",
     u"Il file dello schema '%1' non viene usato: \u00E8 un collegamento - nessun documento XML "
     u"pu\u00F2 essere convalidato."},
    {512,
     u"Das Schemafile '%1' wird nicht verwendet: es ist keine gew\u00F6hnliche Datei (sondern ein "
     u"Ordner, eine Pipe oder ein Ger\u00E4t) - kein XML-Dokument kann gepr\u00FCft werden.",
     u"Le fichier sch\u00E9ma '%1' n'est pas utilis\u00E9: ce n'est pas un fichier ordinaire (mais "
     u"un dossier, un tube ou un p\u00E9riph\u00E9rique) - aucun document XML ne peut \u00EAtre "
     u"valid\u00E9.",
     u"Il file dello schema '%1' non viene usato: non \u00E8 un file ordinario (ma una cartella, "
     u"una pipe o un dispositivo) - nessun documento XML pu\u00F2 essere convalidato."},
    {513,
     u"Das Schemafile '%1' wird nicht verwendet: es geh\u00F6rt einem anderen Benutzer - kein "
     u"XML-Dokument kann gepr\u00FCft werden.",
     u"Le fichier sch\u00E9ma '%1' n'est pas utilis\u00E9: il appartient \u00E0 un autre "
     u"utilisateur - aucun document XML ne peut \u00EAtre valid\u00E9.",
     u"Il file dello schema '%1' non viene usato: appartiene a un altro utente - nessun documento "
     u"XML pu\u00F2 essere convalidato."},
    {514,
     u"Das Schemafile '%1' wird nicht verwendet: andere Benutzer d\u00FCrfen es \u00E4ndern - kein "
     u"XML-Dokument kann gepr\u00FCft werden.",
     u"Le fichier sch\u00E9ma '%1' n'est pas utilis\u00E9: d'autres utilisateurs peuvent le "
     u"modifier - aucun document XML ne peut \u00EAtre valid\u00E9.",
     u"Il file dello schema '%1' non viene usato: altri utenti possono modificarlo - nessun "
     u"documento XML pu\u00F2 essere convalidato."},
    {515,
     u"Das Schemafile '%1' wird nicht verwendet: sein Ordner geh\u00F6rt einem anderen Benutzer "
     u"oder andere Benutzer d\u00FCrfen ihn \u00E4ndern - kein XML-Dokument kann gepr\u00FCft "
     u"werden.",
     u"Le fichier sch\u00E9ma '%1' n'est pas utilis\u00E9: son dossier appartient \u00E0 un autre "
     u"utilisateur ou d'autres utilisateurs peuvent le modifier - aucun document XML ne peut "
     u"\u00EAtre valid\u00E9.",
     u"Il file dello schema '%1' non viene usato: la sua cartella appartiene a un altro utente o "
     u"altri utenti possono modificarla - nessun documento XML pu\u00F2 essere convalidato."},
    {4000, u"M", u"M", u"M"},
    {4001, u"F", u"F", u"F"},
    {4010, u"KVG", u"LAMal", u"LAMal"},
    {4011, u"UVG", u"LAA", u"LAINF"},
    {4012, u"MVG", u"LAM", u"LAM"},
    {4013, u"IVG", u"LAI", u"LAI"},
    {4014, u"VVG", u"LCA", u"LCA"},
    {4061, u"L", u"G", u"Sx"},
    {4062, u"R", u"D", u"Dx"},
    {4070, u"Patient", u"Patient", u"Paziente"},
    {4072, u"Leistungserbinger", u"Fournisseur de prestations", u"Prestatario"},
    {4073, u"Rechnungssteller", u"Auteur facture", u"Fatturante"},
    {4074, u"Versicherung", u"Assurance", u"Assicurazione"},
    {4075, u"Garant", u"Garant", u"Garante"},
    {4076, u"Auftraggeber", u"Mandataire", u"Committente"},
    {4077, u"Arbeitgeber", u"Employeur", u"Datore di lavoro"},
    {4078, u"Bank", u"Banque", u"Banca"},
    {4079, u"Absender", u"Exp\u00E9diteur", u"Mittente"},
    {4080, u"Intermedi\u00E4r", u"Interm\u00E9diaire", u"Intermedio"},
    {4081, u"Empf\u00E4nger", u"Destinataire", u"Destinatario"},
    {4082, u"Verantwortlicher", u"Personne responsable", u"Persona responsabile"},
    {4084, u"ESR-Einzahlungsschein", u"Bulletin de versement BVR", u"Polizza di versamento PVR"},
    {4085, u"Leistung %1", u"Prestation %1", u"Prestazione %1"},
    {4086, u"Rechnung", u"Facture", u"Fattura"},
    {4090, u"Krankheit", u"Maladie", u"Malattia"},
    {4091, u"Unfall", u"Accident", u"Infortunio"},
    {4092, u"Schwangerschaft", u"Grossesse", u"Gravidanza"},
    {4093, u"Pr\u00E4vention", u"Pr\u00E9vention", u"Prevenzione"},
    {4094, u"Geburtsgebrechen", u"D\u00E9faut de naissance", u"Difetto di nascita"},
    {4112, u"TG", u"TG", u"TG"},
    {4113, u"TP", u"TP", u"TP"},
    {4200, u"Ja", u"Oui", u"S\u00EC"},
    {4201, u"Nein", u"Non", u"No"},
    {4300, u"Rechnungsbetrag in Franken", u"Montant de la facture en francs",
     u"Importo della fattura in franchi"},
    {4301, u"Total", u"Total", u"Totale"},
    {4310, u"Leistungen (Tarmed)", u"Prestations (TarMed)", u"Prestazioni (Tarmed)"},
    {4311, u"Leistungen (Kantonal)", u"Prestations (cantonales)", u"Prestazioni (cantonale)"},
    {4312, u"Labor", u"Laboratoire", u"Laboratorio"},
    {4313, u"Medikamente", u"M\u00E9dicaments", u"Medicamenti"},
    {4314, u"MiGel / Material", u"LiMA / mat\u00E9riel", u"EMap"},
    {4315, u"Physiotherapie", u"Physioth\u00E9rapie", u"Fisioterapia"},
    {4316, u"\u00DCbrige Leistungen", u"Autres prestations", u"Altre prestazioni"},
    {4320, u"Zwischentotal (Tarmed)", u"Total interm\u00E9diaire (TarMed)",
     u"Totale intermedio (Tarmed)"},
    {4321, u"Zwischentotal (Kantonal)", u"Total interm\u00E9diaire (cantonal)",
     u"Totale intermedio (cantonale)"},
    {4322, u"Zwischentotal (Labor)", u"Total interm\u00E9diaire (laboratoire)",
     u"Totale intermedio (laboratorio)"},
    {4323, u"Zwischentotal (Medikamente)", u"Total interm\u00E9diaire (m\u00E9dicaments)",
     u"Totale intermedio (medicamenti)"},
    {4324, u"Zwischentotal (MiGel / Material)", u"Total interm\u00E9diaire (LiMA / mat\u00E9riel)",
     u"Totale intermedio (EMap / materiale)"},
    {4325, u"Zwischentotal (Physiotherapie)", u"Total interm\u00E9diaire (physioth\u00E9rapie)",
     u"Totale intermedio (fisioterapia)"},
    {4326, u"Zwischentotal (\u00DCbrige Leistungen)",
     u"Total interm\u00E9diaire (autres prestations)", u"Totale intermedio (altre prestazioni)"},
    {4327, u"Kopie R\u00FCckforderungsbeleg f\u00FCr Patienten",
     u"Copie du justificatif de remboursement pour le patient",
     u"Copia del giustificativo di rimborso per il paziente"},
    {4328, u"Kopie der Patientenrechnung", u"Copie de la facture pour le patient",
     u"Copia della fattura del paziente"},
    {4329, u"Rechnungs\u00FCbersicht f\u00FCr Patienten",
     u"Visualisation de la facture pour le patient",
     u"Visualizzazione della fattura per il paziente"},
    {4330, u"Kopie Rechnungsdetails f\u00FCr Patienten",
     u"Copie des d\u00E9tails de la facture pour le patient",
     u"Copia dei dettagli della fattura per il paziente"},
    {4331, u"Rechnungs\u00FCbersicht f\u00FCr Versicherung",
     u"Visualisation de la facture pour l'assurance",
     u"Visualizzazione della fattura per l'assicurazione"},
    {4332, u"Praxis", u"Cabinet m\u00E9dical", u"Studio medico"},
    {4333, u"Spital", u"H\u00F4pital", u"Ospedale"},
};

// SetUiLanguage is a free function, so the language it sets belongs to no test object and outlasts
// the test that set it. The fixture puts it to Swiss German on both sides of a test, which keeps
// the results independent of the order in which tests run or are filtered.
class Messages : public ::testing::Test {
 protected:
  // Runs before each test body. Loads that ask for enEnglish take their text from the UI language,
  // so a test needs a known one to start from, whatever ran earlier in the process.
  void SetUp() override { SetUiLanguage(kLangIdGermanSwiss); }
  // Runs after the body even when an assertion in it has failed. LanguageFallbacks ends with
  // Italian as the UI language; without this reset, tests of other fixtures in the same program
  // would inherit it.
  void TearDown() override { SetUiLanguage(kLangIdGermanSwiss); }
};

// A load that gives the table's own text: every insert put back as itself.
std::u16string Raw(LanguageType language, UINT id) {
  // Each insert is its own placeholder, so filling them gives back the text as stored: message 241
  // keeps '%1', '%2' and '%3' where they stand. This works because inserted text isn't searched
  // for placeholders again, which InsertsAreFilledOnceAndLiterally checks. The view comes from a
  // temporary that ends with this statement, so the characters are copied into a string of their
  // own before returning. Results are cut at 511 characters, so a table text longer than that
  // couldn't come back whole; the rows of kAll are well below it.
  return std::u16string(LoadLanguageString(language, id, "%1", "%2", "%3").View());
}

// Checks the direction from the list to the tables: what kAll names must be there, character for
// character. It goes by two routes, the full load with a LanguageType and the bare lookup with a
// LANGID. When both routes fail for an id, the stored text differs; when just the load fails, the
// cause lies in the choice of the language or in the filling of the inserts.
TEST_F(Messages, EveryTextOfTheThreeTables) {
  // The checks in the loop are EXPECT and not ASSERT, so one wrong text doesn't hide the rows
  // after it and a single run reports all differences.
  for (const Expected& e : kAll) {
    // A failed comparison prints the two texts and the expressions, which are the same for all
    // rows. The trace adds the message id, without which a failure could be placed only by
    // searching for its text.
    SCOPED_TRACE(e.id);
    // The route callers use: the language is mapped to a table, the text looked up and its inserts
    // filled. An id that is missing from a table fails here too, because the load then gives the
    // not-found sentence instead of the expected text.
    EXPECT_EQ(Raw(enGerman, e.id), e.german);
    // The UI language is Swiss German during this test, so a right answer here also shows that an
    // explicit French request isn't overridden by it.
    EXPECT_EQ(Raw(enFrench, e.id), e.french);
    // As with French, the request names its language outright. The three languages are checked
    // separately for each id because a text can be missing or altered in one table alone.
    EXPECT_EQ(Raw(enItalian, e.id), e.italian);
    // The lookup gives the stored text with its placeholders unfilled, so it can be compared with
    // the row directly and needs no help from Raw. A missing id would give an empty result and
    // fail against the row, since the list has no empty text.
    EXPECT_EQ(FindMessage(kLangIdGermanSwiss, e.id), e.german);
    // The lookup is asked with the Swiss variant of the language, the same kind of identifier that
    // LanguageToLangId gives for a language without a table choice of its own.
    EXPECT_EQ(FindMessage(kLangIdFrenchSwiss, e.id), e.french);
    // The last of six comparisons for a row. With it each table has been read by both routes, so a
    // mix-up of two tables would show even if it affected just one of the routes.
    EXPECT_EQ(FindMessage(kLangIdItalianSwiss, e.id), e.italian);
  }
}

// The opposite direction to EveryTextOfTheThreeTables: an id that kAll doesn't list must have no
// text in any table. Together the two tests hold the list and the tables to the same set of ids
// below 5000, so a message added to a table fails here until it has its row in kAll.
TEST_F(Messages, NoOtherMessages) {
  // The ids are gathered first so that the loop below can ask for each number whether it is
  // expected. Searching kAll itself for each of the 5000 numbers would give the same answer with
  // far more steps.
  std::set<UINT> ids;
  // A set keeps one copy of an id, so a row listed twice would make no difference to this test.
  for (const Expected& e : kAll) ids.insert(e.id);
  // Starts at 0, which must be unused too, and ends at 4999, past the highest listed id, 4333. Ids
  // from 5000 upwards aren't asked for, so the bound has to grow if messages are ever given higher
  // numbers.
  for (UINT id = 0; id < 5000; ++id) {
    // count gives 1 for a listed id and 0 otherwise. So 114 is skipped here, 115 goes on to the
    // three checks below, and 116 is skipped again.
    if (ids.count(id)) continue;
    // An empty result is how the lookup says that there is no such message. It is asked here
    // instead of LoadLanguageString because the load turns a missing id into a readable sentence,
    // which is not empty. The id is added to the failure output, since no trace is set in this
    // loop.
    EXPECT_TRUE(FindMessage(kLangIdGermanSwiss, id).empty()) << id;
    // The tables are asked one by one, so an unexpected text that was added to the French table
    // alone is still found.
    EXPECT_TRUE(FindMessage(kLangIdFrenchSwiss, id).empty()) << id;
    // With the Italian lookup the number has been tried in all three tables; the loop then goes on
    // even after a failure, so one run lists all unexpected ids.
    EXPECT_TRUE(FindMessage(kLangIdItalianSwiss, id).empty()) << id;
  }
}

// Holds a few texts of kAll a second time, those that a well-meant tidying would change. If
// someone alters a table and its row in kAll together, the first test still passes and this one
// fails. Texts are part of what callers see, so blanks, quotes and spellings are compared as they
// stand.
TEST_F(Messages, TrickyTexts) {
  // Doubled and trailing blanks, the odd spellings and the embedded quotes.
  EXPECT_EQ(Raw(enFrench, 103),
            u"Le format du num\u00E9ro de participant BVR  '%1' est incorrect.");
  // The text ends in a blank after the exclamation mark. Trimming on loading, or an editor that
  // strips blanks inside the table, would shorten it by one character and fail here.
  EXPECT_EQ(Raw(enFrench, 109),
            u"%1: Les caract\u00E9ristiques d'adresse ne sont pas compl\u00E8tes! ");
  // Looks just for the spot with two blanks in a row, between "Funktion" and "konnte"; the whole
  // sentence is compared in the first test. find gives npos when the fragment isn't there, so
  // collapsing the two blanks into one makes this fail.
  EXPECT_NE(Raw(enGerman, 301).find(u"Druck/Vorschau-Funktion  konnte"), std::u16string::npos);
  // The quoted type name begins with "ms" in German and with "md" in the French text below. The
  // two languages are stored separately and are not derived from one another, so each spelling has
  // to be checked by itself.
  EXPECT_EQ(Raw(enGerman, 114), u"Das XML-File '%1' ist nicht vom Type 'msInvoiceRequest400'!");
  // Here the blank stands inside the quotes, after the placeholder, and the closing quote touches
  // the next word. The placeholder ends after its digit, so the blank belongs to the text and
  // stays when a file name is filled in.
  EXPECT_EQ(Raw(enFrench, 114), u"Le fichier de XML '%1 'n'est pas du type 'mdInvoiceRequest400'!");
  // A plain word without placeholders: the load has nothing to fill and must hand it over letter
  // for letter.
  EXPECT_EQ(Raw(enGerman, 4072), u"Leistungserbinger");
  // The Italian text is far shorter than its German and French counterparts and has no closing
  // punctuation. Nothing is added to it or taken from another language.
  EXPECT_EQ(Raw(enItalian, 502), u"Impossibile creare l'istanza classi");
  // The placeholder is followed directly by a letter. Its number is the single digit 1, and the V
  // after it is ordinary text, so an insert "X" gives a sentence that begins "Der XValidator".
  EXPECT_EQ(Raw(enGerman, 105),
            u"Der %1Validator ist nicht installiert, die Leistung kann nicht gepr\u00FCft werden!");
  // Compares the first 42 characters, which end exactly at the closing quote of "well formed"; the
  // accented letter counts as one. It shows that the quotes inside the text survive. A text
  // shorter than 42 characters would not make substr throw, it would simply compare unequal.
  EXPECT_EQ(Raw(enItalian, 113).substr(0, 42),
            u"La data stringa di XML non \u00E8 \"well formed\"");
}

// Covers three properties of the filling: inserted text is not read again, placeholders are
// matched by their number and not by their position, and what isn't a known placeholder passes
// through. Raw, and with it the comparison of all the tables, depends on the first of them.
TEST_F(Messages, InsertsAreFilledOnceAndLiterally) {
  // The first insert looks like a placeholder itself. Replacing %1 and then %2 over the whole text
  // would turn it into "%s: Unbekannter ... '%s'"; one pass over the stored text leaves the "%2"
  // alone. The second insert would be misread if the result ever went through a printf-style call,
  // so it must arrive as the two characters it is.
  EXPECT_EQ(std::u16string(LoadLanguageString(enGerman, 110, "%2", "%s").View()),
            u"%2: Unbekannter Kommunikationsteilnehmer '%s'");
  // The French sentence names its inserts in the order 3, 1, 2, where the German one has 1, 2, 3.
  // With "a", "b" and "c" the result therefore reads c, a, b. Callers pass the values in one order
  // for all languages and leave the word order to the text.
  EXPECT_EQ(std::u16string(LoadLanguageString(enFrench, 241, "a", "b", "c").View()),
            u"Le montant 'c' pour la prestation 'a' doit \u00EAtre remplac\u00E9 par 'b'.");
  // Missing inserts are empty.
  EXPECT_EQ(std::u16string(LoadLanguageString(enItalian, 4070).View()), u"Paziente");
  // Calls the filling directly with a text that holds the cases in one line. "%%" gives a single
  // percent sign, "%1" gives x, "%4" is no insert number and stays as written, and the percent
  // sign at the very end has nothing after it and stays too. Reading past the end for a digit in
  // that last case is what an implementation has to avoid.
  EXPECT_EQ(FormatMessageInserts(u"100%% %1 %4 %", u"x", u"", u""), u"100% x %4 %");
}

// Pins down which table answers for a requested language. French and Italian requests use their
// own table whatever the UI language is. English follows the UI language. A value that is no known
// language gives German, again regardless of the UI language.
TEST_F(Messages, LanguageFallbacks) {
  struct Case {
    // Kept as an int so that numbers such as 99 and -1 can stand in the table beside the named
    // languages; the cast to LanguageType happens at the call. Such values can reach the loader
    // from callers that pass a plain number.
    int language;
    // The UI language to set before the load. In the rows for unknown values it is Italian or
    // French and not German, so a fall back to the UI language can be told from a fall back to
    // German where the texts differ.
    LANGID ui;
    // The expected text of message 4070. German and French share the word "Patient" and Italian
    // has "Paziente", so this message separates Italian from the other two but not those two from
    // each other.
    const char16_t* text;
  };
  // Read the rows in pairs. English with the Italian UI gives "Paziente" and with the German UI
  // "Patient", so it follows the UI. The value 0 and the value 99, both with the Italian UI, give
  // "Patient", so they don't. French with the Italian UI and Italian with the German UI each keep
  // their own word.
  const Case cases[] = {
      {enEnglish, kLangIdGermanSwiss, u"Patient"}, {enEnglish, kLangIdItalianSwiss, u"Paziente"},
      {enEnglish, kLangIdFrenchSwiss, u"Patient"}, {0, kLangIdItalianSwiss, u"Patient"},
      {99, kLangIdItalianSwiss, u"Patient"},       {-1, kLangIdFrenchSwiss, u"Patient"},
      {enFrench, kLangIdItalianSwiss, u"Patient"}, {enItalian, kLangIdGermanSwiss, u"Paziente"},
  };
  // The rows don't build on one another: each sets the UI language it needs, so rows can be added
  // or moved freely.
  for (const Case& c : cases) {
    // Has to come before the load, which goes by the UI language in force at the moment of the
    // call. The fixture's setting would otherwise apply to all rows, and the English row that
    // expects "Paziente" would fail.
    SetUiLanguage(c.ui);
    // No inserts are passed, as message 4070 has no placeholders. On failure the requested
    // language is printed as a number; the UI language isn't, so rows with the same language are
    // told apart by their expected text.
    EXPECT_EQ(
        std::u16string(LoadLanguageString(static_cast<LanguageType>(c.language), 4070).View()),
        c.text)
        << c.language;
  }
  // The last row of the loop leaves German as the UI language. The checks below need one that
  // differs from the German fallback, so that following the UI and falling back give different
  // answers.
  SetUiLanguage(kLangIdItalianSwiss);
  // Message 4079 reads differently in all three tables: "Absender", "Expéditeur" and "Mittente".
  // The answer therefore proves that the Italian table was used, which "Patient" in the rows above
  // can't do for German or French.
  EXPECT_EQ(std::u16string(LoadLanguageString(enEnglish, 4079).View()), u"Mittente");
  // The mapping gives the English identifier even though the UI language is Italian at this point.
  // So LanguageToLangId doesn't apply the UI language itself; that step belongs to the loading of
  // a text, and a caller that uses the mapping alone must not expect it.
  EXPECT_EQ(LanguageToLangId(enEnglish), kLangIdEnglishUs);
  // For a number that is no known language the mapping itself decides on Swiss German. The UI
  // language is still Italian here, so this shows directly that such values don't follow it.
  EXPECT_EQ(LanguageToLangId(static_cast<LanguageType>(7)), kLangIdGermanSwiss);
}

// A load with an unknown id doesn't fail and doesn't give an empty text: it gives a fixed sentence
// that names the id, so a missing message shows up where the text would have been displayed.
// Callers that need to know whether a message exists have to ask FindMessage, which gives an empty
// result.
TEST_F(Messages, UnknownIdGivesNotFoundText) {
  struct Case {
    // Chosen to miss the tables in different ways: 115 and 4071 fall into gaps between used ids,
    // and 9999 lies beyond the last one, 4333. A lookup that took the nearest entry, or ran off
    // the end of a table, would be caught by one of them.
    UINT id;
    // The sentence is written out in full for each id, with its two line breaks and the number in
    // decimal digits between quotes. Building the expected text from the id would repeat the work
    // of the code under test.
    const char16_t* text;
  };
  // If one of these ids is ever given a message, its row here has to move to another free number,
  // and NoOtherMessages will ask for a new row in kAll as well.
  const Case cases[] = {
      {115, u"Error description not found in the string table!\n\n(resourceID = '115')"},
      {4071, u"Error description not found in the string table!\n\n(resourceID = '4071')"},
      {9999, u"Error description not found in the string table!\n\n(resourceID = '9999')"},
  };
  // French is requested and the answer is still English: the sentence isn't taken from the
  // language tables, so it doesn't depend on the language. The number inside the text tells which
  // row failed, so no trace is needed.
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(LoadLanguageString(enFrench, c.id).View()), c.text);
}

// The limit applies to the finished text, after the inserts have been filled in, and not to the
// stored one. Long file names or values given by a caller are thus shortened without an error, and
// the end of the sentence can be lost with them.
TEST_F(Messages, LongResultsAreCutAt511Characters) {
  // The insert alone is longer than the limit of 511, so the result must be cut whatever message
  // it is put into.
  const std::string insert(600, 'x');
  // The stored text of message 503 has 48 characters, two of them the placeholder. With the insert
  // it comes to 48 - 2 + 600 = 646 characters, which is 135 more than the limit allows.
  const CBstrEx text = LoadLanguageString(enGerman, 503, insert);
  // Checks the exact length, so both a missing cut (646) and one that is off by one (510 or 512)
  // fail. Which characters remain isn't compared here.
  EXPECT_EQ(text.Length(), 511);
}

}  // namespace
