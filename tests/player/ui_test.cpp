// The notification icon's menu and the settings dialog on the headless shell:
// what each control and command does to the settings file and the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "../platform/win/scoped_user.h"
#include "platform/shell/headless_shell.h"
#include "platform/win/sysinfo.h"
#include "player/tray.h"

namespace vel {
namespace {

using namespace dialog_ids;
namespace menu = menu_ids;
using shell::HeadlessDialog;
using shell::MenuItem;
using shell::TrayKind;
using ::testing::ElementsAre;

// Stands in for the player and logs what the UI asks of it. The setters only append to their
// lists, so a test can check both the values and how often and in what order they came.
// ToggleIcons really flips its flag, because the UI reads it back through IconsVisible for its
// check marks.
struct FakeControls : PlayerControls {
  void SetPicturePosition(int position) override { positions.push_back(position); }
  void SetIconFilter(int filter) override { filters.push_back(filter); }
  bool IconsVisible() override { return icons; }
  void ToggleIcons() override { icons = !icons; }
  void ApplyVolume(int volume, int mute) override { sound.push_back({volume, mute}); }
  void ClosePlayer() override { ++closes; }
  std::vector<int> positions, filters;
  // Each entry is a pair of volume and mute, in the order ApplyVolume receives them, so {100, 0}
  // is full volume with mute off.
  std::vector<std::pair<int, int>> sound;
  bool icons = true;
  int closes = 0;
};

// Runs a PlayerUi on a headless shell with a fresh user's settings. What the shell posts waits in
// queue until Deliver hands it to HandleMessage, so a test acts on a control, calls Deliver and
// then looks at the stored value, the fake controls or the dialog. Members are destroyed in
// reverse order: ui goes first, while the shell it was built on and the queue and urls its
// callbacks write to still exist.
class PlayerUiTest : public ::testing::Test {
 protected:
  // The fixture's members, settings and resources among them, are already constructed when this
  // runs; the fixed path is in place only for what happens from here on, such as WriteAutorun in a
  // test body.
  void SetUp() override { SetExecutablePathOverride(std::filesystem::path("/opt/vellumine/vellumine")); }
  void TearDown() override { SetExecutablePathOverride(std::nullopt); }

  // Builds the UI on a shell with the given tray; the language is chosen first.
  void Start(TrayKind tray = TrayKind::XEmbed, int language = kLanguageEnglish) {
    settings.SetLanguage(language);
    // Meant for one call per test: a second one would destroy the old shell while the ui built on
    // it still exists.
    shell_ = std::make_unique<shell::HeadlessShell>(tray);
    ui = std::make_unique<PlayerUi>(
        *shell_, settings, controls, resources,
        [this](std::uint32_t m, win::WParam w, win::LParam l) { queue.push_back({m, w, l}); },
        [this](const std::string& url) {
          // The address is recorded and no browser is started; returning true reports the page as
          // opened.
          urls.push_back(url);
          return true;
        });
  }
  // Delivers what the shell posted, as the player window's procedure does.
  void Deliver() {
    // The message is copied out and removed before it is handled, so a handler may post more.
    // Those go to the back of the queue and are delivered by the same call, which ends only when
    // nothing is left.
    while (!queue.empty()) {
      const auto [m, w, l] = queue.front();
      queue.pop_front();
      // A message that the UI does not recognise as its own fails the test here.
      EXPECT_TRUE(ui->HandleMessage(m, w, l));
    }
  }
  // Usable only once the UI has made a dialog, through CreateSettingsDialog or the menu's settings
  // command. Page has the same condition, and Icon needs AddTrayIcon first.
  HeadlessDialog& Dialog() { return *shell_->LastDialog(); }
  HeadlessDialog& Page(int index) { return *Dialog().Page(kTabs, index); }
  shell::HeadlessNotifyIcon& Icon() { return *shell_->LastIcon(); }
  // The value as the settings file holds it, read by a second reader.
  PlayerSettings Stored() { return PlayerSettings(RegistryStore(), settings.autostart_entry()); }
  std::filesystem::path Autostart() const { return user_.config() / "autostart/Vellumine.desktop"; }

