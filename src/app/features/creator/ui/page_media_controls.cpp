/*
 * Builds the page editor's media controls and the desktop's media services. The constructor lays
 * out the pick and camera rows, the Replace menu, the video switches and the sound row, and wires
 * each one to a PageMediaActions call whose task goes to _start, so a click returns without
 * waiting. refresh reads the actions' shown() flags and the page, then sets what is visible,
 * enabled and checked, and _keepFocus moves the keyboard focus off a control that refresh has just
 * hidden. desktopPageMediaServices fills a PageMediaServices with the file pickers, a camera page
 * over the screen, photo and video preparation, a camera check and the Qt sound recorder.
 */
#include "features/creator/ui/page_media_controls.h"

#include "features/creator/media_prepare.h"
#include "features/creator/ui/camera_capture_page.h"
#include "features/creator/ui/sound_recorder_qt.h"
#include "features/home/ui/app_help_ui.h"
#include "features/tale/export_folder.h"
#include "shared/platform/device_hardware.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/menu_button.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/switch_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QFrame *divider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  return line;
}

// The form's row of buttons: centred, 8 apart.
QWidget *buttonRow(QWidget *parent, std::initializer_list<QWidget *> controls) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addStretch(1);
  for (QWidget *control : controls)
    layout->addWidget(control);
  layout->addStretch(1);
  return row;
}

// The accessible name repeats the text, so code that later changes a button's words must set both,
// as the "Starting…" loop in refresh does.
QPushButton *outlined(const QIcon &icon, const QString &text, QWidget *parent) {
  QPushButton *button = NorvaneStyle::outlinedButton(text, parent);
  button->setIcon(icon);
  button->setAccessibleName(text);
  return button;
}

// A switch with its subtitle under it; the subtitle is also what a screen reader adds.
NorvaneSwitch *subtitledSwitch(QWidget *parent, QVBoxLayout *into, const NorvaneTheme &theme,
                               const QString &title, const QString &subtitle) {
  auto *box = new NorvaneSwitch(title, parent);
  box->setFont(NorvaneStyle::font(theme.textTheme.titleMedium));
  box->setAccessibleName(title);
  box->setAccessibleDescription(subtitle);
  QLabel *note =
      NorvaneStyle::label(subtitle, theme.textTheme.bodyMedium, NorvaneStyle::TextTone::muted, parent);
  // Indents the subtitle 64 from the left and leaves 4 below it before the next switch.
  note->setContentsMargins(64, 0, 0, 4);
  note->setProperty(NorvaneStyle::kOwnTextColor, true);
  into->addWidget(box);
  into->addWidget(note);
  return box;
}

} // namespace

