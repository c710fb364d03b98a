/*
 * SettingsScreenLogic keeps one SettingsState, and each change ends in _changed, which asks the
 * view to redraw it; load fills that state from the theme, Drive link, keep, confirm-delete and
 * export-folder stores and then clears loading. Every awaiting action holds a QPointer to itself
 * and returns without touching the state if the object was destroyed during the wait. The theme is
 * held twice: pickTheme changes only pendingThemeId, apply stores it and moves savedThemeId, and
 * dirty() tells close whether to ask first. linkDrive and cleanDrive set the linking and cleaning
 * flags, so a second call while one runs is dropped.
 */
#include "features/home/settings_screen_logic.h"
#include "features/send/send_errors.h"

#include "features/home/confirm_delete.h"
#include "features/reader/reader_interface_theme.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/export_folder.h"
#include "shared/errors/state_error.h"
#include "shared/theme/norvane_themes.h"

#include <QLoggingCategory>
#include <QPointer>
#include <cmath>
#include <exception>
#include <iterator>

namespace {

Q_LOGGING_CATEGORY(settingsLog, "norvane.settings")

} // namespace

bool SettingsState::dirty() const {
  // Both ids go through resolveThemeId before the comparison, so two ids that resolve to the same
  // theme do not count as a change; apply stores the resolved id for the same reason.
  return resolveThemeId(pendingThemeId) != resolveThemeId(savedThemeId);
}

QString keepPeriodText(int days) {
  return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}

int keepSliderPosition(int days) {
  // Linear search in slider order; a period that is not a choice, such as 14, gives position 0, so
  // the slider shows 1 day.
  for (int i = 0; i < int(std::size(keepPeriodChoices)); ++i)
    if (keepPeriodChoices[i] == days)
      return i;
  return 0;
}

int keepDaysAtSliderValue(double value) {
  const int last = int(std::size(keepPeriodChoices)) - 1;
  // Non-finite input counts as 0. For example, 2.6 rounds to 3, which equals last (3) and gives 30
  // days, while -1.4 rounds to -1 and is raised to position 0, giving 1 day.
  const double rounded = std::isfinite(value) ? std::round(value) : 0.0;
  // The clamp happens on the double before the int conversion, so out-of-range values are never
  // converted.
  const int position = rounded < 0 ? 0 : rounded > last ? last : int(rounded);
  return keepPeriodChoices[position];
}

QString driveAccountLine(const SettingsState &state, bool signInIsConfigured) {
  // A linked email is shown whether or not sign-in is configured; the configured flag only picks
  // the unlinked wording.
  if (state.driveEmail)
    return *state.driveEmail;
  return signInIsConfigured ? QStringLiteral("Not linked")
                            : QStringLiteral("Sign-in is not set up on this build yet");
}

QString keepDriveCleanLine(const SettingsState &state) {
  if (!state.driveLinked())
    return QStringLiteral("Link Google Drive first");
  return QStringLiteral("Remove sent files after ") + keepPeriodText(state.keep.days);
}

QString filesDeletedText(int count) {
  return count == 1 ? QStringLiteral("1 file deleted.") : QStringLiteral("%1 files deleted.").arg(count);
}

QString linkedNoticeText(const std::optional<QString> &email) {
  // A missing or empty email names the service instead, giving "Linked Google Drive.".
  const QString who = email && !email->isEmpty() ? *email : QStringLiteral("Google Drive");
  return QStringLiteral("Linked ") + who + QLatin1Char('.');
}

SettingsScreenLogic::SettingsScreenLogic(SettingsScreenView &view, QObject *parent)
    : QObject(parent), _view(view) {}

bool SettingsScreenLogic::signInIsConfigured() const {
  // This desktop signs in through the browser with the built-in desktop client; there is no
  // platform account service. Either one means the "Link" button can work.
  const TaleDriveService &drive = TaleDriveService::instance();
  // Either sign-in path being configured is enough for the result to be true.
  return drive.signInIsConfigured() || drive.windowsSignInIsConfigured();
}

void SettingsScreenLogic::_changed() {
  _view.stateChanged();
}

