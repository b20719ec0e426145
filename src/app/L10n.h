#pragma once
// The interface language and the translation of the interface's texts.
//
// Every user-visible text is written in Turkish and passed through `L`; when
// the effective language is English the English table gives the text, else
// (and for texts the table lacks) the Turkish key is shown.
//
// Guarantees:
// - `L10n::load()` runs once, on the main thread, before any window, menu or
//   report exists; the language it chooses is fixed for the process.
// - The effective language of `AppLanguage::system` is worked out again on
//   every call from the preferred-languages list of that moment.
// - `L` may be called from any thread.
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/AppLanguage.h"

namespace app {

class L10n {
public:
    // Chooses the language: VELKA_LANG "en" or "tr" (exactly), else the
    // `language` of the stored settings record, else `system`.
    static void load();
    static AppLanguage language();

    // The effective language: `english`, or `turkish` ("system" resolved).
    static AppLanguage effective();
    static bool isEnglish() { return effective() == AppLanguage::english; }
    // The locale for numbers, dates and times: "en_US" or "tr_TR".
    static std::string locale();

    // Whether the texts read as on the Linux desktop (this computer, the
    // file manager, what only a Mac has) rather than as on the Mac. Set by
    // the desktop's composition root for its life; the simulated Mac, the
    // demo and the preview keep the Mac's words.
    static void setLinuxDesktop(bool on);
    static bool linuxDesktop();

    // The effective language that `language` stands for, given the first
    // preferred language (empty when the list is empty).
    static AppLanguage resolve(AppLanguage language, std::string_view firstPreferredLanguage);
};

// The text for a Turkish key in the effective language.
std::string L(std::string_view key);

// The localised template with its placeholders filled: positional ones
// ("%1$@", "%2$@", ...) when the template has "%1$@", else each "%@" in turn
// takes the next argument. Arguments are inserted as they are, never read
// as placeholders themselves; unused arguments are dropped and unfilled
// placeholders stay.
std::string L(std::string_view key, std::initializer_list<std::string_view> arguments);

// The placeholder filling of `L(_:_:)` on an already localised template.
std::string fillTemplate(std::string_view localized, std::initializer_list<std::string_view> arguments);

}  // namespace app
