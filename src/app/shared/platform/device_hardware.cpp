#include "shared/platform/device_hardware.h"
#include "engine/channel_names.h"

#include "shared/platform/windows_media.h"

QCoro::Task<DeviceHardware> DeviceHardware::load() {
  DeviceHardware hardware;
  const auto result = co_await MediaChannel::call(QString(engine::channels::hasCamera));
  if (!result || !result->isSuccess())
    co_return hardware;
  // An absent answer counts as no camera, and so does an answer of another type.
  hardware.hasCamera = result->value.typeId() == QMetaType::Bool && result->value.toBool();
  co_return hardware;
}
