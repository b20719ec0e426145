/*
 * Translates the interface's Turkish texts, which serve as their own keys, into English, and
 * supplies the desktop wording for the rows that have one. The kPairs array is the source for
 * both: table() and linuxForm() each build a hash index from it on their first call and keep that
 * index for the rest of the run. lookup() goes through table() and so answers with a row's main
 * English text; it does not apply the desktop form, which a caller has to ask for separately
 * through linuxForm() with the same key. One text, the lyrics-service note, is put together from
 * the service host at run time and exists only in table(), not in rows() or linuxForm().
 */
#include "app/English.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace app {

namespace {

using Row = English::Row;

// Turkish key -> English text, in the order the features appear in the
// interface. Keys are matched byte for byte: typographic quotes, ellipses,
// arrows and the leading blank of " (tahmini)" are part of them. A text that
// speaks of the Mac (its name, its apps, its settings and permissions) has
// its Linux desktop form beside it, in Turkish and English.
constexpr Row kPairs[] = {
    {"Şarj oluyor", "Charging"},
    {"Prize takıldı", "Plugged in"},
    {"Pil gücüne geçildi", "Switched to battery power"},
    {"Pil azaldı", "Battery low"},
    {"Tamamen şarj oldu", "Fully charged"},
    {"Şarj sınırına ulaşıldı", "Charge limit reached"},
    {"Şarj beklemede", "Charging on hold"},
    {"Pil gücü", "Battery power"},
    {"Şarj sınırına iniyor", "Discharging to charge limit"},
    {"Şarj sınırında", "At charge limit"},
    {"Kalan süre hesaplanıyor", "Calculating time remaining"},
    {"%@ kaldı", "%@ left"},
    {" (tahmini)", " (estimated)"},
    {"Dolma süresi hesaplanıyor", "Calculating time to full"},
    {"Dolmasına %@", "Full in %@"},
    {"Şarj sınırı %@", "Charge limit %@"},
    {"Prize takılı, şarj olmuyor", "Plugged in, not charging"},
    {"Bağlandı", "Connected"},
    {"Ayrıldı", "Disconnected"},
    {"Bağlantı kesildi", "Disconnected"},
    {"Sol", "Left"},
    {"Sağ", "Right"},
    {"Kutu", "Case"},
    {"Sıfır KB", "Zero KB"},
    {"1 bayt", "1 byte"},
    {"%@ bayt", "%@ bytes"},
    {"Pil", "Battery"},
    {"Sistemi takip et", "Follow the system"},
    {"Cam", "Glass"},
    {"Sistemi takip et: Sistem Ayarları → Görünüş'te simgeler Renksiz ya da Renkli ise ada koyu "
     "camdan, simgeler tek renk olur; değilse siyah ada ve renkli simgeler. Cam macOS 26 ve "
     "sonrasında.",
     "Follow the system: when icons are Clear or Tinted in System Settings → Appearance, the "
     "island is dark glass with one-colour icons; otherwise a black island with colour icons. "
     "Glass needs macOS 26 or later.",
     "Sistemi takip et: bu masaüstünün izlenecek bir simge görünüşü yok; ada siyah, simgeler "
     "renkli olur. Koyu cam ve tek renk simgeler için Cam'ı seç.",
     "Follow the system: this desktop has no icon appearance to follow, so the island is "
     "black with colour icons. Choose Glass for dark glass with one-colour icons."},
    {"Şimdi", "Now"},
    {"%@ sonra", "in %@"},
    {"Başladı", "Started"},
    {"Katıl", "Join"},
    {"%@ toplantısına katıl", "Join %@ meeting"},
    {"Etkinlik", "Event"},
    {"Açık", "On"},
    {"Kapalı", "Off"},
    {"Odak açık", "Focus on"},
    {"Kapat", "Turn Off"},
    {"Odak kapandı", "Focus off"},
    {"Odak", "Focus"},
    {"%@ dk", "%@ min"},
    {"%@ sa", "%@ h"},
    {"%@ sa %@ dk", "%@ h %@ min"},
    {"Normal", "Normal"},
    {"Ilık", "Warm"},
    {"Sıcak", "Hot"},
    {"İzin verildi", "Permission granted"},
    {"Odak için Tam Disk Erişimi", "Full Disk Access for Focus"},
    {"Velka Notch artık açık Odak'ı görebiliyor.", "Velka Notch can now see the active Focus."},
    {"Velka Notch hangi Odak'ın açık olduğunu yalnızca bu izinle okuyabiliyor.",
     "Velka Notch can read which Focus is on only with this permission."},
    {"Sistem Ayarları'nı aç.", "Open System Settings.",
     "Masaüstünün ayarlarını aç.",
     "Open the desktop's settings."},
    {"Yandaki Velka Notch simgesini listeye sürükle (ya da + ile Uygulamalar'dan Velka Notch'u "
     "seç).",
     "Drag the Velka Notch icon on the right into the list (or click + and choose Velka Notch in "
     "Applications)."},
    {"Velka Notch'un anahtarını aç.", "Turn on the switch for Velka Notch."},
    {"İzin bekleniyor…", "Waiting for permission…"},
    {"Daha Sonra", "Later"},
    {"Sistem Ayarları'nı Aç", "Open System Settings",
     "Masaüstü Ayarlarını Aç",
     "Open Desktop Settings"},
    {"İzni verdiğin hâlde birkaç saniyede algılanmazsa Velka Notch'u yeniden başlat.",
     "If it isn't detected within a few seconds after granting, restart Velka Notch."},
    {"Sürükle", "Drag"},
    {"Bu simgeyi Tam Disk Erişimi listesine sürükle",
     "Drag this icon into the Full Disk Access list"},
    {"Ses Çıkışı", "Output"},
    {"Ayarlar", "Settings"},
    {"Zamanlayıcı", "Timer"},
    {"Süre seç", "Set time"},
    {"Kronometre", "Stopwatch"},
    {"Başlat", "Start"},
    {"Şu An Çalan", "Now Playing"},
    {"Müzik Aç", "Open Music"},
    {"Son çalınan", "Last played"},
    {"Aç / kapat", "Turn on / off"},
    {"Pilde", "On battery"},
    {"Sınırda", "At limit"},
    {"Prizde", "Plugged in"},
    {"Yok", "None"},
    {"Takvim", "Calendar"},
    {"İzin vermek için tıkla", "Click to grant access"},
    {"Takvim izni kapalı", "Calendar access is off"},
    {"Önümüzdeki 24 saatte etkinlik yok", "No events in the next 24 hours"},
    {"Sürüyor · bitiş %@", "Ongoing · ends %@"},
    {"Açık Odak'ı görmek için Tam Disk Erişimi ver",
     "Grant Full Disk Access to see the active Focus"},
    {"Odak'ı buradan açmak için Velka Notch'a Erişilebilirlik izni ver; Velka Notch Denetim "
     "Merkezi'nin Odak menüsüne senin yerine dokunur.",
     "To switch Focus from here, give Velka Notch Accessibility permission; Velka Notch then taps "
     "the Focus menu in Control Center for you."},
    {"İzin Ver", "Allow"},
    {"Sistem", "System"},
    {"Pil Yok", "No Battery"},
    {"Bluetooth bu bilgisayarda yok.", "Bluetooth is not available on this computer."},
    {"Durum", "Status"},
    {"Düşük Güç Modu açık", "Low Power Mode is on",
     "Güç tasarrufu açık",
     "Power saver is on"},
    {"Güç Kaynağı: Güç Adaptörü", "Power Source: Power Adapter"},
    {"Güç Kaynağı: Pil", "Power Source: Battery"},
    {"Şarj oluyor · Güç Adaptörü", "Charging · Power Adapter"},
    {"Tamamen şarj oldu · Güç Adaptörü", "Fully charged · Power Adapter"},
    {"Şarj sınırına iniyor (%@)", "Discharging to charge limit (%@)"},
    {"Şarj sınırında (%@)", "At charge limit (%@)"},
    {"Şarj beklemede · Güç Adaptörü", "Charging on hold · Power Adapter"},
    {"Pil bulunamadı", "No battery found"},
    {"Kalan Süre", "Time Remaining"},
    {"Hesaplanıyor…", "Calculating…"},
    {"Bitiş", "Ends"},
    {"Dolu", "Full"},
    {"Birkaç dakika sürebilir", "It may take a few minutes"},
    {"Dolmasına", "Full in"},
    {"Prize takılı", "Plugged in"},
    {"Sınıra iniyor", "Discharging to limit"},
    {"Tahmini · %@", "Estimated · %@"},
    {"Sıcaklık", "Temperature"},
    {"Okunamadı", "Unavailable"},
    {"Tüketim", "Power Draw"},
    {"Ölçülüyor…", "Measuring…"},
    {"Pil Sağlığı", "Battery Health"},
    {"Servis önerilir", "Service recommended"},
    {"Kapasite azaldı", "Capacity reduced"},
    {"%@ döngü · Normal", "%@ cycles · Normal"},
    {"Ayrıntılar", "Details"},
    {"Şarj", "Charge"},
    {"Tasarım Kapasitesi", "Design Capacity"},
    {"Döngü Sayısı", "Cycle Count"},
    {"Voltaj · Akım", "Voltage · Current"},
    {"Güç Adaptörü", "Power Adapter"},
    {"Bağlı değil", "Not connected"},
    {"Bağlı", "Connected"},
    {"%@ · çekilen %@", "%@ · drawing %@"},
    {"Şarj Sınırı", "Charge Limit"},
    {"Şarj sınırını değiştirmek için Pil Ayarları'nı aç",
     "Open Battery Settings to change the charge limit"},
    {"Mikrofon", "Microphone"},
    {"Mikrofon Modu", "Mic Mode"},
    {"Denetim Merkezi'nde seçilir", "Chosen in Control Center",
     "Mikrofon modları bu bilgisayarda yok", "Microphone modes are not available on this computer"},
    {"Standart", "Standard"},
    {"Ses İzolasyonu", "Voice Isolation"},
    {"Geniş Spektrum", "Wide Spectrum"},
    {"Ses çıkışı", "Sound output"},
    {"Çalan kaynaklar", "Playing sources"},
    {"Çalan Kaynaklar", "Playing Sources"},
    {"Sessiz", "Muted"},
    {"Sesi aç", "Unmute"},
    {"Sesi kapat", "Mute"},
    {"CANLI", "LIVE"},
    {"Kamera kullanımda", "Camera in use"},
    {"Mikrofon kullanımda", "Microphone in use"},
    {"Kamera", "Camera"},
    {"Velka Notch Ayarları", "Velka Notch Settings"},
    {"Velka Notch Lite Ayarları", "Velka Notch Lite Settings"},
    {"Şekil", "Shape"},
    {"Prizdeyken Apple simgesi (pil ve içinde fiş)",
     "Apple glyph when plugged in (battery with plug)",
     "Prizdeyken fiş simgesi (pil ve içinde fiş)",
     "Plug glyph when plugged in (battery with plug)"},
    {"Boyut", "Size"},
    {"Dikey konum", "Vertical offset"},
    {"Orta", "Center"},
    {"Yüzde", "Percentage"},
    {"Göster", "Show"},
    {"Konum", "Position"},
    {"Klasik pilin içi yüzde için dar; yüzde solda gösterilir.",
     "The classic battery is too narrow for the percentage inside; it is shown on the left."},
    {"Renkler", "Colors"},
    {"Çerçeve ve yazı", "Outline and text"},
    {"Dolgu", "Fill"},
    {"Prize takılıyken yeşil", "Green when plugged in"},
    {"Pil %20 ve altındayken kırmızı", "Red at 20% or below"},
    {"Düşük Güç Modu'nda sarı", "Yellow in Low Power Mode",
     "Güç tasarrufunda sarı",
     "Yellow in power saver"},
    {"Yazı Tipi", "Font"},
    {"Yazı tipi", "Font"},
    {"Kalınlık", "Weight"},
    {"Kalan süre", "Time remaining"},
    {"Güç tüketimi", "Power draw"},
    {"İki satırlı düzen", "Two-line layout"},
    {"Menü Çubuğunda Ek Bilgi", "Extra Info in the Menu Bar",
     "Sistem Tepsisinde Ek Bilgi",
     "Extra Info in the Tray"},
    {"Kapalı olanlar yalnızca simgeye tıklayınca açılan ayrıntılarda görünür.",
     "Items that are off only appear in the details shown when you click the icon."},
    {"Pil olaylarında göster", "Show on battery events"},
    {"Ses seviyesi ve sessiz mod", "Volume and mute"},
    {"Şu an çalan (YouTube, Spotify, Müzik…)", "Now playing (YouTube, Spotify, Music…)"},
    {"Çalarken göstergeyi sürekli göster", "Keep the indicator on while playing"},
    {"Kopyalananları sakla", "Keep clipboard history"},
    {"Saklama süresi", "Keep for"},
    {"1 saat", "1 hour"},
    {"1 gün", "1 day"},
    {"1 hafta", "1 week"},
    {"1 ay", "1 month"},
    {"Pano izni kapalı. Gizlilik ve Güvenlik'te Velka Notch için “Her zaman izin ver”i seç.",
     "Clipboard access is off. In Privacy & Security, choose “Always allow” for Velka Notch."},
    {"macOS, kopyalananları okumak için izin istiyor. Gizlilik ve Güvenlik'te Velka Notch için "
     "“Her zaman izin ver”i seç; yoksa her kopyada sorar.",
     "macOS asks before Velka Notch can read what you copy. In Privacy & Security, choose “Always "
     "allow” for Velka Notch, or it will ask on every copy.",
     "Bu masaüstünde pano okunamıyor; Velka Notch kopyaladıklarını göremiyor.",
     "The clipboard can't be read on this desktop; Velka Notch can't see what you copy."},
    {"Gizlilik Ayarlarını Aç", "Open Privacy Settings"},
    {"Geçmişi Temizle", "Clear History"},
    {"Pano Geçmişi", "Clipboard History"},
    {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca "
     "görünür; tıklayınca yeniden kopyalanır. Yalnızca bu Mac'te saklanır, hiçbir yere "
     "gönderilmez. Parola yöneticilerinin gizli kopyaları kaydedilmez.",
     "Text, links, images and files you copy appear when you scroll down in the All Features "
     "panel; click one to copy it again. Kept only on this Mac and never sent anywhere. Hidden "
     "copies from password managers are not saved.",
     "Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı "
     "kaydırınca görünür; tıklayınca yeniden kopyalanır. Yalnızca bu bilgisayarda saklanır, "
     "hiçbir yere gönderilmez. Parola yöneticilerinin gizli kopyaları kaydedilmez.",
     "Text, links, images and files you copy appear when you scroll down in the All Features "
     "panel; click one to copy it again. Kept only on this computer and never sent anywhere. "
     "Hidden copies from password managers are not saved."},
    {"Bildirimler", "Notifications"},
    {"Pano", "Clipboard"},
    {"Saklamaya başla", "Turn On"},
    {"Kopyaladıklarını burada görmek için macOS'tan pano izni gerekiyor.",
     "To see what you copy here, macOS needs to give Velka Notch clipboard access.",
     "Kopyaladıklarını burada görmek için panonun okunabilmesi gerekiyor.",
     "To see what you copy here, Velka Notch needs to be able to read the clipboard."},
    {"Ajan", "Agent"},
    {"Claude'a yaz", "Message Claude"},
    {"Bildirimleri panelden kaldırır; Bildirim Merkezi'nde kalırlar",
     "Removes notifications from the panel; they stay in Notification Center",
     "Bildirimleri yalnızca panelden kaldırır",
     "Removes notifications from the panel only"},
    {"Pano (ya da iki parmakla aşağı kaydır)", "Clipboard (or scroll down with two fingers)",
     "Pano (ya da aşağı kaydır)",
     "Clipboard (or scroll down)"},
    {"Bildirimler ve pano (ya da iki parmakla aşağı kaydır)",
     "Notifications and clipboard (or scroll down with two fingers)",
     "Bildirimler ve pano (ya da aşağı kaydır)",
     "Notifications and clipboard (or scroll down)"},
    {"Yanıtla", "Reply"},
    {"İleri", "Next"},
    {"Gönder", "Send"},
    {"%@ · Claude'a yaz", "%@ · Message Claude"},
    {"Yeni mesaj…", "New message…"},
    {"Gönderilemedi: Claude bu oturumda artık beklemiyor",
     "Couldn't send: Claude is no longer waiting in this session"},
    {"Biten işi Haiku ile iki satırda özetle", "Summarize finished work in two lines with Haiku"},
    {"Claude Code bulunamadı; özet yerine son cevap tek satırda, en çok 160 karakter gösterilir.",
     "Claude Code wasn't found; the last reply is shown instead, joined on one line, up to 160 "
     "characters."},
    {"Özet, bu Mac'teki Claude Code ile kendi Claude hesabından yapılır; son cevap Anthropic'e "
     "gider ve kullanımına sayılır.",
     "The summary is made by Claude Code on this Mac with your own Claude account; the last reply "
     "goes to Anthropic and counts toward your usage.",
     "Özet, bu bilgisayardaki Claude Code ile kendi Claude hesabından yapılır; son cevap "
     "Anthropic'e gider ve kullanımına sayılır.",
     "The summary is made by Claude Code on this computer with your own Claude account; the "
     "last reply goes to Anthropic and counts toward your usage."},
    {"Claude'un kendi bildirimlerini gizle", "Hide Claude's own notifications"},
    {"Spotify'da şarkının türünü Apple'dan bul", "Find the song's genre on Apple for Spotify",
     "Spotify'da şarkının türünü iTunes aramasında bul",
     "Find the song's genre in the iTunes search for Spotify"},
    {"Clawd müzik çalarken şarkının türüne göre dans eder. Spotify türü vermediği için, Claude "
     "Code oturumu açıkken çalan şarkının adı ve sanatçısı Apple'ın iTunes arama hizmetine "
     "gönderilir; sonuç yalnızca bu Mac'te tutulur.",
     "Clawd dances to the genre of the song while music plays. Because Spotify doesn't provide the "
     "genre, the title and artist of the playing song are sent to Apple's iTunes search service "
     "while a Claude Code session is open; the result is kept only on this Mac.",
     "Clawd müzik çalarken şarkının türüne göre dans eder. Spotify türü vermediği için, "
     "Claude Code oturumu açıkken çalan şarkının adı ve sanatçısı iTunes arama hizmetine "
     "gönderilir; sonuç yalnızca bu bilgisayarda tutulur.",
     "Clawd dances to the genre of the song while music plays. Because Spotify doesn't "
     "provide the genre, the title and artist of the playing song are sent to the iTunes "
     "search service while a Claude Code session is open; the result is kept only on this "
     "computer."},
    {"Claude uygulamasının bildirimleri çentikte ikinci kez gösterilmez; Erişilebilirlik izni "
     "varsa sağ üstteki kutusu da gizlenir. Bildirim Merkezi'nde yine durur.",
     "Notifications from the Claude app aren't shown a second time in the notch; with "
     "Accessibility permission their box at the top right is hidden too. They still stay in "
     "Notification Center.",
     "Claude uygulamasının bildirimleri çentikte ikinci kez gösterilmez.",
     "Notifications from the Claude app aren't shown a second time in the notch."},
    {"Güncellemeleri Denetle…", "Check for Updates…"},
    {"Güncellemeleri otomatik denetle", "Check for updates automatically"},
    {"Şimdi Denetle", "Check Now"},
    {"Velka Notch %@ hazır", "Velka Notch %@ is ready"},
    {"Güncellemek için tıkla", "Click to update"},
    {"Çalışıyor", "Working"},
    {"Onay bekliyor", "Waiting for approval"},
    {"Girdi bekliyor", "Waiting for input"},
    {"Bitti", "Done"},
    {"%@ onay istiyor", "%@ needs approval"},
    {"Reddet", "Deny"},
    {"Terminalde", "In Terminal"},
    {"Soruyu terminalde yanıtla", "Answer the question in the terminal"},
    {"İzin ver", "Allow"},
    {"Terminalde onay bekliyor", "Waiting for approval in the terminal"},
    {"%@ okunamadı; dosya elle düzenlenmiş olabilir.",
     "Couldn't read %@; it may have been edited by hand."},
    {"%@ içindeki bir sayı aynen geri yazılamıyor; dosya değiştirilmedi.",
     "A number in %@ can't be written back exactly; the file was left unchanged."},
    {"Ajanları adada göster", "Show agents on the island"},
    {"Yapay Zekâ Ajanları", "AI Agents"},
    {"Bağlayınca Velka Notch, ajanın ayar dosyasına (~/.claude/settings.json, "
     "~/.codex/config.toml) kendi kancasını ekler ve Claude Code'un durum satırını sarar (kendi "
     "durum satırın aynen görünür; Claude planının kullanımı oradan okunur); dosyadaki başka "
     "hiçbir şey değişmez ve ilk seferde yedeği alınır. Claude Code çalışırken, onay isterken ve "
     "bitince çentikte görünür; onayı çentikten verebilirsin. Codex şimdilik yalnızca tur bitince "
     "haber verir. Komutlar ve mesajlar yalnızca bu Mac'te gösterilir ve saklanmaz. Özet açıksa "
     "biten işin son cevabı Claude Code ile Anthropic'e, tür araması açıksa çalan şarkının adı ve "
     "sanatçısı Apple'a gider; başka hiçbir şey gönderilmez.",
     "When connected, Velka Notch adds its own hook to the agent's settings file "
     "(~/.claude/settings.json, ~/.codex/config.toml) and wraps Claude Code's status line (your "
     "own status line still shows as it is; your Claude plan usage is read from it); nothing else "
     "in the file changes, and a backup is made the first time. Claude Code appears in the notch "
     "while it works, when it asks for approval and when it finishes; you can approve from the "
     "notch. For now Codex only reports when a turn ends. Commands and messages are shown only on "
     "this Mac and never stored. With summaries on, the last reply of a finished job goes to "
     "Anthropic through Claude Code; with the genre look-up on, the playing song's title and artist "
     "go to Apple; nothing else is sent.",
     "Bağlayınca Velka Notch, ajanın ayar dosyasına (~/.claude/settings.json, "
     "~/.codex/config.toml) kendi kancasını ekler ve Claude Code'un durum satırını sarar "
     "(kendi durum satırın aynen görünür; Claude planının kullanımı oradan okunur); "
     "dosyadaki başka hiçbir şey değişmez ve ilk seferde yedeği alınır. Claude Code "
     "çalışırken, onay isterken ve bitince çentikte görünür; onayı çentikten verebilirsin. "
     "Codex şimdilik yalnızca tur bitince haber verir. Komutlar ve mesajlar yalnızca bu "
     "bilgisayarda gösterilir ve saklanmaz. Özet açıksa biten işin son cevabı Claude Code "
     "ile Anthropic'e, tür araması açıksa çalan şarkının adı ve sanatçısı iTunes arama "
     "hizmetine gider; başka hiçbir şey gönderilmez.",
     "When connected, Velka Notch adds its own hook to the agent's settings file "
     "(~/.claude/settings.json, ~/.codex/config.toml) and wraps Claude Code's status line "
     "(your own status line still shows as it is; your Claude plan usage is read from it); "
     "nothing else in the file changes, and a backup is made the first time. Claude Code "
     "appears in the notch while it works, when it asks for approval and when it finishes; "
     "you can approve from the notch. For now Codex only reports when a turn ends. Commands "
     "and messages are shown only on this computer and never stored. With summaries on, the "
     "last reply of a finished job goes to Anthropic through Claude Code; with the genre "
     "look-up on, the playing song's title and artist go to the iTunes search service; "
     "nothing else is sent."},
    {"Bağlantıyı Kaldır", "Disconnect"},
    {"Bağla", "Connect"},
    {"Bu Mac'te bulunamadı", "Not found on this Mac",
     "Bu bilgisayarda bulunamadı",
     "Not found on this computer"},
    {"Başka bir bildirim programı tanımlı; değiştirilmedi",
     "Another notify program is set; left unchanged"},
    {"Panelde iki parmakla aşağı kaydırınca pano geçmişi gelir.",
     "Scroll down with two fingers in the panel to see clipboard history.",
     "Panelde aşağı kaydırınca pano geçmişi gelir.",
     "Scroll down in the panel to see clipboard history."},
    {"Panelde iki parmakla aşağı kaydırınca önceki bildirimler ve pano geçmişi gelir.",
     "Scroll down with two fingers in the panel for earlier notifications and your clipboard "
     "history.",
     "Panelde aşağı kaydırınca önceki bildirimler ve pano geçmişi gelir.",
     "Scroll down in the panel for earlier notifications and your clipboard history."},
    {"Önceki bildirimler için Tam Disk Erişimi gerekiyor.",
     "Earlier notifications need Full Disk Access."},
    {"Bildirim Merkezi'nde bildirim yok.", "No notifications in Notification Center.",
     "Bildirim yok.",
     "No notifications."},
    {"Kopyaladıkların burada bir hafta saklansın mı? Yalnızca bu Mac'te tutulur.",
     "Keep what you copy here for a week? It stays on this Mac.",
     "Kopyaladıkların burada bir hafta saklansın mı? Yalnızca bu bilgisayarda tutulur.",
     "Keep what you copy here for a week? It stays on this computer."},
    {"macOS'un pano izni gerekiyor: Gizlilik ve Güvenlik'te Velka Notch için “Her zaman izin ver”i "
     "seç.",
     "macOS needs clipboard permission: in Privacy & Security, choose “Always allow” for Velka "
     "Notch.",
     "Pano okunamıyor: bu masaüstü Velka Notch'a panoyu okutmuyor.",
     "The clipboard can't be read: this desktop doesn't let Velka Notch read it."},
    {"Henüz bir şey kopyalanmadı.", "Nothing copied yet."},
    {"Kopyalandı", "Copied"},
    {"Panoya kopyala", "Copy to clipboard"},
    {"Sil", "Delete"},
    {"Görsel", "Image"},
    {"%@ ve %@ dosya daha", "%@ and %@ more"},
    {"dün %@", "yesterday %@"},
    {"Çalma başlayınca, parça değişince ya da duraklatınca birkaç saniye görünür, sonra çentiğe "
     "çekilir. Tam ekranda yalnızca parça değişince görünür.",
     "Shows for a few seconds when playback starts, the track changes or you pause, then tucks "
     "into the notch. In full screen it only shows when the track changes."},
    {"Yeni bir şey çalınca öncekini duraklat",
     "Pause the previous player when something new starts"},
    {"Kamera ve mikrofon kullanımı", "Camera and microphone use"},
    {"Bluetooth cihazlar (AirPods, kulaklık, klavye…)",
     "Bluetooth devices (AirPods, headphones, keyboards…)",
     "Bluetooth cihazlar (kulaklık, klavye, fare…)",
     "Bluetooth devices (headphones, keyboards, mice…)"},
    {"Yaklaşan takvim etkinlikleri", "Upcoming calendar events"},
    {"Etkinlikten önce", "Before the event"},
    {"Takvim bildirimi süresi", "Calendar notification duration"},
    {"%@ sn", "%@ s"},
    {"Takvim izni verilmemiş.", "Calendar access hasn't been granted."},
    {"İzni Aç", "Grant Access"},
    {"Odak modu (Rahatsız Etme, Uyku, İş…)", "Focus (Do Not Disturb, Sleep, Work…)"},
    {"macOS açık Odak'ı yalnızca Tam Disk Erişimi olan uygulamalara okutuyor. Gizlilik ve Güvenlik "
     "→ Tam Disk Erişimi'nde + ile Uygulamalar klasöründeki Velka Notch'u ekleyip aç; ardından "
     "Velka Notch'u yeniden başlat.",
     "macOS only lets apps with Full Disk Access read the active Focus. In Privacy & Security → "
     "Full Disk Access, click + and add Velka Notch from the Applications folder, turn it on, then "
     "restart Velka Notch.",
     "Bu masaüstünde açık Odak okunamıyor; Rahatsız Etme bu masaüstünün tek Odak'ı.",
     "The active Focus can't be read on this desktop; Do Not Disturb is its only Focus."},
    {"Tam Disk Erişimi'ni Aç", "Open Full Disk Access"},
    {"Velka Notch'u Yeniden Başlat", "Restart Velka Notch"},
    {"Bildirim süresi", "Notification duration"},
    {"Üzerine gelince ayrıntıları göster", "Show details on hover"},
    {"Zamanlayıcı bitiş sesi", "Timer end sound"},
    {"Şimdi Göster", "Show Now"},
    {"Çentik Adası", "Notch Island"},
    {"Şarj aleti takılınca ya da çıkınca, pil %20 ve %10'a düşünce, dolunca ve şarj beklemeye "
     "geçince; ses düzeyi değişince, ses kapatılınca ya da ses çıkışı değişince çentikten açılır. "
     "Bir şey çalarken çentiğin yanında kapak ve ses dalgası durur; duraklatınca bir dakika sonra "
     "kaybolur. Yeni bir şey çalınca önceki Müzik, Spotify ve TV'de duraklatılır; Safari ve "
     "Chrome'da bunun için tarayıcıda “Apple Events'ten gelen JavaScript'e izin ver” açık olmalı. "
     "Adaya tıklayınca açılır; açıkken tıklayınca ilgili ayarı açar. Yaklaşan toplantı, seçtiğin "
     "süre kadar önce kalan dakikayla görünür; Zoom, Meet, Teams gibi bir bağlantısı varsa “Katıl” "
     "ile açılır. İki parmakla tıklayınca (sağ tık) zamanlayıcı, kronometre, şu an çalan, ses "
     "çıkışı, pil ve sıradaki takvim etkinliği tek bir panelde açılır; mikrofon kullanımdayken "
     "mikrofon adasında ise mikrofon modu seçilir. Yandaki baloncuğa tıklayınca o etkinlik adaya "
     "geçer. Çentiksiz ekranlarda ada ekranın üst ortasından açılır; üzerine gelme yalnızca "
     "çentikli ekranlarda çalışır.",
     "Opens from the notch when the charger is connected or removed, the battery drops to 20% and "
     "10%, it's fully charged or charging is on hold; when the volume changes, sound is muted or "
     "the output changes. While something plays, artwork and a waveform sit next to the notch; "
     "after you pause, they disappear a minute later. When something new starts, the previous "
     "player in Music, Spotify and TV is paused; in Safari and Chrome this needs “Allow JavaScript "
     "from Apple Events” turned on in the browser. Click the island to open it; click it while "
     "open to jump to the related settings. An upcoming meeting appears with the minutes left, the "
     "time you choose before it starts; if it has a Zoom, Meet or Teams link, “Join” opens it. A "
     "two-finger click (right click) opens the timer, stopwatch, now playing, sound output, "
     "battery and next calendar event in one panel; on the microphone island it opens the mic mode "
     "instead. Click the side bubble to bring that activity into the island. On Macs without a "
     "notch the island drops from the top center of the screen; hover only works on notched "
     "displays.",
     "Şarj aleti takılınca ya da çıkınca, pil %20 ve %10'a düşünce, dolunca ve şarj "
     "beklemeye geçince; ses düzeyi değişince, ses kapatılınca ya da ses çıkışı değişince "
     "çentikten açılır. Bir şey çalarken çentiğin yanında kapak ve ses dalgası durur; "
     "duraklatınca bir dakika sonra kaybolur. Yeni bir şey çalınca önceki oynatıcı "
     "duraklatılır. Adaya tıklayınca açılır; açıkken tıklayınca ilgili ayarı açar. Yaklaşan "
     "toplantı, seçtiğin süre kadar önce kalan dakikayla görünür; Zoom, Meet, Teams gibi bir "
     "bağlantısı varsa “Katıl” ile açılır. Sağ tıklayınca zamanlayıcı, kronometre, şu an "
     "çalan, ses çıkışı, pil ve sıradaki takvim etkinliği tek bir panelde açılır. Yandaki "
     "baloncuğa tıklayınca o etkinlik adaya geçer. Çentiksiz ekranlarda ada ekranın üst "
     "ortasından açılır; üzerine gelme yalnızca çentikli ekranlarda çalışır.",
     "Opens from the notch when the charger is connected or removed, the battery drops to "
     "20% and 10%, it's fully charged or charging is on hold; when the volume changes, sound "
     "is muted or the output changes. While something plays, artwork and a waveform sit next "
     "to the notch; after you pause, they disappear a minute later. When something new "
     "starts, the previous player is paused. Click the island to open it; click it while "
     "open to jump to the related settings. An upcoming meeting appears with the minutes "
     "left, the time you choose before it starts; if it has a Zoom, Meet or Teams link, "
     "“Join” opens it. A right click opens the timer, stopwatch, now playing, sound output, "
     "battery and next calendar event in one panel. Click the side bubble to bring that "
     "activity into the island. On screens without a notch the island drops from the top "
     "center of the screen; hover only works on notched displays."},
    {"Girişte aç", "Open at login"},
    {"Varsayılanlara Dön", "Restore Defaults"},
    {"Otomatik", "Automatic"},
    {"Şarjda", "While charging"},
    {"Panelden Odak'ı arka planda (Denetim Merkezi açılmadan) açıp kapatmak için her Odak'a bir "
     "“Velka Notch Aç” ve bir “Velka Notch Kapat” kestirmesi gerekir. Velka Notch bunları "
     "oluşturur; Kestirmeler her biri için “Kestirme Ekle” diye sorar.",
     "To switch Focus from the panel in the background (without opening Control Center), each "
     "Focus needs a “Velka Notch On” and a “Velka Notch Off” shortcut. Velka Notch creates them; "
     "Shortcuts asks “Add Shortcut” for each."},
    {"Kestirmeleri Oluştur", "Create Shortcuts"},
    {"Kestirmeler hazırlanıyor (imzalama birkaç saniye sürer)…",
     "Preparing shortcuts (signing takes a few seconds)…"},
    {"Tüm kestirmeler zaten var.", "All shortcuts already exist."},
    {"%@ kestirme Kestirmeler'de açıldı; her birinde “Kestirme Ekle”ye bas.",
     "%@ shortcuts opened in Shortcuts; click “Add Shortcut” on each."},
    {"Kestirmeler imzalanamadı (internet ya da iCloud oturumu gerekebilir).",
     "Couldn't sign the shortcuts (an internet connection or iCloud sign-in may be required)."},
    {"Pil yok", "No battery"},
    {"Pil %@", "Battery %@"},
    {"dolmasına %@", "full in %@"},
    {"Enerji Kullanan Uygulamalar", "Apps Using Significant Energy"},
    {"Ayarlar…", "Settings…"},
    {"Girişte Aç", "Open at Login"},
    {"Pil Ayarları…", "Battery Settings…"},
    {"Velka Notch’tan Çık", "Quit Velka Notch"},
    {"Velka Notch Lite’tan Çık", "Quit Velka Notch Lite"},
    {"Önemli miktarda enerji kullanan yok", "No apps using significant energy"},
    {"Enerji etkisi: %@", "Energy impact: %@"},
    {"Bu masaüstünde pil ayarları açılamıyor.",
     "Battery settings are not available on this desktop."},
    {"Pil menüsü", "Battery menu"},
    {"Güç menüsü", "Power menu"},
    {"Klasik", "Classic"},
    {"Halka", "Ring"},
    {"Yalnızca pildeyken", "Only on battery"},
    {"Her zaman", "Always"},
    {"Hiçbir zaman", "Never"},
    {"İçinde", "Inside"},
    {"Sağda", "Right"},
    {"Sistem Yuvarlak", "System Rounded"},
    {"Sistem Eş Aralıklı", "System Monospaced"},
    {"Yarı Kalın", "Semibold"},
    {"Kalın", "Bold"},
    {"İptal Et", "Cancel"},
    {"Devam Et", "Resume"},
    {"+1 dk", "+1 min"},
    {"Duraklat", "Pause"},
    {"Duraklatıldı", "Paused"},
    {"Süre doldu", "Time's up"},
    {"%@ zamanlayıcı", "%@ timer"},
    {"Tekrarla", "Repeat"},
    {"Durdur", "Stop"},
    {"Tur", "Lap"},
    {"Sıfırla", "Reset"},
    {"Tur %@ · %@", "Lap %@ · %@"},
    {"Bu cihazda ses düzeyi ayarlanamıyor", "This device's volume can't be adjusted"},
    {"Dil", "Language"},
    {"Ekran parlaklığı", "Display brightness"},
    {"Klavye ışığı", "Keyboard backlight"},
    {"Müzik ışığı", "Music glow"},
    {"Ayna", "Mirror"},
    {"Ayna (kamera)", "Mirror (camera)"},
    {"Kenar ışığı", "Edge light"},
    {"Prompter", "Prompter"},
    {"Kaydeden", "Recorder"},
    {"Geri", "Back"},
    {"Ekran", "Screen"},
    {"Velka Notch Ekran", "Velka Notch Screen"},
    // No screen-cast portal or no PipeWire: the session cannot record.
    {"Ekran kaydı macOS 15 ya da sonrasını gerektirir", "Screen recording needs macOS 15 or later",
     "Bu oturumda ekran kaydedilemiyor",
     "The screen can't be recorded in this session"},
    // The desktop asks the person which screen to share.
    {"Ekran kaydı başlamadı (Ekran Kaydı izni?)",
     "Screen recording didn’t start (Screen Recording permission?)",
     "Ekran kaydı başlamadı (ekran paylaşımına izin verildi mi?)",
     "Screen recording didn’t start (was screen sharing allowed?)"},
    {"Kaydedilecek ekran bulunamadı.", "No screen to record."},
    {"Metnini buraya yaz ya da yapıştır. Kameranın hemen altında akar; gözün objektife yakın "
     "kalır.",
     "Type or paste your text here. It scrolls right below the camera, so your eyes stay close to "
     "the lens.",
     "Metnini buraya yaz ya da yapıştır. Ekranın üst ortasında akar; kamera oradaysa gözün "
     "objektife yakın kalır.",
     "Type or paste your text here. It scrolls at the top centre of the screen, so with the "
     "camera there your eyes stay close to the lens."},
    {"Kaydet ve başlat", "Save and start"},
    {"AirDrop · %@", "AirDrop · %@",
     "Yakındaki aygıt · %@",
     "Nearby device · %@"},
    {"AirDrop ile alınıyor…", "Receiving with AirDrop…",
     "Yakındaki aygıttan alınıyor…",
     "Receiving from a nearby device…"},
    {"AirDrop ile geldi", "Received with AirDrop",
     "Yakındaki aygıttan geldi",
     "Received from a nearby device"},
    {"Zamanlayıcı: %@", "Timer: %@"},
    {"Web'de ara: “%@”", "Search the web for “%@”"},
    {"%@ saat", "%@ h"},
    {"Uygulama, dosya, işlem ya da hesap…", "App, file, action or calculation…"},
    {"↩ aç", "↩ open"},
    {"Kronometreyi başlat", "Start stopwatch"},
    {"Tüm Özellikler", "All Features"},
    {"Pano geçmişi", "Clipboard history"},
    {"Wi-Fi'yi aç ya da kapat", "Turn Wi-Fi on or off"},
    {"Bluetooth'u aç ya da kapat", "Turn Bluetooth on or off"},
    {"Karanlık modu aç ya da kapat", "Turn Dark Mode on or off"},
    {"Night Shift'i aç ya da kapat", "Turn Night Shift on or off",
     "Gece ışığını aç ya da kapat",
     "Turn Night Light on or off"},
    {"Mac'i uyanık tut (1 saat)", "Keep the Mac awake (1 hour)",
     "Bilgisayarı uyanık tut (1 saat)",
     "Keep the computer awake (1 hour)"},
    {"Masaüstü simgelerini gizle ya da göster", "Hide or show desktop icons"},
    {"Mikrofonu sustur ya da aç", "Mute or unmute the microphone"},
    {"Ara", "Search"},
    {"Arama", "Search"},
    {"Çentikte uygulama başlat, dosya bul, hesap yap ya da “5 dk” yazıp zamanlayıcı kur. Panelin "
     "üstündeki büyüteçle de açılır. Aranan hiçbir şey Mac’inden çıkmaz; “Web’de ara” yalnızca "
     "seçince tarayıcını açar.",
     "Open apps, find files, do sums or type “5 min” to start a timer, right in the notch. The "
     "magnifying glass at the top of the panel opens it too. Nothing you search leaves your Mac; "
     "“Search the web” only opens your browser when you pick it.",
     "Çentikte uygulama başlat, dosya bul, hesap yap ya da “5 dk” yazıp zamanlayıcı kur. "
     "Panelin üstündeki büyüteçle de açılır. Aranan hiçbir şey bilgisayarından çıkmaz; "
     "“Web’de ara” yalnızca seçince tarayıcını açar.",
     "Open apps, find files, do sums or type “5 min” to start a timer, right in the notch. "
     "The magnifying glass at the top of the panel opens it too. Nothing you search leaves "
     "your computer; “Search the web” only opens your browser when you pick it."},
    {"Adanın yeri", "Island position"},
    {"Çentikte, en üstte", "In the notch, at the top"},
    {"Menü çubuğunun altında", "Below the menu bar",
     "Üst çubuğun altında",
     "Below the top bar"},
    {"Otomatik: Apple'ın kendi adası olan yeni MacBook Pro'da ada onunla çakışmasın diye menü "
     "çubuğunun hemen altına iner; diğer Mac'lerde çentikte durur.",
     "Automatic: on the new MacBook Pro with Apple’s own island, the island moves just below the "
     "menu bar so the two don’t overlap; on other Macs it stays in the notch.",
     "Otomatik: ada ekranın üst ortasında, çentik varsa çentikte durur.",
     "Automatic: the island sits at the top centre of the screen, in the notch where there "
     "is one."},
    {"Kamerayı aç", "Turn camera on"},
    {"Kamerayı kapat", "Turn camera off"},
    {"Mikrofonu aç", "Turn microphone on"},
    {"Mikrofonu kapat", "Turn microphone off"},
    {"Kamera seç", "Choose camera"},
    {"Mikrofon seç", "Choose microphone"},
    {"Kamera kapalı: aç ya da Ekran'ı seç", "Camera is off: turn it on or pick Screen"},
    {"Daire", "Circle"},
    {"Kare", "Square"},
    {"Geniş", "Wide"},
    {"Taşımak için sürükle", "Drag to move"},
    {"Sistemin varsayılanı", "System default"},
    {"Kamera ve mikrofon", "Camera and microphone"},
    {"Kaydedildi · Göster", "Saved · Show"},
    {"Kaydet (%@)", "Record (%@)"},
    {"Kaydı bitir", "Stop recording"},
    {"Kayıt kaydedilemedi", "Couldn’t save the recording"},
    {"Disk dolu: kayıt durduruldu", "Disk full: recording stopped"},
    {"Kayıt yazılamadı: kayıt durduruldu", "Couldn’t write the recording: recording stopped"},
    {"Kayıt başlamadı", "Recording didn’t start"},
    {"Kayıt kaydedildi", "Recording saved"},
    {"Finder'da göstermek için tıkla", "Click to show in Finder",
     "Dosya yöneticisinde göstermek için tıkla",
     "Click to show in the file manager"},
    {"Metnini kopyala, sonra Panodan al'a bas. Metin kameranın hemen altında akar; gözün objektife "
     "yakın kalır.",
     "Copy your text, then press Paste from Clipboard. The text scrolls right below the camera, so "
     "your eyes stay close to the lens.",
     "Metnini kopyala, sonra Panodan al'a bas. Metin ekranın üst ortasında akar; kamera "
     "oradaysa gözün objektife yakın kalır.",
     "Copy your text, then press Paste from Clipboard. The text scrolls at the top centre of "
     "the screen, so with the camera there your eyes stay close to the lens."},
    {"Hız", "Speed"},
    {"Yazı", "Text"},
    {"Panodan al", "Paste from Clipboard"},
    {"Akarken ada Velka Notch'un kendi ekran kayıtlarında görünmez.",
     "While scrolling, the island is left out of Velka Notch’s own screen recordings."},
    {"Başa sar", "Rewind"},
    {"Sürdür", "Resume"},
    {"Yavaşlat", "Slow down"},
    {"Hızlandır", "Speed up"},
    {"Metni kameranın altında akıt", "Scroll text below the camera",
     "Metni ekranın üst ortasında akıt",
     "Scroll text at the top of the screen"},
    {"Kadraj ızgarası", "Framing grid"},
    {"Ekran kaydında görünmez", "Hidden from screen recording"},
    {"Ekran kaydında ve paylaşımında gizle", "Hide from screen recording and sharing"},
    {"Ada yalnızca Velka Notch'un kendi ekran kayıtlarında görünmez (X sunucusunun Composite eklentisi "
     "bunu sağlar). Başka uygulamaların ekran görüntüleri, kayıtları ve ekran paylaşımı onu gösterir; sen "
     "ekranda görmeye devam edersin.",
     "Only Velka Notch’s own screen recordings leave the island out (the X server’s Composite "
     "extension makes this possible). Other apps’ screenshots, recordings and screen sharing still "
     "show it; you still see it on screen."},
    {"Bu X sunucusunda Composite eklentisi yok: ada Velka Notch'un ekran kayıtlarında da görünür, başka "
     "uygulamaların ekran görüntülerinde, kayıtlarında ve ekran paylaşımında olduğu gibi.",
     "This X server has no Composite extension: the island shows in Velka Notch’s own screen "
     "recordings too, as it does in other apps’ screenshots, recordings and screen sharing."},
    {"Mikrofon seviyesi", "Microphone level"},
    {"Yakınlaştır", "Zoom"},
    {"Karşıdakinin gördüğü gibi", "As others see it"},
    {"Aynadaki gibi", "Mirrored"},
    {"Video Efektleri (Stüdyo Işığı, Portre…)", "Video Effects (Studio Light, Portrait…)"},
    {"Kamera izni verilmedi.", "Camera access is off."},
    {"Kamera bulunamadı.", "No camera found."},
    {"Ayarları aç", "Open Settings"},
    {"ve %@ yenilik daha", "and %@ more"},
    {"Güncellemeler denetleniyor…", "Checking for updates…"},
    {"Velka Notch %@ indiriliyor", "Downloading Velka Notch %@"},
    {"Velka Notch %@ hazırlanıyor", "Preparing Velka Notch %@"},
    {"Velka Notch %@ kuruluyor", "Installing Velka Notch %@"},
    {"Bu sürümde yeni:", "New in this version:"},
    {"Biraz sonra yeniden açılacak", "It will reopen in a moment"},
    {"Sonra", "Later"},
    {"Güncelle", "Update"},
    {"Velka Notch güncel", "Velka Notch is up to date"},
    {"Sürüm %@", "Version %@"},
    {"Güncelleme yapılamadı", "Couldn’t update"},
    {"Velka Notch %@'da yeni", "New in Velka Notch %@"},
    {"Tamam", "OK"},
    {"Bu şarkı ne?", "What’s this song?"},
    {"Bilinmeyen şarkı", "Unknown song"},
    {"Şarkı tanınamadı.", "Couldn’t recognize the song."},
    {"Yeniden dinle", "Listen again"},
    {"Mikrofon izni verilmedi.", "Microphone access is off."},
    {"Şarkı tanıma şu an çalışmıyor.", "Song recognition isn’t working right now."},
    {"Şarkı tanıma bu bilgisayarda yok.", "Song recognition is not available on this computer."},
    {"Dinleniyor…", "Listening…"},
    {"Vazgeç", "Cancel"},
    {"Apple Music'te aç", "Open in Apple Music",
     "Oynatıcıda aç",
     "Open in the player"},
    {"Dikkat ışığı (pil çok azken, şarja takılınca)",
     "Attention glow (very low battery, plugging in)"},
    {"Dikkat ışığı (Claude Code onayı, pil çok azken, şarja takılınca)",
     "Attention glow (Claude Code approval, very low battery, plugged in)"},
    {"Müzik çalarken adanın çevresi kapak renginde, sesin şiddetine göre parlar. macOS bir kez "
     "Sistem Sesi Kaydı izni sorar ve dinlerken menü çubuğunda mor bir nokta gösterir: ses "
     "kaydedilmez, saklanmaz, gönderilmez; yalnızca anlık şiddeti ölçülür.",
     "While music plays, the island glows in the artwork’s colour and moves with how loud it is. "
     "macOS asks once for System Audio Recording permission and shows a purple dot in the menu bar "
     "while it listens: audio is never recorded, saved or sent; only its loudness is measured.",
     "Müzik çalarken adanın çevresi kapak renginde, sesin şiddetine göre parlar. Ses "
     "sunucusundan yalnızca anlık şiddeti ölçülür: ses kaydedilmez, saklanmaz, gönderilmez.",
     "While music plays, the island glows in the artwork’s colour and moves with how loud it "
     "is. Only its loudness is measured from the sound server: audio is never recorded, "
     "saved or sent."},
    {"Ortam aydınlık", "Bright light"},
    {"Ortam aydınlıkken macOS klavye ışığını kapalı tutar. Yeniden denemek için tıkla.",
     "macOS keeps the keyboard backlight off in bright light. Click to try again.",
     "Bu bilgisayar klavye ışığını şu an kapalı tutuyor. Yeniden denemek için tıkla.",
     "This computer keeps the keyboard backlight off right now. Click to try again."},
    {"Raf", "Shelf"},
    {"Yeni bildirim", "New notification"},
    {"Tam Disk Erişimi", "Full Disk Access"},
    {"Velka Notch artık bildirimleri ve açık Odak'ı görebiliyor.",
     "Velka Notch can now see your notifications and the active Focus."},
    {"Velka Notch diğer uygulamaların bildirimlerini ve açık Odak'ı yalnızca bu izinle "
     "okuyabiliyor. Hiçbir şey Mac'inden çıkmaz.",
     "Velka Notch can only read other apps' notifications and the active Focus with this "
     "permission. Nothing leaves your Mac.",
     "Velka Notch diğer uygulamaların bildirimlerini masaüstünün bildirim hizmetinden okur. "
     "Hiçbir şey bilgisayarından çıkmaz.",
     "Velka Notch reads other apps' notifications from the desktop's notification service. "
     "Nothing leaves your computer."},
    {"Bildirimler artık adada", "Notifications now live in the island"},
    {"macOS'un sağ üstte açılan bildirim kutularına artık ihtiyacın yok. Velka Notch onları "
     "gizlesin mi? Kutular hiç görünmez, bildirimler yine Bildirim Merkezi'nde kalır. Bunun için "
     "bir kez Erişilebilirlik izni ister.",
     "You no longer need macOS's notification banners in the top right. Should Velka Notch hide "
     "them? The banners never appear, and your notifications still stay in Notification Center. It "
     "asks for Accessibility permission once.",
     "Velka Notch bildirim hizmetini üstlenebilir: bildirimler masaüstünün kutuları yerine "
     "adada görünür. Üstlensin mi?",
     "Velka Notch can take over the notification service: notifications show in the island "
     "instead of the desktop's banners. Take it over?"},
    {"Kutuları Gizle", "Hide Banners"},
    {"Cevapla", "Reply"},
    {"Pencereyi Kapat", "Close Window"},
    {"Düzen", "Edit"},
    {"Geri Al", "Undo"},
    {"Yinele", "Redo"},
    {"Kes", "Cut"},
    {"Kopyala", "Copy"},
    {"Yapıştır", "Paste"},
    {"Tümünü Seç", "Select All"},
    {"Cevap yaz…", "Write a reply…"},
    {"Vazgeç (Esc)", "Cancel (Esc)"},
    {"Gönderildi", "Sent"},
    {"Gönderilemedi", "Couldn't send"},
    {"Uygulamada Aç", "Open in App"},
    {"Erişilebilirlik izni", "Accessibility permission"},
    {"Velka Notch artık macOS'un bildirim kutularını gizleyebilir.",
     "Velka Notch can now hide macOS notification banners.",
     "Velka Notch artık bildirim hizmetini üstlenebilir.",
     "Velka Notch can now take over the notification service."},
    {"Velka Notch macOS'un bildirim kutularını gizlemek ve adadan cevap vermek için bu izne "
     "ihtiyaç duyuyor.",
     "Velka Notch needs this permission to hide macOS notification banners and to reply from the "
     "island.",
     "Velka Notch bildirimleri adada göstermek ve adadan cevap vermek için bildirim "
     "hizmetini üstlenir.",
     "Velka Notch takes over the notification service to show notifications in the island "
     "and to reply from it."},
    {"Açılan pencerede “Sistem Ayarları'nı Aç”a bas.",
     "In the window that opens, click “Open System Settings”.",
     "Açılan pencerede “Masaüstü Ayarlarını Aç”a bas.",
     "In the window that opens, click “Open Desktop Settings”."},
    {"Listede Velka Notch'un anahtarını aç.", "Turn on the switch for Velka Notch in the list."},
    {"macOS'un bildirim kutularını gizle", "Hide macOS notification banners",
     "Bildirim hizmetini üstlen (kutular yerine ada)",
     "Take over the notification service (the island instead of banners)"},
    {"Erişilebilirlik izni gerekiyor.", "Accessibility permission is needed."},
    {"şimdi", "now"},
    {"%@ önce", "%@ ago"},
    {"Uygulama bildirimleri (WhatsApp, Mesajlar, Mail…)",
     "App notifications (WhatsApp, Messages, Mail…)"},
    {"Gönderen ve mesajı göster", "Show sender and message"},
    {"Uygulamalar", "Apps"},
    {"Henüz bildirim gönderen uygulama yok.", "No app has sent a notification yet."},
    {"macOS başka uygulamaların bildirimlerini yalnızca Tam Disk Erişimi olan uygulamalara "
     "okutuyor. Bildirimler Mac'inde okunur, hiçbir yere gönderilmez.",
     "macOS only lets apps with Full Disk Access read other apps' notifications. They're read on "
     "your Mac and never sent anywhere.",
     "Bu masaüstünde başka uygulamaların bildirimleri okunamıyor. Bildirimler bilgisayarında "
     "okunur, hiçbir yere gönderilmez.",
     "Other apps' notifications can't be read on this desktop. They're read on your computer "
     "and never sent anywhere."},
    {"Şarkı sözleri", "Lyrics"},
    // The lyrics-service note is built from the service host below.
    {"Sözleri göster", "Show lyrics"},
    {"Sözleri gizle", "Hide lyrics"},
    {"Bu şarkının sözleri bulunamadı", "No lyrics found for this song"},
    {"Bu şarkının zamanlı sözleri yok", "No synced lyrics for this song"},
    {"Enstrümantal", "Instrumental"},
    {"Boş", "Empty"},
    {"%@ dosya", "%@ files"},
    {"Hava", "Weather"},
    {"Hava durumu", "Weather"},
    {"Konum izni yok", "No location access"},
    {"Yükleniyor…", "Loading…"},
    {"Açık hava", "Clear"},
    {"Az bulutlu", "Mostly clear"},
    {"Parçalı bulutlu", "Partly cloudy"},
    {"Bulutlu", "Cloudy"},
    {"Sisli", "Foggy"},
    {"Gök gürültülü", "Thunderstorms"},
    {"Karla karışık yağmur", "Sleet"},
    {"Karlı", "Snow"},
    {"Şiddetli yağmur", "Heavy rain"},
    {"Sağanak", "Showers"},
    {"Hafif yağmur", "Light rain"},
    {"Yağmurlu", "Rain"},
    {"Bırak, rafa eklensin", "Drop to add to the shelf"},
    {"Dosyaları buraya bırak", "Drop files here"},
    {"Sonra sürükleyip çıkar ya da AirDrop ile gönder",
     "Drag them out later or send them with AirDrop",
     "Sonra sürükleyip çıkar",
     "Drag them out later"},
    {"Raf boş. Dosyaları çentiğe sürükle; burada bekler.",
     "The shelf is empty. Drag files onto the notch; they wait here."},
    {"Dosyalar gelmedi", "The files didn't arrive"},
    {"Sürüklendikleri uygulama onları vermedi", "The app they were dragged from didn't hand them over"},
    {"AirDrop ile Gönder", "Send with AirDrop",
     "Yakındakilere Gönder",
     "Send to Nearby"},
    {"Temizle", "Clear"},
    {"Finder'da Göster", "Show in Finder",
     "Dosya Yöneticisinde Göster",
     "Show in File Manager"},
    {"Raftan Kaldır", "Remove from Shelf"},
    {"Dosya rafı (dosyaları çentiğe sürükle)", "File shelf (drag files onto the notch)",
     "Dosya rafı (dosyaları adaya sürükle)", "File shelf (drag files onto the island)"},
    {"Şehir (boşsa konumun kullanılır)", "City (leave empty to use your location)"},
    {"Hava verisi: MET Norway (CC BY 4.0)", "Weather data: MET Norway (CC BY 4.0)"},
    {"Klavye dili", "Keyboard language"},
    {"Klavye dili değişince (TR, EN…)", "Keyboard input changes (TR, EN…)"},
    {"Koyu görünüm", "Dark"},
    {"Açık görünüm", "Light"},
    {"Solda", "Left"},
    {"Dil değişikliği Velka Notch yeniden başlayınca uygulanır.",
     "The language change applies when Velka Notch restarts."},
    {"Yeniden Başlat", "Restart"},
    {"Şu an çalan (Müzik, Spotify)", "Now playing (Music, Spotify)"},
    {"Mikrofon kullanımı", "Microphone use"},
    {"Müzik", "Music"},
    {"Aç", "Open"},
    {"Tasarım: %@", "Design: %@"},
    {"Şarj döngüsü", "Charge cycles"},
    {"Şarj aleti takılınca ya da çıkınca, pil %20 ve %10'a düşünce, dolunca ve şarj beklemeye "
     "geçince; ses düzeyi değişince, ses kapatılınca ya da ses çıkışı değişince çentikten açılır. "
     "Müzik ya da Spotify çalarken çentiğin yanında şarkının adı durur; duraklatınca bir dakika "
     "sonra kaybolur. Adaya tıklayınca açılır; açıkken tıklayınca ilgili ayarı açar. Yaklaşan "
     "toplantı, seçtiğin süre kadar önce kalan dakikayla görünür; Zoom, Meet, Teams gibi bir "
     "bağlantısı varsa “Katıl” ile açılır. İki parmakla tıklayınca (sağ tık) zamanlayıcı, "
     "kronometre, şu an çalan, ses çıkışı, pil, hava durumu, dosya rafı ve sıradaki takvim "
     "etkinliği tek bir panelde açılır. Yandaki baloncuğa tıklayınca o etkinlik adaya geçer. "
     "Çentiksiz ekranlarda ada ekranın üst ortasından açılır; üzerine gelme yalnızca çentikli "
     "ekranlarda çalışır.",
     "Opens from the notch when the charger is connected or removed, when the battery drops to 20% "
     "and 10%, when it is full and when charging goes on hold; when the volume changes, when sound "
     "is muted or when the sound output changes. While Music or Spotify plays, the song's title "
     "sits beside the notch; after you pause it disappears a minute later. Click the island to "
     "open it; click it while open to open the related setting. An upcoming meeting appears with "
     "the minutes left, as early as you choose; if it has a link such as Zoom, Meet or Teams, "
     "“Join” opens it. Click with two fingers (right-click) to open the timer, stopwatch, now "
     "playing, sound output, battery, weather, file shelf and the next calendar event in one "
     "panel. Click the bubble beside it to bring that activity onto the island. On screens without "
     "a notch the island opens from the top centre of the screen; hover works only on screens with "
     "a notch.",
     "Şarj aleti takılınca ya da çıkınca, pil %20 ve %10'a düşünce, dolunca ve şarj "
     "beklemeye geçince; ses düzeyi değişince, ses kapatılınca ya da ses çıkışı değişince "
     "çentikten açılır. Bir oynatıcı çalarken çentiğin yanında şarkının adı durur; "
     "duraklatınca bir dakika sonra kaybolur. Adaya tıklayınca açılır; açıkken tıklayınca "
     "ilgili ayarı açar. Yaklaşan toplantı, seçtiğin süre kadar önce kalan dakikayla "
     "görünür; Zoom, Meet, Teams gibi bir bağlantısı varsa “Katıl” ile açılır. Sağ "
     "tıklayınca zamanlayıcı, kronometre, şu an çalan, ses çıkışı, pil, hava durumu, dosya "
     "rafı ve sıradaki takvim etkinliği tek bir panelde açılır. Yandaki baloncuğa tıklayınca "
     "o etkinlik adaya geçer. Çentiksiz ekranlarda ada ekranın üst ortasından açılır; "
     "üzerine gelme yalnızca çentikli ekranlarda çalışır.",
     "Opens from the notch when the charger is connected or removed, when the battery drops "
     "to 20% and 10%, when it is full and when charging goes on hold; when the volume "
     "changes, when sound is muted or when the sound output changes. While a player plays, "
     "the song's title sits beside the notch; after you pause it disappears a minute later. "
     "Click the island to open it; click it while open to open the related setting. An "
     "upcoming meeting appears with the minutes left, as early as you choose; if it has a "
     "link such as Zoom, Meet or Teams, “Join” opens it. Right-click to open the timer, "
     "stopwatch, now playing, sound output, battery, weather, file shelf and the next "
     "calendar event in one panel. Click the bubble beside it to bring that activity onto "
     "the island. On screens without a notch the island opens from the top centre of the "
     "screen; hover works only on screens with a notch."},
    {"Panoda ara…", "Search clipboard…"},
    {"↩ yapıştır", "↩ paste"},
    {"↩ kopyala", "↩ copy"},
    {"Sonuç yok", "No results"},
    {"Yapıştırmak için ⌘V", "⌘V to paste"},
    {"Kısayol", "Shortcut"},
    {"%@ başka bir uygulamada kullanılıyor; başka bir kısayol seç.",
     "%@ is in use by another app; choose another shortcut."},
    {"Pano kısayolu kullanılamıyor", "Clipboard shortcut unavailable"},
    {"Arama kısayolu kullanılamıyor", "Search shortcut unavailable"},
    {"Bu masaüstü tuşları uygulamalara bırakmıyor: kısayol yalnızca bir X penceresi öndeyken çalışır. Her "
     "pencerede çalışması için masaüstünün ayarlarında bir tuşa “%@” komutunu bağla.",
     "This desktop keeps keys from applications: the shortcut works only while an X window is in front. To use "
     "it in every window, bind a key to the command “%@” in the desktop's settings."},
    {"%@ başka bir uygulamada; Ayarlar'dan başka birini seç.",
     "Another app uses %@; choose another in Settings."},
    {"Seçileni doğrudan yapıştır", "Paste the selection directly"},
    {"Yapıştırmak için Erişilebilirlik izni gerekiyor; o zamana kadar seçilen kopyalanır.",
     "Pasting needs Accessibility access; until then, the selection is copied."},
    {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca "
     "ya da kısayolla görünür; kısayolda yazarak ara, oklarla seç, Return'e bas. Yalnızca bu "
     "Mac'te saklanır, hiçbir yere gönderilmez. Parola yöneticilerinin gizli kopyaları "
     "kaydedilmez.",
     "Text, links, images and files you copy appear when you scroll down in the All Features panel "
     "or press the shortcut; with the shortcut, type to search, pick with the arrow keys and press "
     "Return. Stored only on this Mac and never sent anywhere. Hidden copies from password "
     "managers are not saved.",
     "Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı "
     "kaydırınca ya da kısayolla görünür; kısayolda yazarak ara, oklarla seç, Return'e bas. "
     "Yalnızca bu bilgisayarda saklanır, hiçbir yere gönderilmez. Parola yöneticilerinin "
     "gizli kopyaları kaydedilmez.",
     "Text, links, images and files you copy appear when you scroll down in the All Features "
     "panel or press the shortcut; with the shortcut, type to search, pick with the arrow "
     "keys and press Return. Stored only on this computer and never sent anywhere. Hidden "
     "copies from password managers are not saved."},
    {"Ekran görüntüleri ve kayıtları", "Screenshots and screen recordings"},
    {"Ekran görüntülerin %@ klasörüne kaydediliyor; macOS bir kez izin isteyecek.",
     "Your screenshots are saved to the %@ folder; macOS will ask for permission once.",
     "Ekran görüntülerin %@ klasörüne kaydediliyor; Velka Notch o klasörü izleyecek.",
     "Your screenshots are saved to the %@ folder; Velka Notch will watch that folder."},
    {"Erişime İzin Ver", "Allow Access"},
    {"İndirmeler (Safari, Chrome…)", "Downloads (Safari, Chrome…)",
     "İndirmeler (Firefox, Chrome…)",
     "Downloads (Firefox, Chrome…)"},
    {"Kayıt", "Recording"},
    {"Görüntü", "Screenshot"},
    {"Sürükle ya da aç", "Drag or open"},
    {"Ekran kaydı", "Screen recording"},
    {"Ekran görüntüsü", "Screenshot"},
    {"Rafa koy", "Add to Shelf"},
    {"Finder'da göster", "Show in Finder",
     "Dosya yöneticisinde göster",
     "Show in file manager"},
    {"Çöp Sepeti'ne taşı", "Move to Trash"},
    {"Çöp Sepeti'ne taşınamadı", "Couldn’t Move to Trash"},
    {"+%@ daha", "+%@ more"},
    {"%@ / %@", "%@ of %@"},
    {"İndiriliyor…", "Downloading…"},
    {"İndirildi", "Downloaded"},
    {"Bu etkinliği gizle", "Hide this event"},
    {"Müzik bu çalmanın sırasını vermiyor (radyo, Sıradakiler ya da kütüphane dışı şarkı)",
     "Music doesn't share the order for this (radio, Up Next or a song outside your library)",
     "Oynatıcı bu çalmanın sırasını vermiyor",
     "The player doesn't share the order for this"},
    {"Videonun sesini buradan değiştirmek için Safari'de Geliştir menüsünden “Apple Events'ten "
     "gelen JavaScript'e izin ver”i aç (menü yoksa Ayarlar → Gelişmiş → Web geliştiricileri için "
     "özellikleri göster).",
     "To change the video's volume here, turn on Develop → “Allow JavaScript from Apple Events” in "
     "Safari (if there's no Develop menu: Settings → Advanced → Show features for web "
     "developers).",
     "Videonun sesi buradan değiştirilemiyor; tarayıcı sesini masaüstüne vermiyor.",
     "The video's volume can't be changed here; the browser doesn't share it with the "
     "desktop."},
    {"Videonun sesini buradan değiştirmek için %@ uygulamasında menüden Görünüm → Geliştirici → "
     "“Apple Events'ten gelen JavaScript'e izin ver”i aç.",
     "To change the video's volume here, turn on View → Developer → “Allow JavaScript from Apple "
     "Events” in %@.",
     "Videonun sesi buradan değiştirilemiyor; %@ sesini masaüstüne vermiyor.",
     "The video's volume can't be changed here; %@ doesn't share it with the desktop."},
    {"Çalma listesi", "Playlist"},
    {"Çalma listesi (karışık)", "Playlist (shuffled)"},
    {"Karışık çalarken Müzik listedeki sırayla gitmeyebilir",
     "While shuffling, Music may not follow the list order",
     "Karışık çalarken oynatıcı listedeki sırayla gitmeyebilir",
     "While shuffling, the player may not follow the list order"},
    {"Listede sonraki şarkı yok", "No more songs in this list"},
    {"%@ sesi", "%@ volume"},
    {"Veri", "Data"},
    {"Tam ekranda gizle", "Hide in full screen"},
    {"Video, film, oyun ya da tam ekrana alınmış bir uygulama varken ada gizlenir. Claude Code'un "
     "onay istekleri ve soruları ile kısayolla açtığın pano yine görünür.",
     "The island hides while a video, film, game or full-screen app is showing. Claude Code's "
     "approval requests and questions, and the clipboard you open with the shortcut, still "
     "appear."},
    {"Veri kullanımı geçmişini siler", "Clears the data usage history"},
    {"Hangi Wi-Fi'de ne kadar veri kullandığın burada görünsün mü? Yalnızca bu Mac'te tutulur.",
     "See how much data you use on each Wi-Fi network here? It stays on this Mac.",
     "Hangi Wi-Fi'de ne kadar veri kullandığın burada görünsün mü? Yalnızca bu bilgisayarda "
     "tutulur.",
     "See how much data you use on each Wi-Fi network here? It stays on this computer."},
    {"Kaydetmeye başla", "Start tracking"},
    {"Wi-Fi ağlarının adları için macOS Konum izni istiyor; o zamana kadar hepsi “Wi-Fi” diye "
     "toplanır.",
     "macOS needs Location access to show Wi-Fi network names; until then they're all counted as "
     "“Wi-Fi”.",
     "Wi-Fi ağlarının adları okunamıyor; o zamana kadar hepsi “Wi-Fi” diye toplanır.",
     "Wi-Fi network names can't be read; until then they're all counted as “Wi-Fi”."},
    {"Ölçüm başladı; birkaç dakika içinde burada görünür.",
     "Tracking has started; your usage shows up here within a few minutes."},
    {"Bugün %@", "Today %@"},
    {"Bu ay %@", "This month %@"},
    {"Bu ay %@ indirildi, %@ gönderildi", "This month: %@ downloaded, %@ uploaded"},
    {"Kişisel erişim noktası", "Personal Hotspot"},
    {"Kablolu", "Wired"},
    {"Kablolu ağ", "Wired network"},
    {"Bağlı · %@", "Connected · %@"},
    {"Wi-Fi'ye göre veri kullanımını kaydet", "Track data usage by Wi-Fi network"},
    {"Veri Kullanımı", "Data Usage"},
    {"Hangi Wi-Fi'de, kablolu ağda ya da iPhone erişim noktasında bugün ve bu ay ne kadar veri "
     "kullandığın Tüm Özellikler panelinin Veri sekmesinde görünür; yalnızca Velka Notch açıkken "
     "sayılır. Wi-Fi adları için macOS Konum izni ister. Yalnızca bu Mac'te, 90 gün saklanır; "
     "hiçbir yere gönderilmez.",
     "How much data you use today and this month on each Wi-Fi network, wired network or iPhone "
     "hotspot shows in the Data tab of the All Features panel; it's counted only while Velka Notch "
     "is running. macOS needs Location access for Wi-Fi names. It's kept only on this Mac, for 90 "
     "days, and never sent anywhere.",
     "Hangi Wi-Fi'de, kablolu ağda ya da telefonun erişim noktasında bugün ve bu ay ne kadar "
     "veri kullandığın Tüm Özellikler panelinin Veri sekmesinde görünür; yalnızca Velka "
     "Notch açıkken sayılır. Yalnızca bu bilgisayarda, 90 gün saklanır; hiçbir yere "
     "gönderilmez.",
     "How much data you use today and this month on each Wi-Fi network, wired network or "
     "phone hotspot shows in the Data tab of the All Features panel; it's counted only while "
     "Velka Notch is running. It's kept only on this computer, for 90 days, and never sent "
     "anywhere."},
    {"Bağlanılamadı; şifreyi kontrol et.", "Couldn't connect; check the password."},
    {"Hızlı Ayarlar", "Quick Settings"},
    {"Uyanık tut", "Keep Awake"},
    {"Susturuldu", "Muted"},
    {"Karanlık mod", "Dark Mode"},
    {"Masaüstü simgeleri", "Desktop Icons"},
    {"Gizli", "Hidden"},
    {"Görünüyor", "Shown"},
    {"Ekranı kilitle", "Lock Screen"},
    {"%@ cihaz bağlı", "%@ connected"},
    {"Kapatana kadar", "Until turned off"},
    {"Bitiş %@", "Until %@"},
    {"Wi-Fi kapalı.", "Wi-Fi is off."},
    {"Wi-Fi aygıtı yok.", "No Wi-Fi device."},
    {"NetworkManager çalışmıyor.", "NetworkManager is not running."},
    {"Bağlanılamadı.", "Could not connect."},
    {"Ağların adlarını görmek için macOS Konum izni gerekiyor.",
     "macOS needs Location access to show network names.",
     "Ağların adları okunamıyor.",
     "Network names can't be read."},
    {"Ağlar aranıyor…", "Looking for networks…"},
    {"Yakında ağ bulunamadı.", "No networks nearby."},
    {"“%@” ağının şifresi", "Password for “%@”"},
    {"Şifre", "Password"},
    {"Bağlan", "Join"},
    {"Şifre yalnızca macOS'a verilir, Velka Notch saklamaz.",
     "The password goes only to macOS; Velka Notch doesn't keep it.",
     "Şifre yalnızca NetworkManager'a verilir, Velka Notch saklamaz.",
     "The password goes only to NetworkManager; Velka Notch does not keep it."},
    {"Bluetooth kapalı.", "Bluetooth is off."},
    {"Eşleşmiş cihaz yok.", "No paired devices."},
    {"Bağlı · ayırmak için dokun", "Connected · tap to disconnect"},
    {"Bağlanmak için dokun", "Tap to connect"},
    {"Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için.",
     "Your Mac and display stay awake; for a download, a presentation or a long job.",
     "Bilgisayarın ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için.",
     "Your computer and display stay awake; for a download, a presentation or a long job."},
    {"Kapatana kadar uyanık", "Awake until turned off"},
    {"Uyanık · bitiş %@", "Awake · until %@"},
    {"Uyanık tutuluyor", "Keeping awake"},
    {"Velka Notch: Uyanık tut", "Velka Notch: Keep Awake"},
    {"Kullanılamıyor", "Unavailable"},
    {"NetworkManager yok", "No NetworkManager"},
    {"Wi-Fi aygıtı yok", "No Wi-Fi device"},
    {"Bu masaüstünde yok", "Not on this desktop"},
    {"Night Shift", "Night Shift",
     "Gece ışığı", "Night Light"},
    {"Uyanık tutulamıyor: sistem veri yolu (D-Bus) yok.",
     "Can't keep awake: there is no system bus (D-Bus)."},
    {"Uyanık tutulamıyor: oturum yöneticisi (logind) yok.",
     "Can't keep awake: there is no login manager (logind)."},
    {"Uyanık tutulamıyor: sistem veri yolu yanıt vermedi.",
     "Can't keep awake: the system bus did not answer."},
    {"Uyanık tutulamıyor: %@", "Can't keep awake: %@"},
    {"Wi-Fi kapalı", "Wi-Fi off"},
    {"İnternet hızı", "Internet speed"},
    {"Ölç", "Test"},
    {"macOS'un hız testiyle ölçer (yaklaşık 15 saniye; Apple'ın sunucularına bağlanır)",
     "Uses macOS's speed test (about 15 seconds; connects to Apple's servers)",
     "Hız testi bu bilgisayarda yok",
     "The speed test isn't available on this computer"},
    {"Ölçülüyor… %@ sn", "Testing… %@ s"},
    {"Ölçülemedi; bağlantıyı kontrol et.", "Couldn't test; check your connection."},
    {"Bu ağda henüz ölçülmedi", "Not tested on this network yet"},
    {"Oturum", "Session"},
    {"Hafta", "Week"},
    {"Claude planının kullanımı (Claude Code'un durum satırından)",
     "Claude plan usage (from Claude Code's status line)"},
    {"Ağ", "Network"},
    {"Ses", "Sound"},
    {"Ekran Süresi", "Screen Time"},
    {"Genel", "General"},
    {"Erişilebilirlik", "Accessibility"},
    {"Gizlilik ve Güvenlik", "Privacy & Security"},
    {"Masaüstü ve Dock", "Desktop & Dock"},
    {"Ekranlar", "Displays"},
    {"Duvar Kâğıdı", "Wallpaper"},
    {"Touch ID ve Parola", "Touch ID & Password"},
    {"Kullanıcılar ve Gruplar", "Users & Groups"},
    {"İnternet Hesapları", "Internet Accounts"},
    {"Klavye", "Keyboard"},
    {"İzleme Dörtgeni", "Trackpad"},
    {"Fare", "Mouse"},
    {"Yazıcılar ve Tarayıcılar", "Printers & Scanners"},
    {"Yazılım Güncelleme", "Software Update"},
    {"Dil ve Bölge", "Language & Region"},
    {"Tarih ve Saat", "Date & Time"},
    {"Paylaşma", "Sharing"},
    {"Takvime ekle: %@ · %@", "Add to Calendar: %@ · %@"},
    {"Sistem Ayarları", "System Settings",
     "Masaüstü Ayarları",
     "Desktop Settings"},
    {"Takvime eklendi", "Added to Calendar"},
    {"Takvime eklenemedi", "Couldn’t add to Calendar"},
    {"Gizlilik ve Güvenlik → Takvimler'den izin ver", "Allow in Privacy & Security → Calendars"},
    {"Görünüş", "Appearance"},
    {"Menü Çubuğu", "Menu Bar",
     "Sistem Tepsisi",
     "Tray"},
    {"Kilitli Ekran", "Lock Screen"},
    {"Saklama Alanı", "Storage"},
    {"AirDrop ve Süreklilik", "AirDrop & Continuity",
     "Yakın Paylaşım",
     "Nearby Sharing"},
    {"Oturum Açma Öğeleri", "Login Items"},
    {"Konuşma tanıma izni yok; metin hızla akıyor",
     "No speech recognition permission; scrolling at set speed"},
    {"Bu dilde cihaz üstü tanıma yok (Klavye → Dikte); metin hızla akıyor",
     "No on-device recognition for this language (Keyboard → Dictation); scrolling at set speed"},
    {"Mikrofon dinlenemedi; metin hızla akıyor",
     "Couldn’t listen to the microphone; scrolling at set speed"},
    {"Sesle", "By voice"},
    {"Metin konuştukça akar. Konuşma Mac'inde tanınır; hiçbir yere gönderilmez, kaydedilmez.",
     "The text scrolls as you speak. Speech is recognized on your Mac; it is never sent anywhere "
     "or recorded.",
     "Metin konuştukça akar. Konuşma bu bilgisayarda tanınır; hiçbir yere gönderilmez, "
     "kaydedilmez.",
     "The text scrolls as you speak. Speech is recognized on this computer; it is never sent "
     "anywhere or recorded."},
    {"Durdu", "Stopped"},
    {"Dinliyor", "Listening"},
    {"Hazırlanıyor…", "Getting ready…"},
    {"Kilit ekranında göster", "Show on Lock Screen"},
    {"Ekran kilitliyken müzik, zamanlayıcı ve pil kilit ekranında da görünür. Bildirimler, pano, "
     "takvim ve Claude Code istekleri görünmez.",
     "While your Mac is locked, music, timers and battery also show on the Lock Screen. "
     "Notifications, the clipboard, calendar and Claude Code requests don’t.",
     "Bu masaüstünde ada kilit ekranının üstünde görünmez.",
     "On this desktop the island does not show above the lock screen."},
    {"Menü çubuğu: %@ görüntü", "Menu bar: %@ images",
     "Sistem tepsisi: %@ görüntü",
     "Tray: %@ images"},
    {"Menüler: %@ görüntü", "Menus: %@ images"},
    {"Ada durumları: %@ görüntü", "Island states: %@ images"},
    {"Havadaki ada: %@ görüntü", "Floating island: %@ images"},
    {"Pencereler: %@ görüntü", "Windows: %@ images"},
    {"Önizlemeler: %@", "Previews: %@"},
    {"Önizleme klasörü yazılamıyor: %@ (%@)", "Cannot write the preview folder: %@ (%@)"},
};

}  // namespace

