#pragma once
// One page of a tale on the whole area given: picture or video frame, veil, words or the
// picture line, choice buttons, close button, arrows and the replay and play icons, all
// painted by this widget under one transform, and taps, swipes and keys mapped back
// through it into the callbacks the owner hands in. The layout is pure
// (reader_stage_layout); the media rules are StageMedia.
//
// Owners keep one stage and hand it new fields with setFields at every change of theirs:
// - the play screen: full window, its own chrome flag and callbacks, autoplay on, and the
//   video as videoFile (the bytes of pictures and sound in media);
// - the page editor's preview and the paths screen's summary: setLayoutSize(window size)
//   so the stage lays out as the full window and is drawn scaled into its own box,
//   autoplay off, preview on, and no onLeave (no keys, no close button).
// The stage never touches the tale store; it wears the theme that setTheme gives it.

#include "features/reader/reader_stage_layout.h"
#include "features/reader/stage_media.h"
#include "shared/theme/norvane_theme.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QTextLayout;
class TextMeasurer;

// The owner's fields, handed in together; StageMedia's update rule decides what restarts.
struct ReaderStageFields {
  TaleScene scene;
  QHash<QString, QByteArray> media;
  std::optional<QString> videoFile;
  bool chrome = true;                   // close button, arrows and replay; off is "Theater"
  std::function<void()> onToggleChrome; // middle tap when not a preview
  std::function<void()> onNext;         // empty: no next arrow, next taps do nothing
  std::function<void()> onBack;
  std::function<void(const TaleChoice &)> onChoose;
  std::function<void()> onLeave; // Escape and close; empty: no close button, no keys
  bool autoplay = true;
  bool preview = false;
};

class ReaderStage : public QWidget {
  Q_OBJECT
public:
  // services: the players to use (tests pass fakes); null uses Qt Multimedia's, made for
  // this stage, which hold the files they write and play in holds (the library's; null
  // holds nothing).
  explicit ReaderStage(QWidget *parent = nullptr, StageMediaServices *services = nullptr,
                       std::shared_ptr<FileHolds> holds = {});
  ~ReaderStage() override;

  void setFields(ReaderStageFields fields);
  const ReaderStageFields &fields() const { return _fields; }
  void setTheme(const NorvaneTheme &theme);
  void setMeasurer(const TextMeasurer *measurer);
  // Scaled mode: laid out as a window of this size, drawn scaled into this widget's box,
  // input mapped back through the same transform. None: laid out at the widget's size.
  void setLayoutSize(std::optional<QSize> windowSize);

  StageMedia &media() { return *_media; }
  std::optional<int> highlight() const { return _highlight; }
  // The layout as last painted (or now, for the current size).
  ReaderStageLayout currentLayout() const;
  // Stage coordinates to widget coordinates.
  QTransform stageTransform() const;
  // Handy for owners and tests: the widget point of a stage point.
  QPoint toWidget(const QPointF &stagePoint) const;

  // The painted controls as screen readers see them: name, place in widget coordinates
  // and what pressing does. In reading order: choices, then close and replay.
  struct Control {
    QString name;
    QRect rect;
    std::function<void()> press;
  };
  QList<Control> controls() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent *event) override;

private:
  enum class Press { None, Choice, Close, Replay, Gesture };
  QSizeF _screenSize() const;
  StageMediaFields _mediaFields() const;
  void _applyFocusPolicy();
  void _moveChoice(int delta);
  void _enterChoice();
  void _tap(const QPointF &stagePoint);
  void _paintPicture(QPainter &p, const ReaderStageLayout &l);
  void _paintColumns(QPainter &p, const ReaderStageLayout &l);
  QImage _pictureAt(const QSize &deviceSize);
  std::optional<int> _choiceAt(const ReaderStageLayout &l, const QPointF &pt) const;
  bool _replayShown() const;
  void _ensureHighlightVisible(const ReaderStageLayout &l);
  void _describe();
  std::optional<QRectF> _replayRect(const ReaderStageLayout &l) const;

  ReaderStageFields _fields;
  NorvaneTheme _theme;
  const TextMeasurer *_measurer;
  std::optional<QSize> _layoutSize;
  std::unique_ptr<StageMediaServices> _ownServices; // when none were given
  std::unique_ptr<StageMedia> _media;
  bool _opened = false;
  bool _askedFocus = false;
  std::optional<int> _highlight;
  QList<double> _scroll; // per column

  // Press tracking, in stage coordinates.
  Press _press = Press::None;
  std::optional<int> _pressedChoice;
  QPointF _pressAt;
  bool _dragging = false;
  DragVelocity _velocity;
  QElapsedTimer _clock;

  // The layout and the fitted words are kept until something they depend on changes.
  struct LayoutCache {
    int version = -1;
    QSizeF screen;
    std::optional<QSize> mediaSize;
    std::optional<int> highlight;
    ReaderStageLayout layout;
    std::shared_ptr<QTextLayout> words;
    QRectF wordsArea;
  };
  void _drawSprite(QPainter &p, const QRectF &rect, const QString &key,
                   const std::function<void(QPainter &, const QRectF &)> &draw);
  bool _mediaDrawn(QPainter &p, const ReaderStageLayout &l);
  QHash<QString, QImage> _sprites;
  const LayoutCache &_cached() const;
  void _changed();
  int _version = 0;
  mutable LayoutCache _cache;

  // The picture decoded at its drawn size.
  const char *_pictureData = nullptr;
  qsizetype _pictureBytes = 0;
  QImage _picture;
};