PageMediaControls::PageMediaControls(PageMediaActions *actions, std::function<void(QCoro::Task<>)> start,
                                     NorvaneTheme theme, QWidget *parent)
    : QWidget(parent), _actions(actions), _theme(std::move(theme)), _start(std::move(start)) {
  setObjectName(QStringLiteral("pageMediaControls"));
  // Icons take the colour of the buttons' words.
  const QColor ink = _theme.outlinedButton.foreground.isValid() ? _theme.outlinedButton.foreground
                                                                : _theme.colorScheme.onSurface;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  // Every icon is drawn at 24 in ink, which falls back to onSurface when the theme gives the
  // outlined button no valid foreground.
  auto *pickPhoto =
      outlined(NorvaneIcons::icon(NorvaneIcon::image, ink, 24), QStringLiteral("Pick photo"), this);
  auto *pickVideo =
      outlined(NorvaneIcons::icon(NorvaneIcon::videoLibrary, ink, 24), QStringLiteral("Pick video"), this);
  // The pick row and the camera row share one flag (pickButtons) in refresh; when there is no
  // camera, the camera pair stays visible and is only disabled.
  _pickRow = buttonRow(this, {pickPhoto, pickVideo});
  _pickDivider = divider(this);
  _takePhoto = outlined(NorvaneIcons::icon(NorvaneIcon::camera, ink, 24), QStringLiteral("Take photo"), this);
  _filmVideo =
      outlined(NorvaneIcons::icon(NorvaneIcon::videoCamera, ink, 24), QStringLiteral("Record video"), this);
  _cameraRow = buttonRow(this, {_takePhoto, _filmVideo});
  _cameraDivider = divider(this);
  layout->addWidget(_pickRow);
  layout->addWidget(_pickDivider);
  layout->addWidget(_cameraRow);
  layout->addWidget(_cameraDivider);
  // All four buttons go through the one pickPicture call, each with its own source; _start takes
  // the task, so the click handler returns at once.
  const auto picture = [this](PictureSource source) { _start(_actions->pickPicture(source)); };
  connect(pickPhoto, &QPushButton::clicked, this, [picture] { picture(PictureSource::pickPhoto); });
  connect(pickVideo, &QPushButton::clicked, this, [picture] { picture(PictureSource::pickVideo); });
  connect(_takePhoto, &QPushButton::clicked, this, [picture] { picture(PictureSource::takePhoto); });
  connect(_filmVideo, &QPushButton::clicked, this, [picture] { picture(PictureSource::filmVideo); });

  _replace = _menuButton(NorvaneIcons::icon(NorvaneIcon::swap, ink, 24), QStringLiteral("Replace"));
  QMenu *replaceMenu = _replace->menu();
  // Stores the source value as the action's data and, when triggered, hands that value to
  // soundAction if sound is true, else to pictureAction. The returned QAction lets the two camera
  // entries be kept so refresh can enable or disable them.
  const auto entry = [this](QMenu *menu, const QString &text, const QString &value, bool sound) {
    QAction *action = menu->addAction(text);
    action->setData(value);
    connect(action, &QAction::triggered, this, [this, value, sound] {
      _start(sound ? _actions->soundAction(value) : _actions->pictureAction(value));
    });
    return action;
  };
  entry(replaceMenu, QStringLiteral("Pick photo"), pictureSourceValue(PictureSource::pickPhoto), false);
  entry(replaceMenu, QStringLiteral("Pick video"), pictureSourceValue(PictureSource::pickVideo), false);
  replaceMenu->addSeparator();
  _replaceTake =
      entry(replaceMenu, QStringLiteral("Take photo"), pictureSourceValue(PictureSource::takePhoto), false);
  _replaceFilm =
      entry(replaceMenu, QStringLiteral("Record video"), pictureSourceValue(PictureSource::filmVideo), false);
  layout->addWidget(buttonRow(this, {_replace}));
  _replaceGap = new QWidget(this);
  _replaceGap->setFixedHeight(0); // with the layout's spacing, 8 below the menu
  layout->addWidget(_replaceGap);

  _videoSwitches = new QWidget(this);
  auto *switches = new QVBoxLayout(_videoSwitches);
  switches->setContentsMargins(0, 0, 0, 0);
  switches->setSpacing(2);
  _mute = subtitledSwitch(_videoSwitches, switches, _theme, QStringLiteral("Mute video"),
                          QStringLiteral("The separate audio clip can still play."));
  _loopVideo = subtitledSwitch(_videoSwitches, switches, _theme, QStringLiteral("Loop video"),
                               QStringLiteral("The video keeps playing until the reader leaves this page."));
  layout->addWidget(_videoSwitches);
  // Whatever turns them (a click, a key, an accessibility action) changes the page; refresh()
  // sets them quietly.
  connect(_mute, &QAbstractButton::toggled, this, [this](bool on) { _actions->setVideoMuted(on); });
  connect(_loopVideo, &QAbstractButton::toggled, this, [this](bool on) { _actions->setVideoLoop(on); });

  _stop = outlined(NorvaneIcons::icon(NorvaneIcon::stop, ink, 24), QStringLiteral("Stop"), this);
  _pickSound = outlined(NorvaneIcons::icon(NorvaneIcon::note, ink, 24), QStringLiteral("Pick audio"), this);
  _recordSound =
      outlined(NorvaneIcons::icon(NorvaneIcon::microphone, ink, 24), QStringLiteral("Record audio"), this);
  // Which of these shows (Pick audio and Record audio, the Audio menu, or Stop alone) is chosen in
  // refresh from the shown() flags.
  _soundMenu = _menuButton(NorvaneIcons::icon(NorvaneIcon::microphone, ink, 24), QStringLiteral("Audio"));
  entry(_soundMenu->menu(), QStringLiteral("Pick audio"), soundSourceValue(SoundSource::pick), true);
  entry(_soundMenu->menu(), QStringLiteral("Record audio"), soundSourceValue(SoundSource::record), true);
  _loopSound = new IconButton(NorvaneIcon::loop, QStringLiteral("Loop audio with the video"), this);
  _removeSound = NorvaneStyle::filledButton(QStringLiteral("Remove audio"), this);
  _removeSound->setMinimumHeight(56);
  auto *help = new HelpInfoButton(QStringLiteral("picture_sound"), this);
  layout->addWidget(
      buttonRow(this, {_stop, _pickSound, _recordSound, _soundMenu, _loopSound, _removeSound, help}));
  layout->addSpacing(8); // 16 below the row with the layout's spacing
  // Stop and Record audio both call toggleRecord, so one action starts and ends a recording;
  // refresh swaps which of the two buttons is visible.
  connect(_stop, &QPushButton::clicked, this, [this] { _start(_actions->toggleRecord()); });
  connect(_pickSound, &QPushButton::clicked, this, [this] { _start(_actions->pickSound()); });
  connect(_recordSound, &QPushButton::clicked, this, [this] { _start(_actions->toggleRecord()); });
  // The page is flipped only when the new state differs from it. refresh sets this button without
  // blocking its signal, and that toggle matches the page, so it does not flip it back.
  connect(_loopSound, &IconButton::toggled, this, [this](bool on) {
    if (on != _actions->page().audioLoop)
      _actions->flipSoundLoop();
  });
  connect(_removeSound, &QPushButton::clicked, this, [this] { _actions->removeSound(); });
  refresh();
}

