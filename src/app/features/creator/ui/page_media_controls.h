#pragma once
// The page editor's controls for a page's picture, video switches and sound: pick or take
// a photo or video (or a "Replace" menu once there is one), "Mute video" and "Loop video",
// and the sound row ("Pick audio", "Record audio" or the "Audio" menu, "Stop" while
// recording, "Loop audio with the video", "Remove audio", help). It draws what the media
// actions decide and starts them; it holds no state of its own.

#include "features/creator/page_media.h"
#include "shared/theme/norvane_theme.h"

#include <QWidget>
#include <functional>
#include <memory>

class FileHolds;
class IconButton;
class QAction;
class NorvaneSwitch;
class QFrame;
class QLabel;
class QPushButton;

class PageMediaControls : public QWidget {
  Q_OBJECT
public:
  // start: runs an action without waiting for it (the screen logs its failures); theme:
  // the tale's look, for the icons' colours.
  PageMediaControls(PageMediaActions *actions, std::function<void(QCoro::Task<>)> start, NorvaneTheme theme,
                    QWidget *parent = nullptr);

  // Shows and enables what the page and the actions' state call for.
  void refresh();

private:
  QPushButton *_menuButton(const QIcon &icon, const QString &label);
  void _keepFocus(QWidget *had);

  PageMediaActions *_actions;
  NorvaneTheme _theme;
  std::function<void(QCoro::Task<>)> _start;
  QWidget *_pickRow = nullptr;
  QWidget *_cameraRow = nullptr;
  QFrame *_pickDivider = nullptr;
  QFrame *_cameraDivider = nullptr;
  QPushButton *_takePhoto = nullptr;
  QPushButton *_filmVideo = nullptr;
  QPushButton *_replace = nullptr;
  QAction *_replaceTake = nullptr;
  QAction *_replaceFilm = nullptr;
  QWidget *_replaceGap = nullptr;
  QWidget *_videoSwitches = nullptr;
  NorvaneSwitch *_mute = nullptr;
  NorvaneSwitch *_loopVideo = nullptr;
  QPushButton *_stop = nullptr;
  QPushButton *_pickSound = nullptr;
  QPushButton *_recordSound = nullptr;
  QPushButton *_soundMenu = nullptr;
  IconButton *_loopSound = nullptr;
  QPushButton *_removeSound = nullptr;
};

// The desktop's pickers, camera page, preparation, camera check and recorder; camera pages
// open over `screen`, and prepared videos are held in holds (the library's).
std::shared_ptr<PageMediaServices> desktopPageMediaServices(QWidget *screen,
                                                            std::shared_ptr<FileHolds> holds);
