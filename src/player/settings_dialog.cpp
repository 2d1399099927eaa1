/*
 * Presents the settings in a dialog that is built on first request and afterwards only shown or
 * hidden, and turns its control events into changes. A change goes to PlayerSettings first; where
 * the player has to act as well, the sanitised value is read back and handed to PlayerControls,
 * and the control is then set to match. The tray menu can use the same toggles before a dialog
 * exists, because Owner then returns null and the control update is skipped.
 */
#include "player/settings_dialog.h"

#include "platform/shell/launch.h"

#ifndef VELLUMINE_VENDOR_URL_EN
// OpenVendorPage appends its suffix with no separator, so a build that overrides an address must
// include any slash the suffix needs.
#define VELLUMINE_VENDOR_URL_EN "https://vellumine.org/docs/en/"
#endif
#ifndef VELLUMINE_VENDOR_URL_DE
#define VELLUMINE_VENDOR_URL_DE "https://vellumine.org/docs/de/"
#endif
#ifndef VELLUMINE_VENDOR_URL_FR
#define VELLUMINE_VENDOR_URL_FR "https://vellumine.org/docs/fr/"
#endif
#ifndef VELLUMINE_VENDOR_URL_ES
#define VELLUMINE_VENDOR_URL_ES "https://vellumine.org/docs/es/"
#endif

