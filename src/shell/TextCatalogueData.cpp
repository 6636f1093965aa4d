/*
 * Holds the program's base texts as one constant table and finds a text in it by its identifier.
 * HungarianTexts::text() walks the table from the front, compares identifiers and turns the
 * matching UTF-8 text into a QString. The table consists of pointers to string literals, so it is
 * set up before any dynamic initialisation and can be read from the constructors of other static
 * objects. Nothing here changes after that, so calls share no mutable state and need no particular
 * order. The header's extern declaration gives the const table external linkage; without that
 * include it would be private to this unit.
 */
#include "TextCatalogue.h"

#include <cstring>

namespace zalvo {

// The built-in Hungarian texts, in the order of the catalogue window's labels.
const std::array<CatalogueEntry, kCatalogueSize> kTextCatalogue{{
    {"lbTXT_PW_CAPTION1", "Adja meg a modulhoz tartozó jelszót"},
    {"lbTXT_SerialDialog_Head", "Soros port beállítása"},
    {"lbTXT_SELECT_SERIAL_PORT", "Válassza ki a soros portot:"},
    {"lbTXT_ADD_PORT", "Port hozzáadása"},
    {"lbTXT_GIVE_NEW_PORT_NR", "Adja meg az új port számát:"},
    {"lbTXT_SHORT", "Rövidzár"},
    {"lbTXT_OPEN", "Szakadás"},
    {"lbTXT_INPUT_LABEL_ALARM", "RIASZTÁS"},
    {"lbTXT_INPUT_LABEL_DISARMED", "Nem éles"},
    {"lbTXT_INPUT_LABEL_IDLE", "Alaphelyzet"},
    {"lbTXT_OFF", "KIKAPCSOLVA"},
    {"lbTXT_ON", "BEKAPCSOLVA"},
    {"lbTXT_ARM_STATE_ARMED", "Élesítve"},
    {"lbTXT_ARM_STATE_DISARMED", "Kikapcsolva"},
    {"lbTXT_EVSTATE_STOPPED", "Stop"},
    {"lbTXT_EVSTATE_DELAYED", "Késleltetve"},
    {"lbTXT_EVSTATE_PROCESSING", "Folyamatban"},
    {"lbTXT_EVSTATE_FINSHED", "Befejezve"},
    {"lbTXT_ACK_MODE0", "0-  nincs nyugtázás"},
    {"lbTXT_ACK_MODE1", "1-  nyugtázás a hívás fogadásával"},
    {"lbTXT_ACK_MODE2", "2-  nyugtázás # gombbal"},
    {"lbTXT_CLIP_MODE0", "0-  nincs "},
    {"lbTXT_CLIP_MODE1", "1-  jelszó elhagyható"},
    {"lbTXT_CLIP_MODE2", "2-  relé 2 vezérlés      "},
    {"lbTXT_CLIP_MODE3", "3-  relé 2 vezérlés + beemelés"},
    {"lbTXT_PW_CAPTION2", "Régi jelszó:"},
    {"lbTXT_PW_CAPTION3", "Új jelszó:"},
    {"lbTXT_PW_CAPTION4", "Új jelszó mégegyszer:"},
    {"lbTXT_NEW_PW_Form_CAPTION", "Jelszó módosítás"},
    {"lbTXT_SERIAL_CONN_OK", " Soros kapcsolat rendben."},
    {"lbTXT_NO_SERIAL_CONN", " Nincs soros kapcsolat."},
    {"lbTXT_CONNECT_USB", "Csatlakoztassa a modult USB kábellel!"},
    {"lbTXT_ERROR_SERIAL_NOT_AVAIL", "Hiba: a soros port nem elérhető!"},
    {"lbTXT_EVENT_PROPS", "Esemény részletek: "},
    {"lbTXT_EVENT_DATE", "Időpont: "},
    {"lbTXT_EVENT_TARGET", "Jelentés a következőhöz: "},
    {"lbTXT_EVENT_TYPE_OK", "Az eseményről jelentés készült,a kézbesítés sikerült."},
    {"lbTXT_EVENT_TYPE_NO", "Az eseményt nem kell jelenteni."},
    {"lbTXT_EVENT_TYPE_ER", "Jelentés készült, de nem sikerült a kézbesítés!"},
    {"lbTXT_EVENT_TYPE_UN", "Jelentés készült, a kézbesítés folyamatban van."},
    {"lbTXT_EVENT_TYPE_RE", "Jelentés készült, de már a másik távfelügyeleti központra jelezve "
                            "lett, ezért a kézbesítés elhagyva"},
    {"lbTXT_EVENT_TYPE_ST",
     "A jelentés küldés leállítva hatástalanítás vagy telefonos # nyugta miatt."},
    {"lbTXT_EVENT_TYPE_TO", "Lejárt a riasztási idő, nem sikerült az értesítés"},
    {"lbSENDING_PWD", "Jelszó küldése..."},
    {"lbTXT_CONFIRM_FIRMWARE",
     "A firmware frissítése alatt a modul nem működik.\r\n"
     "Ne bontsa a kapcsolatot a modullal, amíg a frissítés be nem fejeződik.\r\n"
     "Elindítja a firmware frissítését?"},
    {"lbTXT_UPLOAD_FIRMWARE", "Firmware feltöltése..."},
    {"lbTXT_FIRMWARE_ERROR", "Hiba a firmware frissítése közben!"},
    {"lbTXT_USER_BREAK", "A műveletet a felhasználó megszakította!"},
    {"lbTXT_FIRMWARE_COMPLETE", "A firmware frissítése sikeresen befejeződött."},
    {"lbTXT_IDENTIFICATION", "Modul azonosítása..."},
    {"lbTXT_PREPARE_FIRMWARE", "Firmware frissítés előkészítése..."},
    {"lbTXT_CHECKING", "Ellenőrzés..."},
    {"lbTXT_INCORRECT_VERSION", "A firmware verziója nem megfelelő ehhez a modulhoz!"},
    {"lbTXT_CONTINUE", "Folytatja?"},
    {"lbTXT_SURE_SAVE_PWD", "Biztosan el szeretné menteni a jelszót?"},
    {"lbTXT_GIVE_PASSWORD_FIRST", "Csatlakozás előtt meg kell adnia egy jelszót"},
    {"lbTXT_INVALID_PWD", "Hibás a megadott jelszó !"},
    {"lbTXT_INVALID_SERIAL_NR", "A megadott sorozatszám hibás !"},
    {"lbTXT_NOT_RESPONDING_ONLY", "A szerver elérhető, de a modul nem válaszol!"},
    {"lbTXT_NO_CONNECTION", "Nincs kapcsolat!"},
    {"lbTXT_INCOMPATIBLE_MODULE", "A program verziója nem megfelelő ehhez a modulhoz"},
    {"lbTXT_INCOMPATIBLE_FILE", "A fájl verziója nem azonos a program verziójával"},
    {"lbTXT_READ_DATA_ANYHOW", "Mégis megpróbálja beolvasni az adatokat?"},
    {"lbTXT_FAILED_TO_READ_FILE", "Nem sikerült a fájl beolvasás!"},
    {"lbTXT_CANNOT_SAVE_DATA", "Nincsenek adatok a mentéshez!"},
    {"lbTXT_CANNOT_SEND_DATA", "Nincsenek adatok a letöltéshez!"},
    {"lbTXT_WRONG_PW", "Hibás jelszó!"},
    {"lbTXT_SECUR_PW_OK", "Biztonsági jelszó elfogadva."},
    {"lbTXT_PW_CHANGE_OK", "új jelszó érvényesítve."},
    {"lbTXT_CLEAN_SUCCES", "Eseménylista törlése kész!"},
    {"lbTXT_CENTRAL_STATION", "Távfelügyelet"},
    {"lbTXT_comment0", "A zóna érzékenység tized másodpercben értendő (0-254)."},
    {"lbTXT_comment1", "A belépési és kilépési késleltetés másodpercben értendő (0-254)."},
    {"lbTXT_comment2", "A 24 órás zóna kikapcsolt állapotban is riaszt."},
    {"lbTXT_comment3", "A Contact ID kódok hexadecimális számjegyekből állnak (0-9, A-F)."},
    {"lbTXT_comment4",
     "Az SMS szövegbe írt # karakter helyére a modul a teljes CID üzenetet helyettesíti be."},
    {"lbTXT_comment4b", "A 160 karakteres korlát a behelyettesített üzenettel együtt értendő."},
    {"lbTXT_comment5", "A relé bekapcsolási ideje másodpercben értendő; 255 = bistabil, csak "
                       "telefonról kapcsolható ki."},
    {"lbTXT_comment6", "A riasztási idő percben értendő (5-25)."},
    {"lbTXT_comment7", "A tesztjelentés gyakorisága órában értendő."},
    {"lbTXT_comment8", "Zónánként legfeljebb ennyi riasztást jelez a modul; 0 = nincs korlát."},
    {"lbTXT_comment9", "A módosított paraméterek csak a modulba írás után lépnek érvénybe."},
    {"lbTXT_UNABLE_TO_CONNECT", "Kapcsolódás sikertelen."},
    {"lbTXT_CONNECTING_TO_SERVER", "Kapcsolódás a szerverhez..."},
    {"lbTXT_TEST_ANSWER_OK", "Teszt válasz OK."},
    {"lbTXT_NO_UPDATE_REQUIRED",
     "Ön a program legfrissebb verzióját használja, nincs szükség frissítésre!"},
    {"lbTXT_UPDATE_OUT_OF_DATE",
     "A frissítési információ elavult; nem tudható, van-e újabb verzió."},
    {"lbTXT_UPDATE_CLOSE", "Bezárás"},
    {"lbTXT_UPDATE_FROM_FUTURE",
     "A frissítési információ a jövőre van keltezve; nem tudható, van-e újabb verzió."},
    {"lbTXT_UPDATE_CHECK_CLOCK",
     "Lehet, hogy a számítógép órája rosszul jár: ellenőrizze a dátumot és az időt."},
    {"lbTXT_UPDATE_NO_ANSWER",
     "Egyik frissítési szerver sem adott használható választ. Próbálja újra később."},
    {"lbTXT_UPDATE_BY_PACKAGE_MANAGER",
     "A programot a rendszer csomagkezelője telepítette: azzal frissítse."},
    {"lbTXT_UPDATE_DOES_NOT_START", "Az új program ezen a gépen nem indul el, a régi maradt."},
    {"lbTXT_VELORIN_INCOMPATIBLE", "Ez a program nem kompatibilis a csatlakoztatott modullal!"},
    {"lbTXT_STARTED_VELORIN_NAME", "Program :"},
    {"lbTXT_CONNECTED_MODULE_NAME", "Modul :"},
    {"lbTXT_BAD_PORT_NUMBER", "A megadott portszám nem értelmezhető,\r\n"
                              "alapértelmezett port érvényben : 3333!"},
    {"lbTXT_PASSWORD", "Jelszó"},
    {"lbTXT_GIVEN_PWD_NOT_CORRECT", "A megadott régi jelszó nem helyes!"},
    // The description of the parameter files in the open and save dialogs.
    {"lbTXT_PARAMETER_FILE_TYPE", "GPRS Zalvo3 adatok"},
    // The information window's line with the meaning of the event's Contact ID code.
    {"lbTXT_EVENT_MEANING", "Contact ID jelentése: "},
    // The GSM level history window: caption, axes, and the plot before the first status.
    {"lbTXT_GSM_HISTORY_CAPTION", "GSM térerő előzmények"},
    {"lbTXT_GSM_HISTORY_TIME", "Idő"},
    {"lbTXT_GSM_HISTORY_LEVEL", "GSM térerő (0-31)"},
    {"lbTXT_GSM_HISTORY_EMPTY", "Még nem érkezett állapotjelentés."},
    // The spans the plot can show, and the mark of a level the modem could not measure.
    {"lbTXT_GSM_HISTORY_RANGE_ALL", "Teljes előzmény"},
    {"lbTXT_GSM_HISTORY_RANGE_HOUR", "Utolsó óra"},
    {"lbTXT_GSM_HISTORY_RANGE_10MIN", "Utolsó 10 perc"},
    {"lbTXT_GSM_HISTORY_NOT_KNOWN", "× térerő nem mérhető (99)"},
    // The window listing the parameters the editor and the module hold differently.
    {"lbTXT_DIFF_CAPTION", "Eltérő paraméterek"},
    {"lbTXT_DIFF_PARAMETER", "Paraméter"},
    {"lbTXT_DIFF_ELEMENT", "Elem"},
    {"lbTXT_DIFF_EDITOR_VALUE", "Szerkesztő / fájl értéke"},
    {"lbTXT_DIFF_MODULE_VALUE", "Modul értéke"},
    // A check box of the editor as a value of the list.
    {"lbTXT_DIFF_CHECKED", "bejelölve"},
    {"lbTXT_DIFF_UNCHECKED", "nincs bejelölve"},
    // The line under the list: the count, or why a later compare left no list.
    {"lbTXT_DIFF_COUNT", "Eltérő paraméterek száma: %1"},
    {"lbTXT_DIFF_NONE",
     "A legutóbbi összehasonlítás nem talált eltérést: a szerkesztő és a modul egyezik."},
    {"lbTXT_DIFF_NOT_COMPARED",
     "A legutóbbi összehasonlítás nem fejeződött be, a korábbi lista már nem érvényes."},
    {"lbTXT_DIFF_REST_STOPPED", "A modul többi részének olvasása leállítva, az eltérések listája "
                                "nem teljes, ezért nem jelenik meg."},
    {"lbTXT_DIFF_REST_FAILED", "A modul többi részét nem sikerült beolvasni, az eltérések listája "
                               "nem teljes, ezért nem jelenik meg."},
    {"lbTXT_USB_ACCESS_DENIED",
     "A modul USB adaptere (KEBO USB DEVICE) csatlakoztatva van, de a(z) %1 eszközt ez a "
     "felhasználó nem nyithatja meg (hozzáférés megtagadva).\r\n\r\n"
     "Lépjen be a dialout csoportba (sudo usermod -aG dialout $USER, majd jelentkezzen be "
     "újra), vagy telepítse a 70-zalvo3.rules udev szabályt (a forrás resources/udev "
     "mappájából):\r\n"
     "sudo cp 70-zalvo3.rules /etc/udev/rules.d/ && sudo udevadm control --reload && "
     "sudo udevadm trigger\r\n"
     "majd csatlakoztassa újra a modult; vagy telepítse a gprs-zalvo3 csomagot."},
    // The status line, the password windows, the close question, the relay link's lines and
    // the export dialog.
    {"lbTXT_ACTION_READ", "Kiolvasás a modulból"},
    {"lbTXT_ACTION_WRITE", "Beírás a modulba"},
    {"lbTXT_ACTION_COMPARE", "Összehasonlítás a modullal"},
    {"lbTXT_STATUS_DONE", "%1: kész (%2 mp)."},
    {"lbTXT_STATUS_WRITE_DONE", "%1: kész (%2 mp). Ellenőrizze összehasonlítással."},
    {"lbTXT_STATUS_COMPARE_SAME", "%1: kész (%2 mp), nincs eltérés."},
    {"lbTXT_STATUS_COMPARE_DIFFERENT", "%1: eltérő paraméterek: %2 – a listájuk nyitva van."},
    {"lbTXT_STATUS_COMPARE_DIFFERENT_NO_LIST",
     "%1: a modul paraméterei eltérnek; a listához nem sikerült kiolvasni őket – %2"},
    {"lbTXT_STATUS_STOPPED", "%1: a felhasználó leállította."},
    {"lbTXT_STATUS_FAILED", "%1: sikertelen – %2"},
    {"lbTXT_REASON_NO_ANSWER", "a modul nem válaszol."},
    {"lbTXT_REASON_MODULE_REMOVED", "a modult leválasztották."},
    {"lbTXT_REASON_SESSION_LOST", "megszakadt a kapcsolat a szerverrel."},
    {"lbTXT_REASON_NO_LINK", "nincs csatlakoztatott modul."},
    {"lbTXT_REASON_MISMATCH", "a modul adatszerkezete nem egyezik a programéval."},
    {"lbTXT_REASON_NO_DATA", "a szerkesztő adatai nem érvényesek."},
    {"lbTXT_STATUS_TEST_REPORT_SENT", "Tesztjelentés kérése elküldve a modulnak."},
    {"lbTXT_STATUS_RELAY_ON", "RELÉ %1: bekapcsolás elküldve a modulnak."},
    {"lbTXT_STATUS_RELAY_OFF", "RELÉ %1: kikapcsolás elküldve a modulnak."},
    {"lbTXT_STATUS_ALARM_STOP_SENT", "Riasztás leállítása elküldve a modulnak."},
    {"lbTXT_STATUS_NO_MODULE",
     "Nem található modul. Csatlakoztassa a modult, vagy válassza az IP módot."},
    {"lbTXT_STATUS_NO_SERVER", "Nincs kapcsolat a szerverrel."},
    {"lbTXT_STATUS_MODULE_CONNECTED", "Modul csatlakoztatva: %1"},
    {"lbTXT_STATUS_FILE_SAVED", "Paraméterek mentve: %1"},
    {"lbTXT_STATUS_FILE_OPENED", "Paraméterek betöltve: %1"},
    {"lbTXT_STATUS_FILE_ERROR", "Fájlhiba: %1"},
    {"lbTXT_PW_REFUSED", "A modul nem fogadta el a jelszót."},
    {"lbTXT_NEW_PW_OLD_EMPTY", "Adja meg a régi jelszót."},
    {"lbTXT_NEW_PW_EMPTY", "Adja meg az új jelszót."},
    {"lbTXT_NEW_PW_DIFFER", "A két új jelszó nem egyezik."},
    {"lbTXT_NEW_PW_TOO_LONG", "Az új jelszó legfeljebb 8 számjegy lehet."},
    {"lbTXT_UNSAVED_CHANGES", "A szerkesztő paramétereinek módosításait sem a modulba nem írta, "
                              "sem fájlba nem mentette. Menti őket fájlba?"},
    {"lbTXT_GPRS_CONNECTED_TO", "Kapcsolódva: %1"},
    {"lbTXT_GPRS_CONNECTED", "GPRS kapcsolat létrejött..."},
    {"lbTXT_GPRS_DISCONNECTED", "A kapcsolat a GPRS szerverrel megszűnt."},
    {"lbTXT_GPRS_CONNECT_TIMEOUT", "GPRS kapcsolódási időtúllépés..."},
    {"lbTXT_EXPORT_EVENT_LIST", "Eseménylista exportálása"},
}};

// The object keeps no state of its own: the answer depends only on `id` and the constant table, so
// every HungarianTexts object gives the same text for the same identifier. For "lbTXT_ON" the loop
// passes eleven other entries, matches the twelfth and returns "BEKAPCSOLVA". The text comes back
// exactly as stored: in "%1: kész (%2 mp)." both place markers are still there, to be filled after
// the lookup, and a translation has to keep the same markers. Line breaks and spaces at the ends
// also stay, as in "Időpont: ", whose last space separates it from a value put after it.
QString HungarianTexts::text(const char* id) const {
    // This test has to come before the loop, because strcmp is undefined for a null pointer. A
    // null identifier gives a null QString, for which isEmpty() is true, so a caller that checks
    // for an empty text covers this case too.
    if (id == nullptr)
        return {};
    // The search stops at the first match, so if an identifier were entered twice, the later text
    // could never be returned, and nothing would report it. As long as the identifiers differ, the
    // position of an entry has no effect on the result, only on the number of comparisons: one for
    // "lbTXT_PW_CAPTION1", two for "lbTXT_SerialDialog_Head". The order still matters to code that
    // walks kTextCatalogue itself, since the header promises catalogue order, so entries should
    // not be sorted just to speed up this loop.
    for (const CatalogueEntry& entry : kTextCatalogue) {
        // strcmp compares the characters, not the pointers, so an identifier assembled at run time
        // matches as well as a literal. The match is exact and case-sensitive: "lbTXT_comment4"
        // does not match "lbTXT_comment4b", as one ends where the other still has a "b", and
        // "lbTXT_EVSTATE_FINSHED" must be asked for in just that spelling. The ".Caption" ending
        // of the language file keys is not part of the identifier. The text must be decoded as
        // UTF-8: "ő" is stored as two bytes and becomes one character, whereas fromLatin1 would
        // make two wrong ones of it. The compiler therefore has to store these literals as UTF-8.
        if (std::strcmp(entry.id, id) == 0)
            return QString::fromUtf8(entry.hungarian);
    }
    return {};
}

} // namespace zalvo