// The menu's face is an outlined button with the icon, the label and the style's menu
// mark; a press anywhere on it (or Enter, Space) opens the menu without waiting for it.
QPushButton *PageMediaControls::_menuButton(const QIcon &icon, const QString &label) {
  QPushButton *button = outlined(icon, label, this);
  button->setToolTip(label);
  auto *menu = new QMenu(button);
  menu->setAccessibleName(label);
  MenuButton::attach(button, menu);
  return button;
}

// The focus is remembered only when it lies inside these controls, so _keepFocus never pulls the
// focus away from another part of the screen.
void PageMediaControls::refresh() {
  QWidget *focused = QApplication::focusWidget();
  if (focused && !isAncestorOf(focused))
    focused = nullptr;
  const MediaControlsShown shown = _actions->shown();
  const TaleScene &page = _actions->page();
  _pickRow->setVisible(shown.pickButtons);
  _pickDivider->setVisible(shown.pickButtons);
  _cameraRow->setVisible(shown.pickButtons);
  _cameraDivider->setVisible(shown.pickButtons);
  _takePhoto->setEnabled(shown.cameraEnabled);
  _filmVideo->setEnabled(shown.cameraEnabled);
  _replace->setVisible(shown.replaceMenu);
  _replaceGap->setVisible(shown.replaceMenu);
  _replaceTake->setEnabled(shown.cameraEnabled);
  _replaceFilm->setEnabled(shown.cameraEnabled);
  _videoSwitches->setVisible(shown.videoSwitches);
  {
    // The signals are blocked so that copying the page's values into the switches does not call
    // setVideoMuted or setVideoLoop back through the toggled connections.
    const QSignalBlocker quietMute(_mute), quietLoop(_loopVideo);
    _mute->setChecked(page.videoMuted);
    _loopVideo->setChecked(page.videoLoop);
  }

  _stop->setVisible(shown.stopOnly);
  _pickSound->setVisible(shown.soundButtons);
  _recordSound->setVisible(shown.soundButtons);
  _soundMenu->setVisible(shown.soundMenu);
  // While the recorder starts, the control that started it says so (to a screen reader too).
  const bool starting = _actions->recordStarting();
  for (const auto &[button, label] : {std::pair{_recordSound, QStringLiteral("Record audio")},
                                      std::pair{_soundMenu, QStringLiteral("Audio")}}) {
    const QString text = starting ? QStringLiteral("Starting…") : label;
    // Set only when the text differs, so a refresh that changes nothing leaves the words and the
    // accessible name untouched.
    if (button->text() != text) {
      button->setText(text);
      button->setAccessibleName(text);
    }
  }
  _loopSound->setVisible(shown.loopSound);
  // On: the primary colour; off: the on-surface colour at 45 %.
  QColor off = _theme.colorScheme.onSurface;
  off.setAlphaF(0.45f);
  _loopSound->setIconColor(page.audioLoop ? _theme.colorScheme.primary : off);
  // It is made checkable on every refresh so that setChecked takes effect; the toggled handler
  // then sees the page's own value and does nothing.
  _loopSound->setCheckable(true);
  _loopSound->setChecked(page.audioLoop);
  _removeSound->setVisible(shown.removeSound);
  _keepFocus(focused);
}

