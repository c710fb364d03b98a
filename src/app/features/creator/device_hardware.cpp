#include "features/creator/device_hardware.h"

#include "features/creator/windows_media.h"

QCoro::Task<DeviceHardware> DeviceHardware::load() {
  DeviceHardware hardware;
  const auto result = co_await MediaChannel::call(QStringLiteral("hasCamera"));
  if (!result || !result->isSuccess())
    co_return hardware;
  // An absent answer counts as no camera, and so does an answer of another type.
  hardware.hasCamera = result->value.typeId() == QMetaType::Bool && result->value.toBool();
  co_return hardware;
}