QCoro::Task<> SettingsScreenLogic::load() {
  // The QPointer becomes null if this object is destroyed while a load is awaited.
  QPointer<SettingsScreenLogic> self(this);
  try {
    auto themeLoad = ReaderInterfaceTheme::load();
    const QString themeId = co_await std::move(themeLoad);
    auto drive = TaleDriveService::sharedInstance();
    auto linkLoad = drive->loadPersistedLink();
    co_await std::move(linkLoad);
    // The keep setting is read without awaiting, between the awaited reads.
    const DriveKeepSettings keep = DriveKeep::load();
    auto confirmLoad = ConfirmDelete::load();
    const bool confirm = co_await std::move(confirmLoad);
    auto labelLoad = ExportFolder::label();
    const QString label = co_await std::move(labelLoad);
    // Every read finishes before the liveness check, and all fields are then set in one batch, so
    // the view redraws once, with loading false.
    if (!self)
      co_return;
    _state.savedThemeId = themeId;
    _state.pendingThemeId = themeId;
    _state.confirmBeforeDelete = confirm;
    _state.keep = keep;
    _state.exportFolderLabel = label;
    _state.driveEmail = drive->email();
    _state.loading = false;
    _changed();
  } catch (const std::exception &e) {
    // The screen stays on its progress indicator; closing it still works.
    qCWarning(settingsLog) << "could not read the settings:" << e.what();
  }
}

void SettingsScreenLogic::pickTheme(const QString &themeId) {
  _state.pendingThemeId = themeId;
  _changed();
}

QCoro::Task<> SettingsScreenLogic::openThemes() {
  QPointer<SettingsScreenLogic> self(this);
  // The callback checks the captured QPointer, so a pick that arrives after this object is gone is
  // dropped; each pick changes only the pending theme.
  auto picker = _view.openThemePicker(_state.pendingThemeId, [self](const QString &id) {
    if (self)
      self->pickTheme(id);
  });
  co_await std::move(picker);
}

QCoro::Task<> SettingsScreenLogic::apply() {
  QPointer<SettingsScreenLogic> self(this);
  // The pending id is copied before the await, so a pick made during the save does not change what
  // is recorded as saved.
  const QString pending = _state.pendingThemeId;
  auto save = ReaderInterfaceTheme::save(pending);
  co_await std::move(save);
  if (!self)
    co_return;
  _state.savedThemeId = resolveThemeId(pending);
  _changed();
}

QCoro::Task<> SettingsScreenLogic::close() {
  // Nothing unsaved means the screen closes without a dialog.
  if (!_state.dirty()) {
    _view.close();
    co_return;
  }
  QPointer<SettingsScreenLogic> self(this);
  auto ask = _view.askSaveTheme();
  const std::optional<SaveThemeAnswer> answer = co_await std::move(ask);
  // A dismissed dialog (no answer) is handled like Cancel: the screen stays open.
  if (!self || !answer)
    co_return;
  switch (*answer) {
  case SaveThemeAnswer::cancel:
    co_return;
  case SaveThemeAnswer::discard:
    _view.close();
    co_return;
  case SaveThemeAnswer::apply: {
    // apply records the saved theme only if still alive; the close after it is guarded again for
    // the same reason.
    auto saving = apply();
    co_await std::move(saving);
    if (self)
      _view.close();
    co_return;
  }
  }
}

QCoro::Task<> SettingsScreenLogic::pickExportFolder() {
  QPointer<SettingsScreenLogic> self(this);
  auto choosing = ExportFolder::choose();
  const std::optional<QString> reason = co_await std::move(choosing);
  // No value ends with no change, a non-empty text is shown as the refusal, and an empty text
  // counts as accepted and reloads the label.
  if (!self || !reason)
    co_return;
  if (!reason->isEmpty()) {
    auto refused = _view.showFolderRefused(*reason);
    co_await std::move(refused);
    co_return;
  }
  auto labelLoad = ExportFolder::label();
  const QString label = co_await std::move(labelLoad);
  if (!self)
    co_return;
  _state.exportFolderLabel = label;
  _changed();
}

