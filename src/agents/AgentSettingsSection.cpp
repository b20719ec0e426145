/*
 * Builds the settings section for the agents and carries out its connect and disconnect buttons. A
 * button changes one agent's config file through `AgentSetup`, after which the model reads both
 * files again, so the rows show what is on disk and not what the action was meant to achieve. The
 * switches bypass the model and write straight to the settings store. Bindings and button
 * callbacks hold plain pointers to the store and the model, so both must outlive the view.
 */
#include "agents/AgentSettingsSection.h"

#include "app/L10n.h"
#include "ui/controls/Button.h"
#include "ui/controls/Form.h"
#include "ui/controls/Toggle.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace agents {

using app::L;
using app::StatusStyle;
using ui::Binding;
using ui::View;
using Status = AgentSetup::Status;

AgentSetupModel::AgentSetupModel(std::filesystem::path home, std::string executable)
    : home_(std::move(home)), executable_(std::move(executable)) {
    refresh();
}

// Leaves `error` alone, so the message of a failed action survives the refresh that ends `run`.
void AgentSetupModel::refresh() {
    claude = AgentSetup::claudeStatus(claudeFile());
    codex = AgentSetup::codexStatus(codexFile());
}

// The model keeps one error for both agents, and only a successful action clears it: connecting
// Codex also removes the message of an earlier Claude failure.
template <class Action>
void AgentSetupModel::run(Action action) {
    try {
        action();
        error = std::nullopt;
    } catch (const AgentSetup::SetupError& e) {
        // Handlers are tried in order, so this one comes before the general one to keep the text
        // of `description()`.
        error = e.description();
    } catch (const std::exception& e) {
        error = std::string(e.what());
    }
    // Reached after a caught failure too, since the file's state has to be read and not assumed.
    refresh();
}

void AgentSetupModel::connectClaude() {
    run([&] { AgentSetup::connectClaude(claudeFile(), executable_); });
}
void AgentSetupModel::disconnectClaude() {
    run([&] { AgentSetup::disconnectClaude(claudeFile()); });
}
void AgentSetupModel::connectCodex() {
    run([&] { AgentSetup::connectCodex(codexFile(), executable_); });
}
void AgentSetupModel::disconnectCodex() {
    run([&] { AgentSetup::disconnectCodex(codexFile()); });
}

namespace {

View note(std::string text) {
    return ui::Text(std::move(text))
        .font(ui::Font::caption())
        .foregroundStyle(ui::ShapeStyle::secondary())
        .fixedSize(false, true);
}

// The untranslated title serves as the id, which therefore stays the same in every language.
View toggle(app::SettingsStore& store, const char* title, bool StatusStyle::* member) {
    auto* st = &store;
    return ui::Toggle(L(title), Binding<bool>([st, member] { return st->style.value().*member; },
                                              [st, member](const bool& v) {
                                                  // Starts from the style as it is at the moment of
                                                  // the click, not as it was when drawn, so changes
                                                  // made to other fields in between are kept.
                                                  auto next = st->style.value();
                                                  next.*member = v;
                                                  st->style = next;
                                              }))
        .id(title);
}

// A button is offered in two states only. With `notInstalled` or `otherNotify` the row is just
// text, so another program's notify setting can't be replaced from here.
View row(const std::string& title, Status status, std::function<void()> connect, std::function<void()> disconnect) {
    std::string text;
    ui::ShapeStyle color = ui::ShapeStyle::secondary();
    switch (status) {
        case Status::notInstalled: text = L("Bu Mac'te bulunamadı"); break;
        case Status::disconnected: text = L("Bağlı değil"); break;
        case Status::connected:
            text = L("Bağlı");
            color = ui::Color::green;
            break;
        case Status::otherNotify: text = L("Başka bir bildirim programı tanımlı; değiştirilmedi"); break;
    }
    std::vector<View> items{
        ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 1},
                   {ui::Text(title), ui::Text(text).font(ui::Font::caption()).foregroundStyle(color)}),
        ui::Spacer()};
    // The ids come from the title: a disconnected "Codex" row gets "Codex-connect".
    if (status == Status::disconnected) items.push_back(ui::Button(L("Bağla"), connect).id(title + "-connect"));
    if (status == Status::connected)
        items.push_back(ui::Button(L("Bağlantıyı Kaldır"), disconnect).id(title + "-disconnect"));
    return ui::HStack(std::move(items));
}

}  // namespace

