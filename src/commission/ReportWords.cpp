/*
 * Looks up the report's texts by enum value and language. Each lookup takes a row of four
 * translations from a constant table and lets pick() choose the column. The enum value is the row
 * index, so enum and table must change together.
 */
#include "ReportWords.h"

namespace zalvo::commission {
namespace {

// The rows are filled by position, so each must give Hungarian, English, Slovak and Romanian in
// this order. A swapped pair would compile and show the wrong language.
struct Words {
    const char* hu;
    const char* en;
    const char* sk;
    const char* ro;
};

// The texts are decoded as UTF-8, so this source must stay in that encoding for the accented
// letters. A language value outside the four cases falls back to English.
QString pick(const Words& w, UiLanguage language) {
    switch (language) {
    case UiLanguage::Hungarian:
        return QString::fromUtf8(w.hu);
    case UiLanguage::English:
        return QString::fromUtf8(w.en);
    case UiLanguage::Slovak:
        return QString::fromUtf8(w.sk);
    case UiLanguage::Romanian:
        return QString::fromUtf8(w.ro);
    }
    return QString::fromUtf8(w.en);
}

// Row n belongs to the enumerator with value n: Word::Date is 3 and gets the fourth row. A new
// word needs its row at the same place as its enumerator. Where a text holds %1, as in TimeBelow
// and Recommended, keep it in all four translations, because the caller fills it with arg().
const Words& wordsOf(Word w) {
    static const Words table[] = {
        {"Üzembe helyezési jegyzőkönyv", "Commissioning report", "Protokol o uvedení do prevádzky",
         "Proces-verbal de punere în funcțiune"},
        {"Telephely", "Site", "Objekt", "Amplasament"},
        {"Ügyfél", "Customer", "Zákazník", "Client"},
        {"Dátum", "Date", "Dátum", "Data"},
        {"Telepítő", "Installer", "Inštalatér", "Instalator"},
        {"Modul", "Module", "Modul", "Modul"},
        {"Beállítások", "Configuration", "Konfigurácia", "Configurație"},
        {"beírva és összehasonlítással ellenőrizve", "written and verified by a compare",
         "zapísaná a overená porovnaním", "scrisă și verificată prin comparare"},
        {"a modulból kiolvasva, változatlanul", "read from the module as it is",
         "načítaná z modulu bez zmeny", "citită din modul așa cum este"},
        {"SHA-256", "SHA-256", "SHA-256", "SHA-256"},
        {"A sablontól eltérő paraméterek", "Parameters that differ from the template",
         "Parametre odlišné od šablóny", "Parametri care diferă de șablon"},
        {"Nincs eltérés.", "No differences.", "Žiadne rozdiely.", "Nicio diferență."},
        {"Paraméter", "Parameter", "Parameter", "Parametru"},
        {"Elem", "Element", "Prvok", "Element"},
        {"Sablon", "Template", "Šablóna", "Șablon"},
        {"Beírt érték", "Written", "Zapísané", "Scris"},
        {"Térerő felmérés", "Signal survey", "Meranie signálu", "Măsurarea semnalului"},
        {"Antenna helyzet", "Antenna position", "Poloha antény", "Poziția antenei"},
        {"Státuszok", "Statuses", "Stavy", "Stări"},
        {"Legkisebb", "Minimum", "Minimum", "Minim"},
        {"Átlag", "Mean", "Priemer", "Medie"},
        {"Legnagyobb", "Maximum", "Maximum", "Maxim"},
        {"Idő %1 alatt", "Time below %1", "Čas pod %1", "Timp sub %1"},
        {"Kimaradt", "Missed", "Vynechané", "Lipsă"},
        {"Javasolt antenna helyzet: %1", "Recommended antenna position: %1",
         "Odporúčaná poloha antény: %1", "Poziția recomandată a antenei: %1"},
        {"Nem érkezett státusz.", "No status arrived.", "Neprišiel žiadny stav.",
         "Nu a sosit nicio stare."},
        {"Tesztjelentés", "Test report", "Testovacie hlásenie", "Raport de test"},
        {"Csatorna", "Channel", "Kanál", "Canal"},
        {"Eredmény", "Outcome", "Výsledok", "Rezultat"},
        {"Időpont", "Time", "Čas", "Ora"},
        {"A tesztjelentés eseménye nem jelent meg a modul eseménynaplójában.",
         "The test report event did not appear in the module's event log.",
         "Udalosť testovacieho hlásenia sa v zázname udalostí modulu neobjavila.",
         "Evenimentul raportului de test nu a apărut în jurnalul modulului."},
        {"A tesztjelentés minden célhoz eljutott.", "The test report reached every target.",
         "Testovacie hlásenie sa dostalo ku všetkým cieľom.",
         "Raportul de test a ajuns la toate destinațiile."},
        {"A tesztjelentés NEM jutott el minden célhoz.",
         "The test report did NOT reach every target.",
         "Testovacie hlásenie sa NEDOSTALO ku všetkým cieľom.",
         "Raportul de test NU a ajuns la toate destinațiile."},
        {"Figyelem: a modul még a gyári jelszavát használja! Változtassa meg az átadás előtt.",
         "Warning: the module still has its factory password! Change it before the handover.",
         "Upozornenie: modul má stále výrobné heslo! Zmeňte ho pred odovzdaním.",
         "Atenție: modulul are încă parola din fabrică! Schimbați-o înainte de predare."},
        {"Ügyfél aláírása", "Customer's signature", "Podpis zákazníka", "Semnătura clientului"},
        {"Telepítő aláírása", "Installer's signature", "Podpis inštalatéra",
         "Semnătura instalatorului"},
    };
    // Compares the number of rows with the last enumerator: SignatureInstaller is 35, so 36 rows
    // are needed. A missing or surplus row stops the build, but two rows in the wrong order pass,
    // so check the order by eye.
    static_assert(std::size(table) == static_cast<std::size_t>(Word::SignatureInstaller) + 1);
    return table[static_cast<std::size_t>(w)];
}

} // namespace

// Returns the text with any %1 still in it; filling it is left to the caller.
QString word(Word w, UiLanguage language) {
    return pick(wordsOf(w), language);
}

// The outcome's value is the row index, so the rows must follow the order of ChannelOutcome: value
// 2 gives "delivered". When an outcome is added or moved there, change this table in the same
// step. There are eight rows, and the value must be below that.
QString outcomeText(ChannelOutcome outcome, UiLanguage language) {
    static const Words table[] = {
        {"nem kell jelenteni", "not to be reported", "nehlási sa", "nu se raportează"},
        {"folyamatban", "in progress", "prebieha", "în curs"},
        {"kézbesítve", "delivered", "doručené", "livrat"},
        {"elhagyva, a másik távfelügyelet értesült",
         "skipped, the other monitoring station was notified",
         "vynechané, druhý pult bol upovedomený", "omis, celălalt dispecerat a fost anunțat"},
        {"sikertelen", "failed", "neúspešné", "eșuat"},
        {"leállítva", "stopped", "zastavené", "oprit"},
        {"lejárt az idő", "time expired", "čas vypršal", "timp expirat"},
        {"nem igazolt", "not confirmed", "nepotvrdené", "neconfirmat"},
    };
    // Indexed without a range check, so only real enumerators may be passed, not a number cast
    // from a module's status byte.
    return pick(table[static_cast<std::size_t>(outcome)], language);
}

} // namespace zalvo::commission
