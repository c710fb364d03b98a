#pragma once
// What the settings screen decides: the stored settings it shows, the theme chosen on it
// (saved only by "Apply"), and what each row's action stores or asks. The screen only
// draws the state and answers through SettingsScreenView.

#include "features/send/drive_keep.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

enum class SaveThemeAnswer { cancel, discard, apply };

// The screen side: dialogs, the picker page and leaving.
class SettingsScreenView {
public:
  virtual ~SettingsScreenView() = default;
  // The state changed: draw it again.
  virtual void stateChanged() = 0;
  // "Save theme?" with Cancel, Discard and Apply; none when dismissed.
  virtual QCoro::Task<std::optional<SaveThemeAnswer>> askSaveTheme() = 0;
  // "Clean Drive" with Cancel (false) and Continue (true); none when dismissed.
  virtual QCoro::Task<std::optional<bool>> askCleanDrive() = 0;
  // The message dialog; completes when closed.
  virtual QCoro::Task<> showMessage(QString text) = 0;
  // The export result dialog saying why the folder cannot be used.
  virtual QCoro::Task<> showFolderRefused(QString reason) = 0;
  // A brief notice at the bottom of the screen.
  virtual void showNotice(const QString &text) = 0;
  // Shows the theme picker over the screen and completes when it is closed; onPick gets
  // each theme the user picks there.
  virtual QCoro::Task<> openThemePicker(QString currentId, std::function<void(const QString &)> onPick) = 0;
  // The screen leaves.
  virtual void close() = 0;
};

struct SettingsState {
  QString savedThemeId = QStringLiteral("Norvane");
  QString pendingThemeId = QStringLiteral("Norvane");
  bool loading = true;
  bool linking = false;
  bool cleaning = false;
  std::optional<QString> driveEmail;
  DriveKeepSettings keep;
  bool confirmBeforeDelete = true;
  QString exportFolderLabel = QStringLiteral("Norvane Varev");

  bool driveLinked() const { return driveEmail.has_value(); }
  // The theme chosen here differs from the stored one.
  bool dirty() const;
};

// The keep periods the slider offers, in slider order.
inline constexpr int keepPeriodChoices[] = {1, 3, 7, 30};
// "1 day", else "<n> days".
QString keepPeriodText(int days);
// The slider position of days; 0 for a period that is not one of the choices.
int keepSliderPosition(int days);
// The days of the position nearest to a slider value.
int keepDaysAtSliderValue(double value);

// The line under "Google Drive".
QString driveAccountLine(const SettingsState &state, bool signInIsConfigured);
// The line under "Keep Drive Clean".
QString keepDriveCleanLine(const SettingsState &state);
// "1 file deleted." or "<n> files deleted.".
QString filesDeletedText(int count);
// The notice after a successful link.
QString linkedNoticeText(const std::optional<QString> &email);

class SettingsScreenLogic : public QObject {
  Q_OBJECT
public:
  // The view must outlive the logic (the screen owns both).
  explicit SettingsScreenLogic(SettingsScreenView &view, QObject *parent = nullptr);

  const SettingsState &state() const { return _state; }
  // A sign-in service is built in: the platform's or the desktop browser's.
  bool signInIsConfigured() const;

  // Reads the stored settings; a failure leaves the state loading.
  QCoro::Task<> load();
  // The picker page's answer: the screen is drawn in the picked theme at once.
  void pickTheme(const QString &themeId);
  QCoro::Task<> openThemes();
  QCoro::Task<> apply();
  // The close button and every back action.
  QCoro::Task<> close();
  QCoro::Task<> pickExportFolder();
  QCoro::Task<> setConfirmBeforeDelete(bool confirm);
  QCoro::Task<> linkDrive();
  QCoro::Task<> unlinkDrive();
  // Stores the keep setting with the values given, the current ones for the rest.
  QCoro::Task<> setKeep(std::optional<int> days, std::optional<bool> enabled);
  QCoro::Task<> cleanDrive();

private:
  void _changed();

  SettingsScreenView &_view;
  SettingsState _state;
};
