/*
 * Holds every translation of the uninstaller's five messages as one static table of rows, each a
 * LANGID and its five texts, and resolves a message for a requested LANGID through LoadText.
 * LoadText walks the table up to three times in turn: for the exact LANGID, then for the first row
 * with the same low ten bits, then for the 0x0409 row. The array is declared with exactly
 * kLanguageCount rows and 30 are written out. Adding a row therefore needs that constant raised.
 * Removing one leaves a zero-filled row, with Language 0 and null texts, that an exact search for
 * 0 would return.
 */
#include "ZYRUninst/uninst_texts.h"

namespace zyruninst {

// Within a row, Text holds the messages in id order, so message id n sits at index n - 1. Adjacent
// wide literals are joined into one string by the compiler, so a text's line breaks come only from
// its explicit \n. The spaces at the ends of the split pieces belong to the text: dropping one
// glues two words together. Rows run by ascending LANGID. LoadText's second search returns the
// first row whose low ten bits match, so among rows sharing those bits the one listed first wins.
const LanguageTexts kTexts[kLanguageCount] = {
    {0x0014,
     {L"Du har valgt å fjerne programmet fra systemet.", L"Fjern programmet",
      L"Du må starte systemet på nytt for at konfigurasjonsendringene i ZYR Ware skal tre i kraft.\n Klikk "
      L"Ja for å "
      L"starte på nytt nå eller Nei hvis du vil starte på nytt senere.",
      L"Fullfør",
      L"Du må ha administratorrettigheter for å fjerne ZYR Ware fra denne datamaskinen.\nIngenting ble "
      L"fjernet. Kjør avinstalleringsprogrammet på nytt som administrator."}},
    {0x0401,
     {L"لقد اخترت إزالة البرنامج من النظام.", L"إزالة البرنامج",
      L"يجب إعادة تشغيل النظام لكي تصبح تغييرات التكوين التي أجراها ZYR Ware سارية.\n انقر نعم لإعادة "
      L"التشغيل الآن "
      L"أو لا إذا كنت تنوي إعادة التشغيل لاحقًا.",
      L"إنهاء",
      L"يجب أن تكون لديك حقوق المسؤول لإزالة ZYR Ware من هذا الكمبيوتر.\nلم تتم إزالة أي شيء. شغّل برنامج "
      L"إلغاء التثبيت مرة أخرى كمسؤول."}},
    {0x0404,
     {L"您已選擇從系統中移除此程式。", L"移除程式",
      L"必須重新啟動系統，ZYR Ware 所做的設定變更才會生效。\n "
      L"按一下「是」立即重新啟動，或按一下「否」稍後再重新啟動。",
      L"完成",
      L"您必須具有系統管理員權限，才能從這部電腦移除 ZYR "
      L"Ware。\n未移除任何項目。請以系統管理員身分重新執行解除安裝程式。"}},
    {0x0405,
     {L"Zvolili jste odebrání programu ze systému.", L"Odebrat program",
      L"Aby se projevily změny konfigurace provedené programem ZYR Ware, musíte restartovat systém.\n "
      L"Klepněte na Ano "
      L"pro restart nyní nebo na Ne, pokud chcete restartovat později.",
      L"Dokončit",
      L"K odebrání programu ZYR Ware z tohoto počítače potřebujete oprávnění správce.\nNic nebylo odebráno. "
      L"Spusťte odinstalační program znovu jako správce."}},
    {0x0406,
     {L"Du har valgt at fjerne programmet fra systemet.", L"Fjern programmet",
      L"Du skal genstarte systemet, før konfigurationsændringerne i ZYR Ware træder i kraft.\n Klik på Ja "
      L"for at "
      L"genstarte nu eller Nej, hvis du vil genstarte senere.",
      L"Udfør",
      L"Du skal have administratorrettigheder for at fjerne ZYR Ware fra denne computer.\nIntet blev "
      L"fjernet. Kør afinstallationsprogrammet igen som administrator."}},
    {0x0407,
     {L"Sie haben sich entschieden, das Programm von Ihrem System zu entfernen.", L"Programm entfernen",
      L"Sie müssen das System neu starten, damit die Konfigurationsänderungen von ZYR Ware wirksam werden.\n "
      L"Klicken "
      L"Sie auf Ja, um jetzt neu zu starten, oder auf Nein, wenn Sie später neu starten möchten.",
      L"Fertig stellen",
      L"Zum Entfernen von ZYR Ware von diesem Computer benötigen Sie Administratorrechte.\nEs wurde nichts "
      L"entfernt. Führen Sie das Deinstallationsprogramm erneut als Administrator aus."}},
    {0x0408,
     {L"Επιλέξατε την κατάργηση του προγράμματος από το σύστημά σας.", L"Κατάργηση του προγράμματος",
      L"Πρέπει να επανεκκινήσετε το σύστημα για να ισχύσουν οι αλλαγές ρυθμίσεων του ZYR Ware.\n Κάντε κλικ "
      L"στο Ναι "
      L"για επανεκκίνηση τώρα ή στο Όχι αν σκοπεύετε να κάνετε επανεκκίνηση αργότερα.",
      L"Τέλος",
      L"Χρειάζεστε δικαιώματα διαχειριστή για να καταργήσετε το ZYR Ware από αυτόν τον υπολογιστή.\nΔεν "
      L"καταργήθηκε τίποτα. Εκτελέστε ξανά το πρόγραμμα κατάργησης εγκατάστασης ως διαχειριστής."}},
    {0x0409,
     {L"You have chosen to remove the program from your system.", L"Remove the Program",
      L"You must restart your system for the configuration changes made to ZYR Ware to take effect.\n Click "
      L"Yes to "
      L"restart now or No if you plan to restart later.",
      L"Finish",
      L"You need administrator rights to remove ZYR Ware from this computer.\nNothing was removed. Run the "
      L"uninstaller again as an administrator."}},
    {0x040B,
     {L"Olet valinnut ohjelman poistamisen järjestelmästä.", L"Poista ohjelma",
      L"Järjestelmä on käynnistettävä uudelleen, jotta ZYR Ware -asetusten muutokset tulevat voimaan.\n "
      L"Valitse Kyllä, "
      L"jos haluat käynnistää uudelleen nyt, tai Ei, jos käynnistät uudelleen myöhemmin.",
      L"Valmis",
      L"Tarvitset järjestelmänvalvojan oikeudet, jotta voit poistaa ZYR Ware -ohjelman tästä "
      L"tietokoneesta.\nMitään ei poistettu. Suorita asennuksen poisto-ohjelma uudelleen "
      L"järjestelmänvalvojana."}},
    {0x040C,
     {L"Vous avez choisi de supprimer le programme de votre système.", L"Supprimer le programme",
      L"Vous devez redémarrer le système pour que les modifications de configuration apportées à ZYR Ware "
      L"prennent "
      L"effet.\n Cliquez sur Oui pour redémarrer maintenant ou sur Non si vous prévoyez de redémarrer plus "
      L"tard.",
      L"Terminer",
      L"Vous devez disposer des droits d'administrateur pour supprimer ZYR Ware de cet ordinateur.\nRien n'a "
      L"été supprimé. Exécutez de nouveau le programme de désinstallation en tant qu'administrateur."}},
    {0x040D,
     {L"בחרת להסיר את התוכנית מהמערכת.", L"הסרת התוכנית",
      L"עליך להפעיל מחדש את המערכת כדי ששינויי התצורה של ZYR Ware ייכנסו לתוקף.\n לחץ על כן כדי להפעיל מחדש "
      L"כעת או "
      L"על לא אם בכוונתך להפעיל מחדש מאוחר יותר.",
      L"סיום",
      L"נדרשות הרשאות מנהל כדי להסיר את ZYR Ware ממחשב זה.\nדבר לא הוסר. הפעל שוב את תוכנית ההסרה כמנהל."}},
    {0x040E,
     {L"Ön a program eltávolítását választotta a rendszerből.", L"A program eltávolítása",
      L"A ZYR Ware konfigurációs módosításainak érvénybe lépéséhez újra kell indítania a rendszert.\n "
      L"Kattintson az "
      L"Igen gombra az azonnali újraindításhoz, vagy a Nem gombra, ha később szeretné újraindítani.",
      L"Befejezés",
      L"A ZYR Ware eltávolításához rendszergazdai jogosultság szükséges ezen a számítógépen.\nSemmi sem lett "
      L"eltávolítva. Futtassa újra az eltávolítóprogramot rendszergazdaként."}},
    {0x0410,
     {L"Si è scelto di rimuovere il programma dal sistema.", L"Rimuovi il programma",
      L"Per rendere effettive le modifiche di configurazione apportate a ZYR Ware è necessario riavviare il "
      L"sistema.\n Fare clic su Sì per riavviare ora o su No per riavviare in seguito.",
      L"Fine",
      L"Per rimuovere ZYR Ware da questo computer sono necessari i diritti di amministratore.\nNon è stato "
      L"rimosso nulla. Eseguire di nuovo il programma di disinstallazione come amministratore."}},
    {0x0411,
     {L"プログラムをシステムから削除することを選択しました。", L"プログラムの削除",
      L"ZYR Ware の構成の変更を有効にするには、システムを再起動する必要があります。\n "
      L"今すぐ再起動する場合は [はい]、後で再起動する場合は [いいえ] をクリックしてください。",
      L"完了",
      L"このコンピューターから ZYR Ware "
      L"を削除するには管理者権限が必要です。\n何も削除されていません。管理者としてアンインストール "
      L"プログラムをもう一度実行してください。"}},
    {0x0412,
     {L"시스템에서 프로그램을 제거하도록 선택했습니다.", L"프로그램 제거",
      L"ZYR Ware의 구성 변경 내용을 적용하려면 시스템을 다시 시작해야 합니다.\n 지금 다시 시작하려면 [예]를, "
      L"나중에 "
      L"다시 시작하려면 [아니요]를 클릭하십시오.",
      L"마침",
      L"이 컴퓨터에서 ZYR Ware를 제거하려면 관리자 권한이 필요합니다.\n아무것도 제거되지 않았습니다. 관리자 "
      L"권한으로 제거 프로그램을 다시 실행하십시오."}},
    {0x0413,
     {L"U hebt ervoor gekozen het programma van uw systeem te verwijderen.", L"Het programma verwijderen",
      L"U moet het systeem opnieuw opstarten om de configuratiewijzigingen van ZYR Ware van kracht te laten "
      L"worden.\n Klik op Ja om nu opnieuw op te starten of op Nee als u later opnieuw wilt opstarten.",
      L"Voltooien",
      L"U hebt beheerdersrechten nodig om ZYR Ware van deze computer te verwijderen.\nEr is niets "
      L"verwijderd. Voer het verwijderprogramma opnieuw uit als beheerder."}},
    {0x0415,
     {L"Wybrano usunięcie programu z systemu.", L"Usuń program",
      L"Aby zmiany konfiguracji wprowadzone w ZYR Ware zostały zastosowane, należy ponownie uruchomić "
      L"system.\n "
      L"Kliknij Tak, aby uruchomić ponownie teraz, lub Nie, jeśli planujesz zrobić to później.",
      L"Zakończ",
      L"Aby usunąć program ZYR Ware z tego komputera, potrzebujesz uprawnień administratora.\nNiczego nie "
      L"usunięto. Uruchom ponownie program dezinstalacyjny jako administrator."}},
    {0x0416,
     {L"Você optou por remover o programa do sistema.", L"Remover o programa",
      L"É necessário reiniciar o sistema para que as alterações de configuração feitas no ZYR Ware entrem em "
      L"vigor.\n Clique em Sim para reiniciar agora ou em Não se planeja reiniciar mais tarde.",
      L"Concluir",
      L"Você precisa de direitos de administrador para remover o ZYR Ware deste computador.\nNada foi "
      L"removido. Execute o desinstalador novamente como administrador."}},
    {0x0418,
     {L"Ați ales să eliminați programul din sistem.", L"Eliminare program",
      L"Trebuie să reporniți sistemul pentru ca modificările de configurare aduse de ZYR Ware să aibă "
      L"efect.\n Faceți "
      L"clic pe Da pentru a reporni acum sau pe Nu dacă doriți să reporniți mai târziu.",
      L"Terminare",
      L"Aveți nevoie de drepturi de administrator pentru a elimina ZYR Ware de pe acest computer.\nNu a fost "
      L"eliminat nimic. Rulați din nou programul de dezinstalare ca administrator."}},
    {0x0419,
     {L"Вы решили удалить программу из системы.", L"Удаление программы",
      L"Чтобы изменения конфигурации ZYR Ware вступили в силу, необходимо перезагрузить систему.\n Нажмите "
      L"«Да», "
      L"чтобы перезагрузить сейчас, или «Нет», если вы планируете перезагрузить позже.",
      L"Готово",
      L"Для удаления ZYR Ware с этого компьютера требуются права администратора.\nНичего не было удалено. "
      L"Запустите программу удаления ещё раз от имени администратора."}},
    {0x041A,
     {L"Odabrali ste uklanjanje programa iz sustava.", L"Uklanjanje programa",
      L"Morate ponovno pokrenuti sustav da bi promjene konfiguracije programa ZYR Ware stupile na snagu.\n "
      L"Kliknite Da "
      L"za ponovno pokretanje sada ili Ne ako ga planirate ponovno pokrenuti kasnije.",
      L"Završi",
      L"Za uklanjanje programa ZYR Ware s ovog računala potrebna su administratorska prava.\nNišta nije "
      L"uklonjeno. Ponovno pokrenite program za deinstalaciju kao administrator."}},
    {0x041B,
     {L"Rozhodli ste sa odstrániť program zo systému.", L"Odstrániť program",
      L"Aby sa prejavili zmeny konfigurácie vykonané programom ZYR Ware, musíte reštartovať systém.\n "
      L"Kliknite na Áno "
      L"pre reštart teraz alebo na Nie, ak plánujete reštartovať neskôr.",
      L"Dokončiť",
      L"Na odstránenie programu ZYR Ware z tohto počítača potrebujete oprávnenia správcu.\nNič nebolo "
      L"odstránené. Spustite odinštalačný program znova ako správca."}},
    {0x041D,
     {L"Du har valt att ta bort programmet från systemet.", L"Ta bort programmet",
      L"Du måste starta om systemet för att konfigurationsändringarna i ZYR Ware ska börja gälla.\n Klicka "
      L"på Ja för "
      L"att starta om nu eller Nej om du tänker starta om senare.",
      L"Slutför",
      L"Du behöver administratörsbehörighet för att ta bort ZYR Ware från den här datorn.\nIngenting togs "
      L"bort. Kör avinstallationsprogrammet igen som administratör."}},
    {0x041E,
     {L"คุณได้เลือกที่จะลบโปรแกรมออกจากระบบ", L"ลบโปรแกรม",
      L"คุณต้องรีสตาร์ทระบบเพื่อให้การเปลี่ยนแปลงการกำหนดค่าของ ZYR Ware มีผล\n คลิก ใช่ "
      L"เพื่อรีสตาร์ทตอนนี้ หรือ ไม่ หากคุณต้องการรีสตาร์ทภายหลัง",
      L"เสร็จสิ้น",
      L"คุณต้องมีสิทธิ์ผู้ดูแลระบบเพื่อเอา ZYR Ware ออกจากคอมพิวเตอร์เครื่องนี้\nไม่มีสิ่งใดถูกเอาออก "
      L"โปรดเรียกใช้โปรแกรมถอนการติดตั้งอีกครั้งในฐานะผู้ดูแลระบบ"}},
    {0x041F,
     {L"Programı sisteminizden kaldırmayı seçtiniz.", L"Programı Kaldır",
      L"ZYR Ware yapılandırma değişikliklerinin etkili olması için sisteminizi yeniden başlatmanız "
      L"gerekir.\n Şimdi "
      L"yeniden başlatmak için Evet'i, daha sonra yeniden başlatmak istiyorsanız Hayır'ı tıklatın.",
      L"Son",
      L"ZYR Ware'i bu bilgisayardan kaldırmak için yönetici haklarına sahip olmanız gerekir.\nHiçbir şey "
      L"kaldırılmadı. Kaldırma programını yönetici olarak yeniden çalıştırın."}},
    {0x0424,
     {L"Izbrali ste odstranitev programa iz sistema.", L"Odstrani program",
      L"Za uveljavitev sprememb konfiguracije programa ZYR Ware morate sistem znova zagnati.\n Kliknite Da "
      L"za vnovični "
      L"zagon zdaj ali Ne, če ga nameravate znova zagnati pozneje.",
      L"Dokončaj",
      L"Za odstranitev programa ZYR Ware s tega računalnika potrebujete skrbniške pravice.\nNič ni bilo "
      L"odstranjeno. Znova zaženite program za odstranitev kot skrbnik."}},
    {0x0804,
     {L"您已选择从系统中删除该程序。", L"删除程序",
      L"必须重新启动系统，对 ZYR Ware 所做的配置更改才能生效。\n "
      L"单击“是”立即重新启动，或单击“否”稍后重新启动。",
      L"完成",
      L"您需要管理员权限才能从此计算机中删除 ZYR Ware。\n未删除任何内容。请以管理员身份重新运行卸载程序。"}},
    {0x0816,
     {L"Optou por remover o programa do sistema.", L"Remover o programa",
      L"Tem de reiniciar o sistema para que as alterações de configuração efetuadas ao ZYR Ware entrem em "
      L"vigor.\n "
      L"Clique em Sim para reiniciar agora ou em Não se pretende reiniciar mais tarde.",
      L"Concluir",
      L"Necessita de direitos de administrador para remover o ZYR Ware deste computador.\nNada foi removido. "
      L"Execute novamente o programa de desinstalação como administrador."}},
    {0x0C04,
     {L"您已選擇從系統中移除此程式。", L"移除程式",
      L"必須重新啟動系統，ZYR Ware 的設定變更才會生效。\n 按「是」立即重新啟動，或按「否」稍後再重新啟動。",
      L"完成",
      L"您必須具有系統管理員權限，才能從此電腦移除 ZYR "
      L"Ware。\n沒有移除任何項目。請以系統管理員身分再次執行解除安裝程式。"}},
    {0x0C0A,
     {L"Ha elegido quitar el programa del sistema.", L"Quitar el programa",
      L"Debe reiniciar el sistema para que los cambios de configuración realizados en ZYR Ware surtan "
      L"efecto.\n Haga "
      L"clic en Sí para reiniciar ahora o en No si piensa reiniciar más tarde.",
      L"Finalizar",
      L"Necesita derechos de administrador para quitar ZYR Ware de este equipo.\nNo se ha quitado nada. "
      L"Vuelva a ejecutar el programa de desinstalación como administrador."}},
};

// Returns a pointer into the static table, so callers never free it and it stays valid for the
// whole run. Each call is a linear scan of at most three passes over the 30 rows, with no
// allocation and no shared mutable state, so it can run from any thread without locking.
const wchar_t* LoadText(std::uint16_t language, int id) {
    // Rejecting the id first keeps Text[id - 1] inside the five entries: id 0 would read index -1
    // and id 6 index 5, both outside the row. The check comes before any search, so a bad id
    // yields null even for a LANGID that is in the table.
    if (id < 1 || id > kMessageCount) {
        return nullptr;
    }
    // First pass, an exact LANGID match: a request for 0x0816 returns the 0x0816 row rather than
    // the 0x0416 one that shares its low ten bits. Row order does not affect this pass, since no
    // two rows share a LANGID.
    for (const LanguageTexts& t : kTexts) {
        if (t.Language == language) {
            return t.Text[id - 1];
        }
    }
    // Second pass, reached only when no row has the exact LANGID: both sides are masked with 0x3FF
    // and the first matching row in table order wins. For a request of 0x1004 no row is exact, and
    // 0x0404, 0x0804 and 0x0C04 all have low bits 0x004; 0x0404 is listed first, so its texts come
    // back. A request of 0x0414 likewise lands on the 0x0014 row, whose low ten bits are also
    // 0x014.
    for (const LanguageTexts& t : kTexts) {
        if ((t.Language & 0x3FF) == (language & 0x3FF)) {
            return t.Text[id - 1];
        }
    }
    // Last pass, the 0x0409 row, for a LANGID whose low ten bits match no row. A request of 0x0C09
    // never gets here, because its low bits 0x009 already match 0x0409 in the second pass. A
    // LANGID of 0x0000 does reach it, because no row has low bits 0x000.
    for (const LanguageTexts& t : kTexts) {
        if (t.Language == 0x0409) {
            return t.Text[id - 1];
        }
    }
    // With the table as written the 0x0409 row exists, so a valid id never gets here; this null is
    // reached only if that row is removed.
    return nullptr;
}

} // namespace zyruninst
