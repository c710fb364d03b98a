#pragma once
// What the device offers the creator: whether a camera is attached, asked of the host's
// media channel.

#include <QCoroTask>

struct DeviceHardware {
  bool hasCamera = false;

  // Any failure of the host channel answers no camera.
  static QCoro::Task<DeviceHardware> load();
};
