#pragma once
// What the settings screen needs of the Google Drive account used for sending: the linked
// account, linking and unlinking it, and emptying the app's Drive folder. The app installs
// the real Drive service behind it; until then the account cannot be linked on this build.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class SettingsDrive {
public:
  virtual ~SettingsDrive() = default;

  // Reads the remembered account.
  virtual QCoro::Task<> loadPersistedLink() = 0;
  // The linked account's e-mail; none when not linked.
  virtual std::optional<QString> email() const = 0;
  // The sentence of the last Drive failure; none when there was none.
  virtual std::optional<QString> lastError() const = 0;
  // False when this build has no sign-in (no client set up).
  virtual bool signInIsConfigured() const = 0;
  // Signs in (may open the browser); true when an account is linked afterwards.
  virtual QCoro::Task<bool> link() = 0;
  virtual QCoro::Task<> unlink() = 0;
  // Deletes every file in the app's Drive folder and answers how many; failures are thrown.
  virtual QCoro::Task<int> wipeNorvaneFolder() = 0;

  static SettingsDrive &instance();
  // The same instance, held across waits even if another is installed meanwhile.
  static std::shared_ptr<SettingsDrive> sharedInstance();
  // Installs the Drive service (or a fake in tests); null goes back to the one without
  // sign-in.
  static void install(std::shared_ptr<SettingsDrive> drive);
};

// The account as far as a build without sign-in knows it: nothing is linked and linking
// fails.
class UnconfiguredSettingsDrive : public SettingsDrive {
public:
  QCoro::Task<> loadPersistedLink() override { co_return; }
  std::optional<QString> email() const override { return std::nullopt; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  bool signInIsConfigured() const override { return false; }
  QCoro::Task<bool> link() override { co_return false; }
  QCoro::Task<> unlink() override { co_return; }
  QCoro::Task<int> wipeNorvaneFolder() override;
};