// Builds the Turkish note anew on each call and returns it by value. The result is both a text to
// show and the key under which table() files the English note, so a caller has to look it up with
// this function's result and not with a typed copy. With HOST as the host it reads "Sözler
// HOST'ten alınır; ..." and lookup() then gives "Lyrics come from HOST; ...". A change of wording
// here moves the key along with it, but the English text in table() has to be changed by hand.
std::string English::lyricsServiceNote() {
    // The Turkish ending 'ten after the host follows the sound of the host's last syllable; other
    // names take 'den, 'dan or 'tan. A new host may therefore need another ending here, while the
    // English sentence needs no such change. The leading literal is made a std::string first
    // because + cannot join a string literal to another character array or view and give a string.
    return std::string("Sözler ") + std::string(lyricsServiceHost) +
           "'ten alınır; çalan şarkının adı ve sanatçısı oraya gönderilir.";
}

// Index from Turkish key to English text, built once from kPairs plus the lyrics-service note. The
// map owns copies of its strings and is const after the build, so the addresses of its values stay
// the same until static objects are destroyed at exit; lookup() relies on this when it hands out
// pointers. The iteration order is unspecified, so code that needs the order of the interface
// should walk rows() instead. Only a row's first two texts go in: "Menü Çubuğu" is a key here,
// while its desktop form "Sistem Tepsisi" is not.
const std::unordered_map<std::string, std::string>& English::table() {
    // The language runs this initializer once, even when several threads make the first call
    // together: the others wait until the map is complete. Later calls only read it. If building
    // throws, for example for lack of memory, the static counts as not initialized and the next
    // call tries again.
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        // Room for each row and for the one note added after the loop, so filling the map causes
        // no rehash. The figure is only a matter of speed: if more entries are added below without
        // changing it, the map still grows by itself.
        t.reserve(std::size(kPairs) + 1);
        // emplace leaves an existing entry alone, so if a Turkish key were repeated, the first row
        // would win and the later translation would be dropped without a message. Two places that
        // share one Turkish word but need different English words therefore need different keys.
        // Case alone is enough to keep keys apart: "Pil Yok" gives "No Battery" and "Pil yok"
        // gives "No battery". The reverse is not a problem, since several keys may share one
        // English text: "Sol" and "Solda" both give "Left".
        for (const Row& row : kPairs) t.emplace(std::string(row.turkish), std::string(row.english));
        // This entry cannot stand in kPairs because its key contains the service host and is
        // joined at run time, while the array is constexpr and holds fixed texts. Calling
        // lyricsServiceNote() for the key, instead of repeating the sentence, keeps the stored key
        // byte for byte equal to what callers get from the same function.
        t.emplace(lyricsServiceNote(),
                  std::string("Lyrics come from ") + std::string(lyricsServiceHost) +
                      "; the title and artist of the playing song are sent there.");
        // The filled local map becomes the static by move or without a copy at all. From here on
        // it is const, so no entry can be added or removed later.
        return t;
    }();
    return table;
}