View AgentSettingsSection(app::SettingsStore& store, AgentSetupModel& model, bool claudeFound) {
    const auto& s = store.style.value();
    std::vector<View> rows{toggle(store, "Ajanları adada göster", &StatusStyle::islandAgents)};
    // Switching this off hides the options below but doesn't reset them; they return with their
    // old values.
    if (s.islandAgents) {
        rows.push_back(toggle(store, "Biten işi Haiku ile iki satırda özetle", &StatusStyle::agentSummaries));
        // `claudeFound` selects the wording only; the switch itself stays usable either way.
        if (s.agentSummaries)
            rows.push_back(note(claudeFound
                                    ? L("Özet, bu Mac'teki Claude Code ile kendi Claude hesabından yapılır; son "
                                        "cevap Anthropic'e gider ve kullanımına sayılır.")
                                    : L("Claude Code bulunamadı; özet yerine son cevap tek satırda, en çok 160 "
                                        "karakter gösterilir."))
                               .id("summary-note"));
        rows.push_back(toggle(store, "Spotify'da şarkının türünü Apple'dan bul", &StatusStyle::clawdGenreLookup));
        rows.push_back(note(L("Clawd müzik çalarken şarkının türüne göre dans eder. Spotify türü vermediği için, "
                              "Claude Code oturumu açıkken çalan şarkının adı ve sanatçısı Apple'ın iTunes arama "
                              "hizmetine gönderilir; sonuç yalnızca bu Mac'te tutulur.")));
        rows.push_back(
            toggle(store, "Claude'un kendi bildirimlerini gizle", &StatusStyle::silenceClaudeNotifications));
        if (s.silenceClaudeNotifications)
            rows.push_back(note(L("Claude uygulamasının bildirimleri çentikte ikinci kez gösterilmez; "
                                  "Erişilebilirlik izni varsa sağ üstteki kutusu da gizlenir. Bildirim "
                                  "Merkezi'nde yine durur.")));
    }
    // Outside the condition above, so an agent can still be disconnected while its display is
    // switched off.
    auto* m = &model;
    rows.push_back(row("Claude Code", model.claude.value(), [m] { m->connectClaude(); },
                       [m] { m->disconnectClaude(); }));
    rows.push_back(row("Codex", model.codex.value(), [m] { m->connectCodex(); }, [m] { m->disconnectCodex(); }));
    if (const auto& error = model.error.value())
        rows.push_back(ui::Text(*error).font(ui::Font::caption()).foregroundStyle(ui::Color::red).id("agent-error"));
    // The footer doesn't depend on any switch, because the connect buttons can change the files
    // whatever the switches say.
    return ui::Section(
        {.header = ui::Text(L("Yapay Zekâ Ajanları")),
         .footer = note(L("Bağlayınca Velka Notch, ajanın ayar dosyasına (~/.claude/settings.json, "
                          "~/.codex/config.toml) kendi kancasını ekler ve Claude Code'un durum satırını sarar "
                          "(kendi durum satırın aynen görünür; Claude planının kullanımı oradan okunur); dosyadaki "
                          "başka hiçbir şey değişmez ve ilk seferde yedeği alınır. Claude Code çalışırken, onay "
                          "isterken ve bitince çentikte görünür; onayı çentikten verebilirsin. Codex şimdilik "
                          "yalnızca tur bitince haber verir. Komutlar ve mesajlar yalnızca bu Mac'te gösterilir ve "
                          "saklanmaz. Özet açıksa biten işin son cevabı Claude Code ile Anthropic'e, tür araması "
                          "açıksa çalan şarkının adı ve sanatçısı Apple'a gider; başka hiçbir şey gönderilmez."))},
        std::move(rows));
}

}  // namespace agents
