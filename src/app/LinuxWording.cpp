#include "app/LinuxWording.h"

namespace app {

const std::unordered_map<std::string, LinuxWording::Entry>& LinuxWording::table() {
    static const std::unordered_map<std::string, Entry> table{
        {"Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için.",
         {"Bilgisayarın ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için.",
          "Your computer and display stay awake; for a download, a presentation or a long job."}},
        {"Mac'i uyanık tut (1 saat)", {"Bilgisayarı uyanık tut (1 saat)", "Keep the computer awake (1 hour)"}},
        {"Metin konuştukça akar. Konuşma Mac'inde tanınır; hiçbir yere gönderilmez, kaydedilmez.",
         {"Metin konuştukça akar. Konuşma bu bilgisayarda tanınır; hiçbir yere gönderilmez, kaydedilmez.",
          "The text scrolls as you speak. Speech is recognized on this computer; it is never sent anywhere or "
          "recorded."}},
        // The desktop keeps no icon appearance to follow: "system" is the
        // classic look there, and the glass look is there to choose.
        {"Sistemi takip et: Sistem Ayarları → Görünüş'te simgeler Renksiz ya da Renkli ise ada koyu camdan, "
         "simgeler tek renk olur; değilse siyah ada ve renkli simgeler. Cam macOS 26 ve sonrasında.",
         {"Sistemi takip et: bu masaüstünün izlenecek bir simge görünüşü yok; ada siyah, simgeler renkli olur. "
          "Koyu cam ve tek renk simgeler için Cam'ı seç.",
          "Follow the system: this desktop has no icon appearance to follow, so the island is black with colour "
          "icons. Choose Glass for dark glass with one-colour icons."}},
        // Only a Mac's banners can be hidden; the desktop's own are not.
        {"macOS'un bildirim kutularını gizle",
         {"Bildirim kutularını gizle (yalnızca macOS)", "Hide notification banners (macOS only)"}},
        {"Velka Notch artık macOS'un bildirim kutularını gizleyebilir.",
         {"Velka Notch bildirim kutularını yalnızca macOS'ta gizleyebilir.",
          "Velka Notch can hide notification banners on macOS only."}},
        // The island does not show above a Linux lock screen.
        {"Ekran kilitliyken müzik, zamanlayıcı ve pil kilit ekranında da görünür. Bildirimler, pano, takvim ve "
         "Claude Code istekleri görünmez.",
         {"Bu masaüstünde ada kilit ekranının üstünde görünmez.",
          "On this desktop the island does not show above the lock screen."}},
        {"Bu Mac'te bulunamadı", {"Bu bilgisayarda bulunamadı", "Not found on this computer"}},
        // No screen-cast portal or no PipeWire: the session cannot record.
        {"Ekran kaydı macOS 15 ya da sonrasını gerektirir",
         {"Bu oturumda ekran kaydedilemiyor", "The screen can't be recorded in this session"}},
        // The desktop asks the person which screen to share.
        {"Ekran kaydı başlamadı (Ekran Kaydı izni?)",
         {"Ekran kaydı başlamadı (ekran paylaşımına izin verildi mi?)",
          "Screen recording didn’t start (was screen sharing allowed?)"}},
        // The desktop's Wi-Fi password goes to NetworkManager, which joins.
        {"Şifre yalnızca macOS'a verilir, Velka Notch saklamaz.",
         {"Şifre yalnızca NetworkManager'a verilir, Velka Notch saklamaz.",
          "The password goes only to NetworkManager; Velka Notch does not keep it."}},
        {"Çentikte uygulama başlat, dosya bul, hesap yap ya da “5 dk” yazıp zamanlayıcı kur. Panelin üstündeki "
         "büyüteçle de açılır. Aranan hiçbir şey Mac’inden çıkmaz; “Web’de ara” yalnızca seçince tarayıcını açar.",
         {"Çentikte uygulama başlat, dosya bul, hesap yap ya da “5 dk” yazıp zamanlayıcı kur. Panelin üstündeki "
          "büyüteçle de açılır. Aranan hiçbir şey bilgisayarından çıkmaz; “Web’de ara” yalnızca seçince "
          "tarayıcını açar.",
          "Open apps, find files, do sums or type “5 min” to start a timer, right in the notch. The magnifying "
          "glass at the top of the panel opens it too. Nothing you search leaves your computer; “Search the web” "
          "only opens your browser when you pick it."}},
        {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca görünür; "
         "tıklayınca yeniden kopyalanır. Yalnızca bu Mac'te saklanır, hiçbir yere gönderilmez. Parola "
         "yöneticilerinin gizli kopyaları kaydedilmez.",
         {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca görünür; "
          "tıklayınca yeniden kopyalanır. Yalnızca bu bilgisayarda saklanır, hiçbir yere gönderilmez. Parola "
          "yöneticilerinin gizli kopyaları kaydedilmez.",
          "Text, links, images and files you copy appear when you scroll down in the All Features panel; click "
          "one to copy it again. Kept only on this computer and never sent anywhere. Hidden copies from password "
          "managers are not saved."}},
        {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca ya da "
         "kısayolla görünür; kısayolda yazarak ara, oklarla seç, Return'e bas. Yalnızca bu Mac'te saklanır, "
         "hiçbir yere gönderilmez. Parola yöneticilerinin gizli kopyaları kaydedilmez.",
         {"Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı kaydırınca ya da "
          "kısayolla görünür; kısayolda yazarak ara, oklarla seç, Return'e bas. Yalnızca bu bilgisayarda "
          "saklanır, hiçbir yere gönderilmez. Parola yöneticilerinin gizli kopyaları kaydedilmez.",
          "Text, links, images and files you copy appear when you scroll down in the All Features panel or press "
          "the shortcut; with the shortcut, type to search, pick with the arrow keys and press Return. Stored "
          "only on this computer and never sent anywhere. Hidden copies from password managers are not saved."}},
        {"Kopyaladıkların burada bir hafta saklansın mı? Yalnızca bu Mac'te tutulur.",
         {"Kopyaladıkların burada bir hafta saklansın mı? Yalnızca bu bilgisayarda tutulur.",
          "Keep what you copy here for a week? It stays on this computer."}},
        {"Finder'da Göster", {"Dosya Yöneticisinde Göster", "Show in File Manager"}},
        {"Finder'da göster", {"Dosya yöneticisinde göster", "Show in file manager"}},
        {"Finder'da göstermek için tıkla",
         {"Dosya yöneticisinde göstermek için tıkla", "Click to show in the file manager"}},
    };
    return table;
}

const LinuxWording::Entry* LinuxWording::lookup(std::string_view key) {
    const auto& all = table();
    const auto it = all.find(std::string(key));
    return it == all.end() ? nullptr : &it->second;
}

}  // namespace app