// A view of kPairs itself, in array order and without a copy; it stays valid for the whole run
// because the array has static storage. It shows the two-text and the four-text rows alike, so a
// reader of the desktop texts has to check that they are not empty. The lyrics-service note is not
// among the rows: code that checks or lists every translation through this span has to treat that
// note separately.
std::span<const English::Row> English::rows() { return kPairs; }

// Finds the whole row that carries a desktop wording for this key, so that the caller can take the
// Turkish or the English form from it. The key is the row's first Turkish text, the same one
// lookup() takes, never the desktop text itself: "Menü Çubuğu" finds the row with "Sistem Tepsisi"
// and "Tray", while "Sistem Tepsisi" finds nothing. A null result covers two cases that cannot be
// told apart here: the key is unknown, or its row has one wording for both systems, as with
// "Klavye". lookup() separates them, since it still gives "Keyboard" for the latter.
const English::Row* English::linuxForm(std::string_view key) {
    // Keys and values here borrow from kPairs instead of copying: the views point at string
    // literals and the pointers at array elements, both of which last for the whole run. This
    // holds only as long as the rows stay in static storage; if they were ever built in a local
    // container, each entry would dangle. As in table(), the first call builds the index and
    // simultaneous first calls wait for it.
    static const std::unordered_map<std::string_view, const Row*> forms = [] {
        std::unordered_map<std::string_view, const Row*> m;
        // Iterating by reference matters, because the address of the row is stored: with a copy as
        // the loop variable, each pointer would refer to an object that is gone after its turn. A
        // row with two texts has an empty linuxTurkish and is skipped, which is what makes a
        // missing entry mean "no separate wording". So a new row must give its desktop texts as a
        // pair: an English one without a Turkish one would be passed over. On a repeated key the
        // first row that has a desktop form is kept.
        for (const Row& row : kPairs)
            if (!row.linuxTurkish.empty()) m.emplace(row.turkish, &row);
        return m;
    }();
    // The view can be searched for directly because the map's key type is string_view as well; no
    // string is allocated. Hash and comparison go by the characters and not by the address, so a
    // key built at run time matches the literal in kPairs.
    const auto it = forms.find(key);
    // The end test must come before the entry is read, since the end iterator has no element. The
    // pointer that is returned refers to the array element, so it may be kept and must not be
    // deleted.
    return it == forms.end() ? nullptr : it->second;
}

// Gives the English text for a Turkish key, or null when the table has no such key; null is thus
// different from a translation that happens to equal its key, as with "Normal". The match is exact
// to the byte: "Velka Notch’tan Çık" with its curved apostrophe is found, and the same words with
// a straight one are not. Placeholders are part of the key and stay in the answer, so a text has
// to be looked up before its values are filled in: "Pil %@" gives "Battery %@", while "Pil 80"
// gives null.
const std::string* English::lookup(std::string_view key) {
    // Bound by reference on purpose: the pointer returned below refers to a value inside this map.
    // A copy of the map would be destroyed on return and leave that pointer dangling, besides
    // copying each text on every call.
    const auto& t = table();
    // The map is keyed by std::string with the default hash and comparison, so find() needs a
    // std::string and a string_view does not turn into one by itself. The temporary key is needed
    // only during the search; the result points at the stored value and not at this copy, so the
    // caller's key may go away afterwards.
    auto it = t.find(std::string(key));
    // The address of the stored text is returned, not a copy. Elements of an unordered_map keep
    // their address and this map does not change after it is built, so the pointer may be kept
    // while the program runs, though not used by code that runs after static objects have been
    // destroyed.
    return it == t.end() ? nullptr : &it->second;
}

}  // namespace app