  // Declared first so that the fresh user is set up before settings is constructed and is torn
  // down after everything else.
  testing::FreshUser user_;
  PlayerSettings settings;
  FakeControls controls;
  UiResources resources{ExecutableResources()};
  std::deque<std::tuple<std::uint32_t, win::WParam, win::LParam>> queue;
  std::vector<std::string> urls;
  std::unique_ptr<shell::HeadlessShell> shell_;
  std::unique_ptr<PlayerUi> ui;
};

TEST_F(PlayerUiTest, TheDialogOpensWithTheSettingsItShows) {
  // These values are stored before the UI exists and differ from a fresh user's (smoothing 0,
  // normal priority), so the dialog can show them only by reading the settings.
  settings.SetIconSmoothing(1);
  settings.SetPriority(kPriorityLow);
  settings.WriteAutorun();
  Start();
  ui->Dialog().CreateSettingsDialog(false);  // "Show dialog" is 1 for a fresh user
  HeadlessDialog& d = Dialog();
  EXPECT_TRUE(d.IsVisible());
  EXPECT_EQ(d.Caption(), "Settings");
  // Only a lower bound, so the picture can change without touching the test while a missing or
  // tiny one still fails.
  EXPECT_GT(d.BannerBytes(), 1000u);
  EXPECT_THAT(d.Items(kTabs), ElementsAre("Animation", "Icons"));
  EXPECT_TRUE(d.PageShown(kTabs, 0));
  EXPECT_FALSE(d.PageShown(kTabs, 1));
  EXPECT_THAT(d.Items(kLanguage), ElementsAre("English", "Deutsch", "Français", "Español"));
  EXPECT_EQ(d.Selection(kLanguage), kLanguageEnglish);
  EXPECT_THAT(Page(0).Items(kPriority), ElementsAre("High", "Normal", "Low"));
  EXPECT_EQ(Page(0).Selection(kPriority), kPriorityLow);
  EXPECT_THAT(Page(0).Items(kPosition), ElementsAre("Stretch", "Fit", "Fill"));
  // Nothing set the position here, so this is the value a fresh user starts with.
  EXPECT_EQ(Page(0).Selection(kPosition), kPictureFill);
  EXPECT_EQ(Page(0).Text(kPriorityLabel), "Execution priority:");
  EXPECT_TRUE(Page(1).Checked(kIconSmoothing));
  EXPECT_TRUE(Page(1).Checked(kShowIcons));
  EXPECT_EQ(Page(1).Text(kShowIcons), "Show desktop icons");
  EXPECT_TRUE(d.Checked(kAutorun));
  EXPECT_EQ(d.Text(kAutorun), "Start at login");
  // The box is the inverse of the stored value: \"Show dialog\" 1 leaves it clear, 0 ticks it.
  EXPECT_FALSE(d.Checked(kDontShow));
  EXPECT_EQ(d.Text(kMoreWallpapers), "Get more wallpapers…");
  // The shipped layouts carry no sound controls.
  EXPECT_EQ(ui->Dialog().Owner(kMute), nullptr);
  EXPECT_EQ(ui->Dialog().Owner(kVolume), nullptr);

  // Created once: a second call shows the same dialog.
  d.Show(false);
  // The dialog was just hidden, so this also checks that passing true brings an existing one back
  // to view.
  ui->Dialog().CreateSettingsDialog(true);
  EXPECT_EQ(&Dialog(), &d);
  EXPECT_TRUE(d.IsVisible());
}

TEST_F(PlayerUiTest, AStartWithTheDialogTurnedOffLeavesItHidden) {
  settings.SetShowDialog(0);
  Start();
  // With false the stored \"Show dialog\" decides about visibility, yet the dialog is still
  // created, which is why its controls can be read below.
  ui->Dialog().CreateSettingsDialog(false);
  EXPECT_FALSE(Dialog().IsVisible());
  EXPECT_TRUE(Dialog().Checked(kDontShow));
  EXPECT_TRUE(ui->HandleMessage(WM_SHOW_SETTINGS, 0, 0));  // `vellumine --settings`
  EXPECT_TRUE(Dialog().IsVisible());
}

TEST_F(PlayerUiTest, EachControlWritesItsSettingAndAppliesIt) {
  // Makes the autorun box start ticked, so that the first click on it further down clears it and
  // the second sets it again.
  settings.WriteAutorun();
  Start();
  ui->Dialog().CreateSettingsDialog(false);

  ASSERT_TRUE(Page(1).Click(kIconSmoothing));
  Deliver();
  EXPECT_EQ(Stored().IconSmoothing(), 1);
  ASSERT_TRUE(Page(1).Click(kIconSmoothing));
  Deliver();
  EXPECT_EQ(Stored().IconSmoothing(), 0);
  // Smoothing on is applied as filter 3 and off as filter 1; the two clicks turned it on, then
  // off.
  EXPECT_THAT(controls.filters, ElementsAre(3, 1));

  ASSERT_TRUE(Page(1).Click(kShowIcons));
  Deliver();
  EXPECT_FALSE(controls.icons);
  EXPECT_FALSE(Page(1).Checked(kShowIcons));

  ASSERT_TRUE(Page(0).Choose(kPriority, kPriorityHigh));
  Deliver();
  EXPECT_EQ(Stored().Priority(), kPriorityHigh);
  EXPECT_EQ(FrameIntervalMs(settings.Priority()), 10);  // the next timer tick uses it

  ASSERT_TRUE(Page(0).Choose(kPosition, kPictureStretch));
  Deliver();
  EXPECT_EQ(Stored().PicturePosition(), kPictureStretch);
  EXPECT_THAT(controls.positions, ElementsAre(kPictureStretch));

  ASSERT_TRUE(Dialog().Click(kDontShow));
  Deliver();
  // Ticking the box stores 0 and clearing it stores 1.
  EXPECT_EQ(Stored().ShowDialog(), 0);
  ASSERT_TRUE(Dialog().Click(kDontShow));
  Deliver();
  EXPECT_EQ(Stored().ShowDialog(), 1);

  ASSERT_TRUE(Dialog().Click(kAutorun));  // cleared
  Deliver();
  // Clearing the box must delete the autostart file itself, so the file system is asked rather
  // than the settings object.
  EXPECT_FALSE(std::filesystem::exists(Autostart()));
  ASSERT_TRUE(Dialog().Click(kAutorun));  // ticked
  Deliver();
  EXPECT_TRUE(settings.IsAutorunSet());

  // Both links are clicked before one delivery; the addresses must still arrive in click order.
  ASSERT_TRUE(Dialog().Click(kMoreWallpapers));
  ASSERT_TRUE(Dialog().Click(kFaq));
  Deliver();
  EXPECT_THAT(urls, ElementsAre("https://vellumine.org/docs/en/?utm_source=vellumine&utm_medium=player&"
                                "utm_content=find_more&utm_campaign=player_menu&utm_nooverride=1",
                                "https://vellumine.org/docs/en/ipage.php?about=faq&utm_source=vellumine&"
                                "utm_medium=player&utm_content=help&utm_campaign=player_menu&utm_nooverride=1"));

  // Volume and mute keep their stored values: no control of the shipped
  // layouts changes them.
  EXPECT_EQ(Stored().Volume(), 100);
  EXPECT_EQ(Stored().Mute(), 1);
  EXPECT_TRUE(controls.sound.empty());

  Dialog().Close();  // the close box hides, as button 2 does
  Deliver();
  EXPECT_FALSE(Dialog().IsVisible());
  // Shown again so that the hide button has a visible dialog to act on; otherwise the last check
  // would hold without it.
  ui->Dialog().CreateSettingsDialog(true);
  ASSERT_TRUE(Dialog().Click(kHide));
  Deliver();
  EXPECT_FALSE(Dialog().IsVisible());
}

TEST_F(PlayerUiTest, SwitchingTheLanguageRelabelsTheDialogAtOnce) {
  struct Case {
    int language;
    const char* caption;
    const char* priority_label;
    const char* high;
    const char* autorun;
    const char* icons_tab;
  };
  // The dialog starts in English and the list ends with it, so each of the four steps is a real
  // change of language and the last one proves the way back.
  const Case cases[] = {
      {kLanguageGerman, "Einstellungen", "Priorität:", "Hoch", "Beim Anmelden starten", "Symbole"},
      {kLanguageFrench, "Paramètres", "Priorité d’exécution:", "Haute", "Démarrer à l’ouverture de session", "Icônes"},
      {kLanguageSpanish, "Ajustes", "Prioridad de ejecución:", "Alto", "Iniciar al iniciar sesión", "Iconos"},
      {kLanguageEnglish, "Settings", "Execution priority:", "High", "Start at login", "Icons"},
  };
  Start();
  ui->Dialog().CreateSettingsDialog(true);
  Dialog().Choose(kTabs, 1);  // the Icons tab stays selected through a switch
  // Counts how often page 0 has been built. The loop raises it by one per language, so a switch
  // that builds the page twice, or not at all, fails.
  int builds = Dialog().PageBuilds(kTabs, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(Dialog().Choose(kLanguage, c.language));
    Deliver();
    EXPECT_EQ(Stored().Language(), c.language);
    EXPECT_EQ(Dialog().PageBuilds(kTabs, 0), ++builds) << c.caption;
    EXPECT_EQ(Dialog().Caption(), c.caption);
    EXPECT_EQ(Page(0).Text(kPriorityLabel), c.priority_label);
    EXPECT_EQ(Page(0).Items(kPriority).front(), c.high);
    // The rebuilt page must take its selections from the settings again; normal priority and fill
    // are the untouched values of a fresh user.
    EXPECT_EQ(Page(0).Selection(kPriority), kPriorityNormal);
    EXPECT_EQ(Page(0).Selection(kPosition), kPictureFill);
    EXPECT_EQ(Dialog().Text(kAutorun), c.autorun);
    EXPECT_EQ(Dialog().Items(kTabs).back(), c.icons_tab);
    EXPECT_TRUE(Dialog().PageShown(kTabs, 1)) << c.caption;
    EXPECT_TRUE(Page(1).Checked(kShowIcons));
  }
  // Page 0 comes from dialog 113 of the language, else the English one.
  EXPECT_EQ(resources.Dialog(kAnimationPageId, kResourceSpanish).Find(kPriority)->x, 312);
  EXPECT_EQ(resources.Dialog(kAnimationPageId, kResourceFrench).Find(kPriority)->x, 282);
  // German leaves the sound texts empty: an empty entry is an empty text.
  EXPECT_EQ(resources.String(325, kResourceGerman), "");
  EXPECT_EQ(resources.String(325, kResourceSpanish), "Volumen de sonido");
}

// The text and check of each command of an open menu, by id.
std::vector<std::string> Commands(const shell::Menu& menu) {
  // Flattens the menu in display order, with popup names as a path: a ticked entry inside Icons
  // becomes \"Icons/Show desktop icons [x]\". The walk starts inside the first top-level item,
  // whose own text is left out, so the menu must have at least one item.
  std::vector<std::string> out;
  const std::function<void(const std::vector<MenuItem>&, const std::string&)> walk =
      [&](const std::vector<MenuItem>& items, const std::string& path) {
        for (const MenuItem& item : items) {
          // A popup adds no line of its own, only a prefix to its children's lines.
          if (item.kind == MenuItem::Kind::Popup) walk(item.items, path + item.text + "/");
          if (item.kind == MenuItem::Kind::Command)
            out.push_back(path + item.text + (item.checked ? " [x]" : ""));
          // Separators are listed too and so count in the positions that other tests read with
          // at().
          if (item.kind == MenuItem::Kind::Separator) out.push_back(path + "-");
        }
      };
  walk(menu.items.front().items, "");
  return out;
}

TEST_F(PlayerUiTest, BothButtonsOpenTheMenuWithTheCurrentChecks) {
  Start();
  ui->AddTrayIcon();
  EXPECT_TRUE(Icon().Added());
  EXPECT_EQ(Icon().data().tip, "Vellumine");
  EXPECT_EQ(Icon().data().balloon_title, "Vellumine");
  EXPECT_EQ(Icon().Balloons(), 1);
  // Bytes 1 to 3 of a PNG file spell its name; the size is tested first so that reading byte 1
  // stays in range.
  EXPECT_EQ(Icon().data().icon_png.size() > 8 && Icon().data().icon_png[1] == 'P', true);

  for (const std::uint32_t ignored : {0x0200u /*move*/, 0x0201u /*left down*/, 0x0203u /*double click*/}) {
    Icon().ClickIcon(ignored);
    Deliver();
    EXPECT_FALSE(Icon().OpenMenu()) << ignored;
  }
  for (const std::uint32_t button : {win::WM_LBUTTONUP, win::WM_RBUTTONUP}) {
    Icon().ClickIcon(button);
    Deliver();
    ASSERT_TRUE(Icon().OpenMenu()) << button;
    // The positions matter to later tests: 2 is icon smoothing, 3 to 5 are the picture positions
    // and 6 is the exit command, whatever the language.
    EXPECT_THAT(Commands(*Icon().OpenMenu()),
                ElementsAre("Settings...", "Icons/Show desktop icons [x]", "Icons/Icon smoothing",
                            "Picture position/Stretch", "Picture position/Fit", "Picture position/Fill [x]", "Exit",
                            "-", "Get more wallpapers"));
    ASSERT_TRUE(Icon().Pick(menu::kSettings));
    Deliver();
  }
  // This test never calls CreateSettingsDialog, so the dialog exists and is visible through the
  // menu command alone.
  EXPECT_TRUE(Dialog().IsVisible());
}

TEST_F(PlayerUiTest, MenuCommandsWriteTheSettingsAndFollowInTheDialog) {
  Start();
  ui->AddTrayIcon();
  ui->Dialog().CreateSettingsDialog(false);
  // Opens the menu afresh for each command, delivering once to open it and once to run the choice.
  // A failed ASSERT leaves only this lambda, and the test then goes on with its next line.
  const auto pick = [&](int id) {
    Icon().ClickIcon(win::WM_RBUTTONUP);
    Deliver();
    ASSERT_TRUE(Icon().Pick(id)) << id;
    Deliver();
  };
  pick(menu::kFit);
  EXPECT_EQ(Stored().PicturePosition(), kPictureFit);
  EXPECT_THAT(controls.positions, ElementsAre(kPictureFit));
  EXPECT_EQ(Page(0).Selection(kPosition), kPictureFit);
  pick(menu::kIconSmoothing);
  EXPECT_EQ(Stored().IconSmoothing(), 1);
  EXPECT_THAT(controls.filters, ElementsAre(3));
  EXPECT_TRUE(Page(1).Checked(kIconSmoothing));
  pick(menu::kShowIcons);
  EXPECT_FALSE(controls.icons);
  EXPECT_FALSE(Page(1).Checked(kShowIcons));
  Icon().ClickIcon(win::WM_LBUTTONUP);
  Deliver();
  // The icons entry is matched without \" [x]\", which proves that its check mark is gone after
  // the toggle.
  EXPECT_THAT(Commands(*Icon().OpenMenu()),
              ::testing::IsSupersetOf({"Icons/Show desktop icons", "Icons/Icon smoothing [x]", "Picture position/Fit [x]"}));
  pick(menu::kMoreWallpapers);
  ASSERT_EQ(urls.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(urls[0].rfind("https://vellumine.org/docs/en/?utm_source=", 0), 0u);
  // Mute has no menu entry; its command still toggles and applies it.
  EXPECT_TRUE(ui->HandleMessage(win::WM_COMMAND, menu::kToggleMute, 0));
  EXPECT_EQ(Stored().Mute(), 0);
  // Mute went from the stored 1 to 0, and the unchanged volume of 100 is sent along with it.
  EXPECT_THAT(controls.sound, ElementsAre(std::pair{100, 0}));
  // The scroll message carries the new volume, 40, as its first parameter; it is stored and
  // applied together with the mute value of 0 set just before.
  EXPECT_TRUE(ui->HandleMessage(shell::WM_HSCROLL, 40, shell::kDialogSource));
  EXPECT_EQ(Stored().Volume(), 40);
  EXPECT_THAT(controls.sound.back(), (std::pair{40, 0}));
  pick(menu::kExit);
  EXPECT_EQ(controls.closes, 1);
}

TEST_F(PlayerUiTest, TheMenuFollowsTheLanguageAtItsNextOpening) {
  Start(TrayKind::XEmbed, kLanguageFrench);
  ui->AddTrayIcon();
  ui->Dialog().CreateSettingsDialog(true);
  Icon().ClickIcon(win::WM_LBUTTONUP);
  Deliver();
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(6), "Sortie");
  // The open menu is not expected to change; the new language is looked for only after the next
  // click on the icon.
  Dialog().Choose(kLanguage, kLanguageSpanish);
  Deliver();
  Icon().ClickIcon(win::WM_LBUTTONUP);
  Deliver();
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(6), "Salir");
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(2), "Iconos/Suavizar iconos");
}