QCoro::Task<> SettingsScreenLogic::setConfirmBeforeDelete(bool confirm) {
  QPointer<SettingsScreenLogic> self(this);
  auto save = ConfirmDelete::save(confirm);
  co_await std::move(save);
  if (!self)
    co_return;
  // The state follows the stored value only after the save completes.
  _state.confirmBeforeDelete = confirm;
  _changed();
}

QCoro::Task<> SettingsScreenLogic::linkDrive() {
  // A second tap while a sign-in runs is ignored.
  if (_state.linking)
    co_return;
  QPointer<SettingsScreenLogic> self(this);
  _state.linking = true;
  _changed();
  auto drive = TaleDriveService::sharedInstance();
  bool linked = false;
  try {
    auto linking = drive->link();
    linked = co_await std::move(linking);
  } catch (const std::exception &e) {
    // A sign-in that breaks off is a sign-in that did not finish; the row must not keep
    // its progress indicator.
    qCWarning(settingsLog) << "Drive sign-in failed:" << e.what();
    linked = false;
  }
  if (!self)
    co_return;
  _state.linking = false;
  // The email is re-read whatever the outcome, so the row reflects the service's current link.
  _state.driveEmail = drive->email();
  _changed();
  if (linked) {
    _view.showNotice(linkedNoticeText(_state.driveEmail));
    co_return;
  }
  // The service's own error text wins; with none, or an empty one, kSignInNotFinished is shown.
  const std::optional<QString> error = drive->lastError();
  auto message =
      _view.showMessage(error && !error->isEmpty() ? *error : QString::fromUtf8(kSignInNotFinished));
  co_await std::move(message);
}

QCoro::Task<> SettingsScreenLogic::unlinkDrive() {
  QPointer<SettingsScreenLogic> self(this);
  auto drive = TaleDriveService::sharedInstance();
  auto unlinking = drive->unlink();
  co_await std::move(unlinking);
  if (!self)
    co_return;
  _state.driveEmail.reset();
  _changed();
}

QCoro::Task<> SettingsScreenLogic::setKeep(std::optional<int> days, std::optional<bool> enabled) {
  DriveKeepSettings next = _state.keep;
  if (days)
    next.days = *days;
  if (enabled)
    next.enabled = *enabled;
  // The store writes at once, so the setting shown is always the one saved last, however
  // fast the slider moves.
  DriveKeep::save(next);
  _state.keep = next;
  _changed();
  co_return;
}

QCoro::Task<> SettingsScreenLogic::cleanDrive() {
  // A second request while a clean is running is ignored.
  if (_state.cleaning)
    co_return;
  QPointer<SettingsScreenLogic> self(this);
  auto ask = _view.askCleanDrive();
  const std::optional<bool> answer = co_await std::move(ask);
  // answer != true covers both Cancel (false) and a dismissed dialog (no value).
  if (!self || answer != true)
    co_return;
  _state.cleaning = true;
  _changed();
  auto drive = TaleDriveService::sharedInstance();
  std::optional<int> deleted;
  std::exception_ptr failure;
  try {
    auto wiping = drive->wipeNorvaneFolder();
    deleted = co_await std::move(wiping);
    // The stored keep records are forgotten only when the wipe completed without throwing.
    DriveKeep::forgetAll();
  } catch (...) {
    // The exception is kept instead of rethrown, so the cleaning flag below is still reset.
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  // The indicator goes before the message so the row is usable again once it is read.
  _state.cleaning = false;
  _changed();
  QString text;
  // A count with no failure gives "n files deleted."; otherwise the service's error text is used,
  // then failureMessage's text for the caught exception, with kSomethingWentWrong as its fallback.
  if (deleted && !failure) {
    text = filesDeletedText(*deleted);
  } else {
    const std::optional<QString> error = drive->lastError();
    text =
        error && !error->isEmpty() ? *error : failureMessage(failure, QString::fromUtf8(kSomethingWentWrong));
  }
  auto message = _view.showMessage(text);
  co_await std::move(message);
}