namespace vel {

using namespace dialog_ids;

// Takes the setting (0 to 3), not a LANGID: passing 1031 would give the English address, as does
// -1 for not chosen.
std::string VendorAddress(int language) {
  switch (language) {
    case kLanguageGerman: return VELLUMINE_VENDOR_URL_DE;
    case kLanguageFrench: return VELLUMINE_VENDOR_URL_FR;
    case kLanguageSpanish: return VELLUMINE_VENDOR_URL_ES;
    default: return VELLUMINE_VENDOR_URL_EN;
  }
}

// An empty open_url is replaced at construction because calling an empty std::function throws. No
// dialog is created yet.
SettingsDialog::SettingsDialog(shell::Shell& shell, PlayerSettings& settings, PlayerControls& controls,
                               const UiResources& resources, shell::Poster post, UrlOpener open_url)
    : shell_(shell),
      settings_(settings),
      controls_(controls),
      resources_(resources),
      post_(std::move(post)),
      open_url_(open_url ? std::move(open_url) : UrlOpener(shell::OpenUrl)) {}

// A LANGID for resource look-ups, unlike settings_.Language(): French is 1036 here and 2 there.
std::uint16_t SettingsDialog::Language() { return ApplyLanguage(settings_.Language()); }

shell::Dialog* SettingsDialog::Owner(int id) const {
  if (!dialog_) return nullptr;
  if (dialog_->HasControl(id)) return dialog_.get();
  for (shell::Dialog* page : pages_)
    if (page && page->HasControl(id)) return page;
  return nullptr;
}

void SettingsDialog::SetCheck(int id, bool checked) {
  if (shell::Dialog* d = Owner(id)) d->SetCheck(id, checked);
}

void SettingsDialog::CreateSettingsDialog(bool show) {
  // Hiding keeps the object, so a later call skips the set-up and finds the controls as they were
  // left.
  if (!dialog_) {
    dialog_ = shell_.CreateDialog(resources_.Dialog(kSettingsDialogId, Language()), post_);
    InitDialog();
  }
  if (show || settings_.ShowDialog()) dialog_->Show(true);
}

void SettingsDialog::InitDialog() {
  dialog_->SetBanner(resources_.Banner());
  dialog_->SetItems(kTabs, {String(304), String(305)}, 0);
  // The pages come before the SetCheck calls, which reach page controls through Owner and would
  // silently do nothing without these pointers.
  pages_[0] = dialog_->SetPage(kTabs, 0, resources_.Dialog(kAnimationPageId, Language()));
  pages_[1] = dialog_->SetPage(kTabs, 1, resources_.Dialog(kIconsPageId, Language()));
  // The language names stay in their own language whatever the dialog shows.
  dialog_->SetItems(kLanguage, {"English", "Deutsch", "Français", "Español"}, settings_.Language());
  SetCheck(kIconSmoothing, settings_.IconSmoothing() != 0);
  // The box has the opposite sense to the setting: it is ticked when ShowDialog is 0.
  SetCheck(kDontShow, settings_.ShowDialog() == 0);
  SetCheck(kMute, settings_.Mute() != 0);
  if (shell::Dialog* d = Owner(kVolume)) d->SetTrackBar(kVolume, 0, 100, 10, settings_.Volume());
  SetCheck(kShowIcons, controls_.IconsVisible());
  SetCheck(kAutorun, settings_.IsAutorunSet());
  // Also fills the priority and position lists, which are not set above.
  ApplyDialogLanguage();
}

void SettingsDialog::ApplyDialogLanguage() {
  if (!dialog_) return;
  // The pointer must be replaced before Owner is used below, or look-ups would go to the previous
  // page 0. Page 1 stays and only gets new texts.
  pages_[0] = dialog_->SetPage(kTabs, 0, resources_.Dialog(kAnimationPageId, Language()));
  dialog_->SetCaption(String(300));
  static constexpr std::pair<int, int> kTexts[] = {
      {kPriorityLabel, 306}, {kDontShow, 308}, {kShowIcons, 309},     {kIconSmoothing, 310},
      {kAutorun, 311},       {kLanguageLabel, 312}, {kMoreWallpapers, 313}, {kFaq, 314},
      {kHide, 315},          {kPositionLabel, 320}, {kVolumeLabel, 325},    {kMute, 326}};
  for (const auto& [control, text] : kTexts)
    if (shell::Dialog* d = Owner(control)) d->SetText(control, String(text));
  if (shell::Dialog* d = Owner(kPriority)) d->SetItems(kPriority, {String(316), String(317), String(318)}, settings_.Priority());
  // String 324 ("Sound") is loaded with the tab captions but not shown.
  (void)String(324);
  // The selection is read before the captions are replaced, so a language change leaves the user
  // on the same tab.
  dialog_->SetItems(kTabs, {String(304), String(305)}, dialog_->Selection(kTabs));
  if (shell::Dialog* d = Owner(kPosition))
    d->SetItems(kPosition, {String(321), String(322), String(323)}, settings_.PicturePosition());
}

void SettingsDialog::OnCommand(int control, int notification) {
  // Returns -1 when the control is absent. The >= 0 tests below keep that from being stored, where
  // it would turn the language into not chosen and the priority into Normal.
  const auto selection = [&]() -> int {
    shell::Dialog* d = Owner(control);
    return d ? d->Selection(control) : -1;
  };
  switch (control) {
    case kHide:
      if (dialog_) dialog_->Show(false);
      break;
    case kMoreWallpapers: OpenVendorPage(String(3)); break;
    case kFaq: OpenVendorPage(String(5)); break;
    case kAutorun: {
      shell::Dialog* d = Owner(kAutorun);
      // Follows the state of the box, unlike the toggles below, which flip the stored setting and
      // then set the box from it.
      if (d && d->Checked(kAutorun)) {
        settings_.WriteAutorun();
      } else {
        settings_.RemoveAutorun();
      }
      break;
    }
    case kDontShow: {
      shell::Dialog* d = Owner(kDontShow);
      settings_.SetShowDialog(d && d->Checked(kDontShow) ? 0 : 1);
      break;
    }
    case kMute: ToggleMute(); break;
    case kShowIcons: ToggleIcons(); break;
    case kIconSmoothing: ToggleIconSmoothing(); break;
    case kPriority:
      if (notification == shell::CBN_SELENDOK && selection() >= 0) settings_.SetPriority(selection());
      break;
    case kLanguage:
      if (notification == shell::CBN_SELENDOK && selection() >= 0) {
        settings_.SetLanguage(selection());
        // Must follow SetLanguage, since the texts are looked up by the stored language.
        ApplyDialogLanguage();
      }
      break;
    case kPosition:
      if (notification == shell::CBN_SELENDOK && selection() >= 0) SetPicturePosition(selection());
      break;
    default: break;
  }
}

void SettingsDialog::OnScroll(int position) {
  settings_.SetVolume(position);
  // Passes the volume as read back, so a position of 140 reaches the player as 100.
  controls_.ApplyVolume(settings_.Volume(), settings_.Mute());
}

bool SettingsDialog::OpenVendorPage(const std::string& suffix) {
  return open_url_(VendorAddress(settings_.Language()) + suffix);
}

void SettingsDialog::ToggleMute() {
  // Any nonzero value counts as muted and becomes 0.
  settings_.SetMute(settings_.Mute() ? 0 : 1);
  controls_.ApplyVolume(settings_.Volume(), settings_.Mute());
  SetCheck(kMute, settings_.Mute() != 0);
}

void SettingsDialog::ToggleIconSmoothing() {
  settings_.SetIconSmoothing(settings_.IconSmoothing() ? 0 : 1);
  // Reads the setting after the flip: going from 0 to 1 selects filter 3.
  controls_.SetIconFilter(settings_.IconSmoothing() ? 3 : 1);
  SetCheck(kIconSmoothing, settings_.IconSmoothing() != 0);
}

void SettingsDialog::ToggleIcons() {
  controls_.ToggleIcons();
  SetCheck(kShowIcons, controls_.IconsVisible());
}

void SettingsDialog::SetPicturePosition(int position) {
  settings_.SetPicturePosition(position);
  controls_.SetPicturePosition(settings_.PicturePosition());
  if (shell::Dialog* d = Owner(kPosition)) {
    // The same items are set again just to move the selection, which is needed when the change
    // came from the tray menu.
    d->SetItems(kPosition, d->Items(kPosition), settings_.PicturePosition());
  }
}

}  // namespace vel