TEST_F(PlayerUiTest, AStatusNotifierHostIsGivenTheMenuAgainAfterEachChange) {
  Start(TrayKind::StatusNotifier, kLanguageGerman);
  ui->AddTrayIcon();
  // No click comes before this: with a status notifier the menu is already there once the icon is
  // added.
  ASSERT_TRUE(Icon().OpenMenu());
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(5), "Bildposition/Gefüllt [x]");
  ASSERT_TRUE(Icon().Pick(menu::kStretch));
  Deliver();
  // Read without reopening, so the new check mark shows that the menu was handed over again after
  // the command. Position 3 is stretch, where position 5, fill, was ticked before.
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(3), "Bildposition/Gestreckt [x]");
  ui->Dialog().CreateSettingsDialog(true);
  Dialog().Choose(kLanguage, kLanguageEnglish);
  Deliver();
  EXPECT_EQ(Commands(*Icon().OpenMenu()).at(0), "Settings...");
}

TEST_F(PlayerUiTest, WithoutANotificationAreaThePlayerSaysOnceHowToReachTheSettings) {
  Start(TrayKind::Absent);
  ::testing::internal::CaptureStderr();
  // The capture spans adding, removing and adding again, and the whole output is compared, so a
  // second copy of the message would fail the test.
  ui->AddTrayIcon();
  ui->RemoveTrayIcon();
  ui->AddTrayIcon();  // message 1027 adds it again
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Icon().Added());
  EXPECT_EQ(err,
            "vellumine: no notification area (system tray) found; run \"vellumine --settings\" to open the "
            "settings\n");
}

TEST_F(PlayerUiTest, TheVendorAddressFollowsTheLanguage) {
  Start(TrayKind::XEmbed, kLanguageSpanish);
  // The argument is appended to the address of the current language, here \"x\" after the Spanish
  // one.
  EXPECT_TRUE(ui->Dialog().OpenVendorPage("x"));
  EXPECT_THAT(urls, ElementsAre("https://vellumine.org/docs/es/x"));
  EXPECT_EQ(VendorAddress(kLanguageGerman), "https://vellumine.org/docs/de/");
  // Language numbers double as positions in the dialog's list of four, so 7 names none of them and
  // must give the English address.
  EXPECT_EQ(VendorAddress(7), VendorAddress(kLanguageEnglish));
}

}  // namespace
}  // namespace vel