// A control that went away with the keyboard on it ("Record audio" turning into "Stop",
// "Pick photo" into "Replace") hands the focus to what took its place, not to the next
// field down the form.
void PageMediaControls::_keepFocus(QWidget *had) {
  // There is nothing to do when no control inside had the focus, or when the one that had it is
  // still shown.
  if (!had || had->isVisible())
    return;
  const QList<QWidget *> sound{_stop, _soundMenu, _pickSound, _removeSound};
  const QList<QWidget *> picture{_replace, _takePhoto, _filmVideo};
  // The sound order covers the sound controls, including Record audio and Loop audio, which are
  // not in it; any other control falls back to the picture order. For example, Record audio hidden
  // while recording gives Stop the focus when Stop is visible and enabled.
  const QList<QWidget *> &order =
      sound.contains(had) || had == _recordSound || had == _loopSound ? sound : picture;
  // The first control in the order that is visible and enabled takes the focus; when none is, the
  // focus stays where Qt put it.
  for (QWidget *w : order)
    if (w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
}

namespace {
// Parameters only: the coroutine may outlive whatever called it.
QCoro::Task<std::optional<QString>> captureOver(QPointer<QWidget> from, CameraCapturePage::Mode mode) {
  // The screen may be gone before the camera is asked for; the answer is then none, and no camera
  // page opens.
  if (!from)
    co_return std::nullopt;
  auto capturing = captureWithCamera(from, mode);
  co_return co_await std::move(capturing);
}
} // namespace

std::shared_ptr<PageMediaServices> desktopPageMediaServices(QWidget *screen,
                                                            std::shared_ptr<FileHolds> holds) {
  auto services = std::make_shared<PageMediaServices>();
  QPointer<QWidget> from(screen);
  // The two pick sources answer with the file picker's task directly, while the two camera sources
  // fall out of the switch to a camera page over the screen, in photo or video mode.
  services->pickPicture = [from](PictureSource source) -> QCoro::Task<std::optional<QString>> {
    switch (source) {
    case PictureSource::pickPhoto:
      return FilePickers::instance().pickMedia(MediaPickKind::image);
    case PictureSource::pickVideo:
      return FilePickers::instance().pickMedia(MediaPickKind::video);
    case PictureSource::takePhoto:
    case PictureSource::filmVideo:
      break;
    }
    return captureOver(from, source == PictureSource::takePhoto ? CameraCapturePage::Mode::photo
                                                                : CameraCapturePage::Mode::video);
  };
  services->pickSound = [] { return FilePickers::instance().pickMedia(MediaPickKind::audio); };
  services->preparePhoto = [](QString path) { return preparePhoto(std::move(path)); };
  // holds is captured by value, so every prepareVideo call shares the same holds that were given
  // here.
  services->prepareVideo = [holds](QString path) { return prepareVideo(std::move(path), holds); };
  // The device hardware is loaded on each call, and the answer is its camera flag.
  services->hasCamera = []() -> QCoro::Task<bool> {
    auto loading = DeviceHardware::load();
    const DeviceHardware hardware = co_await std::move(loading);
    co_return hardware.hasCamera;
  };
  services->makeRecorder = []() -> std::unique_ptr<SoundRecorder> { return makeQtSoundRecorder(); };
  return services;
}
