#include "features/home/settings_drive.h"

#include <stdexcept>

namespace {

std::shared_ptr<SettingsDrive> &installed() {
  static std::shared_ptr<SettingsDrive> drive = std::make_shared<UnconfiguredSettingsDrive>();
  return drive;
}

} // namespace

QCoro::Task<int> UnconfiguredSettingsDrive::wipeNorvaneFolder() {
  // Without a sign-in nothing on Drive can be reached; saying "0 files deleted." would
  // claim a clean-up that never happened.
  throw std::runtime_error("Link Google Drive first.");
  co_return 0;
}

SettingsDrive &SettingsDrive::instance() {
  return *installed();
}

std::shared_ptr<SettingsDrive> SettingsDrive::sharedInstance() {
  return installed();
}

void SettingsDrive::install(std::shared_ptr<SettingsDrive> drive) {
  installed() = drive ? std::move(drive) : std::make_shared<UnconfiguredSettingsDrive>();
}
