/*
 * Paints one tale page itself (picture or video frame, words with an optional veil, choice button
 * columns, page arrows, close cross, replay or play mark) and turns mouse, wheel and key input
 * into the callbacks held in its fields. setFields stores new fields, lets StageMedia report
 * whether the shown page changed (which resets highlight and scroll), then bumps a version that
 * invalidates the layout cache and version-keyed sprites. Painting, hit tests, tooltips and the
 * accessibility controls all read the one cached layout in stage coordinates, mapped to the widget
 * by stageTransform. Media open on the first show; until StageMedia has a shown scene only a plain
 * surface is painted and only Escape acts.
 */
#include "features/reader/ui/reader_stage.h"

#include "features/reader/fit_message_text.h"
#include "features/reader/ui/choice_buttons_paint.h"
#include "features/reader/ui/reader_stage_accessible.h"
#include "features/reader/ui/reader_stage_icons.h"
#include "features/reader/ui/stage_media_qt.h"
#include "features/tale/tale_image.h"
#include "features/tale/ui/picture_line.h"
#include "shared/text/text_measurer.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace {

// Alpha of the surface-coloured veil laid over drawn media when the layout asks for one.
constexpr double kVeilOpacity = 0.5;
// Sprite boxes for the arrows and play mark grow by these margins on each side so the icon's soft
// shadow fits; the icon itself is drawn in the box shrunk back by the same amount.
constexpr double kArrowShadowBlur = 8;
constexpr double kPlayShadowBlur = 12;
// Padding on each side of the replay icon; the hit square's side is kReplayIcon + 16, and its half
// side matches the painted disc's radius.
constexpr double kReplayButtonPad = 8;
// When the sprite cache holds more than this, it is emptied wholesale before the next insert
// rather than trimmed.
constexpr int kMaxSprites = 64;

// Callbacks run from a copy: the owner may hand the stage new fields, or delete it, from
// inside one.
template <typename Fn, typename... Args> void invoke(const Fn &fn, Args &&...args) {
  // An empty callback is a no-op, so callers need not test it first.
  if (!fn)
    return;
  const Fn copy = fn;
  copy(std::forward<Args>(args)...);
}

// Shared by layout, words and buttons so all measure with the same font; an empty family in the
// theme falls back to the app family.
NorvaneTextStyle stageBodyStyle(const NorvaneTheme &theme) {
  NorvaneTextStyle s = theme.textTheme.bodyLarge;
  if (s.family.isEmpty())
    s.family = NorvaneTheme::fontFamily();
  return s;
}

} // namespace

// With services null the stage owns a QtStageMediaServices built from holds; otherwise holds go
// unused and the given services must outlive the stage, since StageMedia keeps a reference. _media
// dereferences _ownServices, so _ownServices must be constructed first.
ReaderStage::ReaderStage(QWidget *parent, StageMediaServices *services, std::shared_ptr<FileHolds> holds)
    : QWidget(parent), _theme(NorvaneTheme::dark()), _measurer(&FontTextMeasurer::instance()),
      _ownServices(services ? nullptr : std::make_unique<QtStageMediaServices>(std::move(holds))),
      _media(std::make_unique<StageMedia>(services ? *services : *_ownServices)) {
  // Before anything announces the stage (its name does): an interface made earlier would
  // be the toolkit's plain one, kept for this stage without its painted controls.
  ReaderStageAccessible::install();
  // paintEvent fills every pixel itself (surface or a covering video), so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves then arrive only while a button is held, which is all the swipe tracking in
  // mouseMoveEvent needs.
  setMouseTracking(false);
  setAccessibleName(tr("Page"));
  // The highlighted choice is the stage's focus mark; a ring round the whole page would
  // only frame the window.
  NorvaneStyle::setOwnFocusMark(this);
  // qOverload picks the argument-less update so every media rebuild schedules a full repaint.
  connect(_media.get(), &StageMedia::rebuild, this, qOverload<>(&QWidget::update));
  // Time base for swipe velocity samples taken on press, move and release.
  _clock.start();
  _applyFocusPolicy();
}

ReaderStage::~ReaderStage() = default;

StageMediaFields ReaderStage::_mediaFields() const {
  return StageMediaFields{_fields.scene, _fields.media, _fields.videoFile, _fields.autoplay, _fields.preview};
}

void ReaderStage::setFields(ReaderStageFields fields) {
  _fields = std::move(fields);
  // Before the first show the media are untouched; showEvent hands them the fields then.
  if (_opened) {
    // A true result clears the highlight and scroll offsets, which belong to the previous page's
    // choices.
    if (_media->update(_mediaFields())) {
      _highlight.reset();
      _scroll.clear();
    }
  }
  _applyFocusPolicy();
  _describe();
  // The version bump comes last so layout and sprites are rebuilt from the new fields.
  _changed();
}

void ReaderStage::_changed() {
  // The version is one of _cached's keys and is part of the words, veiled and button sprite keys.
  ++_version;
  // All sprites go too, since theme, measurer or size changes can alter icons whose keys carry no
  // version (back, next, play).
  _sprites.clear();
  update();
}

void ReaderStage::_describe() {
  // The stage paints its buttons itself; screen readers get the words and the choices.
  QString text = _fields.scene.text.trimmed();
  const QStringList labels = choiceLabels(_fields.scene.offeredChoices());
  // E.g. text "Night falls" with choices A and B gives "Night falls\nChoices: A, B"; with no text
  // only "Choices: A, B".
  if (!labels.isEmpty())
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
            tr("Choices: %1").arg(labels.join(QStringLiteral(", ")));
  setAccessibleDescription(text);
}

// Hit tests, tooltips and accessibility all use this one square, so they agree with the painted
// replay disc.
std::optional<QRectF> ReaderStage::_replayRect(const ReaderStageLayout &l) const {
  if (!_replayShown())
    return std::nullopt;
  const double s = StageMetrics::kReplayIcon + 2 * kReplayButtonPad;
  return QRectF(l.centreIcon.x() - s / 2, l.centreIcon.y() - s / 2, s, s);
}

QList<ReaderStage::Control> ReaderStage::controls() const {
  QList<Control> out;
  // No controls until the first page has opened, matching the plain surface painted then.
  if (!_media->shownScene())
    return out;
  const ReaderStageLayout &l = _cached().layout;
  const QTransform t = stageTransform();
  const QList<TaleChoice> offered = _fields.scene.offeredChoices();
  // Accessibility may run an action after the stage is gone; the guarded pointer turns that into a
  // no-op.
  QPointer<const ReaderStage> self(this);
  for (int c = 0; c < l.columns.size(); ++c) {
    const StageChoiceColumn &col = l.columns[c];
    // Scroll offsets are sized on first paint; before that a column counts as unscrolled.
    const double scroll = c < _scroll.size() ? _scroll[c] : 0;
    for (int i = 0; i < col.layout.buttons.size(); ++i) {
      const int index = col.firstIndex + i;
      // Clipped to the viewport, so a half-scrolled button reports only its visible part and one
      // scrolled fully out reports an empty rect.
      const QRectF r = col.buttonRect(i, scroll).intersected(col.viewport);
      // The choice is looked up by index at call time, so if the page has since changed to fewer
      // choices the action does nothing.
      out.append({col.layout.labels[i], t.mapRect(r).toAlignedRect(), [self, index] {
                    if (!self)
                      return;
                    const QList<TaleChoice> now = self->_fields.scene.offeredChoices();
                    if (index < now.size())
                      invoke(self->_fields.onChoose, now[index]);
                  }});
    }
  }
  // The arrows turn the page as a tap on them does.
  if (l.backArrow)
    out.append({tr("Previous page"), t.mapRect(*l.backArrow).toAlignedRect(), [self] {
                  if (self)
                    invoke(self->_fields.onBack);
                }});
  if (l.nextArrow)
    out.append({tr("Next page"), t.mapRect(*l.nextArrow).toAlignedRect(), [self] {
                  if (self)
                    invoke(self->_fields.onNext);
                }});
  if (l.closeRect)
    out.append({tr("Close"), t.mapRect(*l.closeRect).toAlignedRect(), [self] {
                  if (self)
                    invoke(self->_fields.onLeave);
                }});
  if (const auto r = _replayRect(l))
    out.append({tr("Replay"), t.mapRect(*r).toAlignedRect(), [self] {
                  if (self)
                    self->_media->startReplay();
                }});
  return out;
}

bool ReaderStage::event(QEvent *event) {
  // Only the icon-only controls get tips; every tooltip event is consumed while a page shows, so
  // the base class never pops a widget tooltip.
  if (event->type() == QEvent::ToolTip && _media->shownScene()) {
    auto *help = static_cast<QHelpEvent *>(event);
    const QPointF pt = stageTransform().inverted().map(QPointF(help->pos()));
    const ReaderStageLayout l = currentLayout();
    QString tip;
    if (l.closeRect && l.closeRect->contains(pt))
      tip = tr("Close");
    else if (const auto r = _replayRect(l); r && r->contains(pt))
      tip = tr("Replay");
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return QWidget::event(event);
}

void ReaderStage::setTheme(const NorvaneTheme &theme) {
  _theme = theme;
  _changed();
}

void ReaderStage::setMeasurer(const TextMeasurer *measurer) {
  _measurer = measurer ? measurer : &FontTextMeasurer::instance();
  _changed();
}

// When set, the page is laid out at this window size and scaled uniformly into the widget; unset,
// the widget's own size is used.
void ReaderStage::setLayoutSize(std::optional<QSize> windowSize) {
  _layoutSize = windowSize;
  _changed();
}

void ReaderStage::_applyFocusPolicy() {
  // Only a stage with a way out handles keys; previews leave focus to the editor's fields.
  // It asks for focus when it starts handling keys, not at every rebuild.
  const bool keys = bool(_fields.onLeave);
  setFocusPolicy(keys ? Qt::StrongFocus : Qt::NoFocus);
  // Tab then walks the choices painted here instead of leaving (keyboard checks read this).
  setProperty("keepsTab", keys);
  // Focus is requested once per stretch of key handling: _askedFocus stays set until onLeave is
  // cleared, so rebuilds do not steal focus back.
  if (keys && isVisible() && !_askedFocus) {
    _askedFocus = true;
    setFocus(Qt::OtherFocusReason);
  }
  if (!keys)
    _askedFocus = false;
}

void ReaderStage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only the first show opens the media; later shows after a hide keep what is playing.
  if (!_opened) {
    _opened = true;
    _media->show(_mediaFields());
  }
  // Fields set while hidden could not take focus; the show gives that request its chance.
  _applyFocusPolicy();
}

QSizeF ReaderStage::_screenSize() const {
  return _layoutSize ? QSizeF(*_layoutSize) : QSizeF(size());
}

QTransform ReaderStage::stageTransform() const {
  const QSizeF stage = _screenSize();
  // With no layout size, stage and widget coordinates are the same; an empty size also yields
  // identity, avoiding a division by zero.
  if (!_layoutSize || stage.isEmpty())
    return {};
  // E.g. widget 400x300, layout 800x450: s = min(0.5, 0.667) = 0.5, drawn 400x225, dx = 0, dy =
  // 37.5, so the page is letterboxed top and bottom.
  const double s = std::min(width() / stage.width(), height() / stage.height());
  const double dx = (width() - stage.width() * s) / 2;
  const double dy = (height() - stage.height() * s) / 2;
  return QTransform(s, 0, 0, s, dx, dy);
}

QPoint ReaderStage::toWidget(const QPointF &stagePoint) const {
  return stageTransform().map(stagePoint).toPoint();
}

ReaderStageLayout ReaderStage::currentLayout() const {
  return _cached().layout;
}

// Rebuilt only when version, screen size, media size or highlight change; the returned reference
// points into _cache, which a later rebuild overwrites in place.
const ReaderStage::LayoutCache &ReaderStage::_cached() const {
  const QSizeF screen = _screenSize();
  const std::optional<QSize> mediaSize = _media->mediaSize();
  if (_cache.version == _version && _cache.screen == screen && _cache.mediaSize == mediaSize &&
      _cache.highlight == _highlight)
    return _cache;
  _cache.version = _version;
  _cache.screen = screen;
  _cache.mediaSize = mediaSize;
  _cache.highlight = _highlight;
  _cache.words.reset();
  StageLayoutInput in;
  in.screen.size = screen;
  in.scene = _fields.scene;
  if (mediaSize)
    in.mediaSize = QSizeF(*mediaSize);
  // True as soon as the scene names an image or video, even before the media size is known.
  in.hasVisual = _fields.scene.image.has_value() || _fields.scene.video.has_value();
  in.chrome = _fields.chrome;
  in.showBack = bool(_fields.onBack);
  in.showNext = bool(_fields.onNext);
  in.showClose = bool(_fields.onLeave);
  // -1 means no highlighted choice.
  in.highlight = _highlight.value_or(-1);
  in.bodyLarge = stageBodyStyle(_theme);
  in.highlightColor = stageHighlightColor(_theme.colorScheme);
  _cache.layout = layOutReaderStage(in, *_measurer);
  // Words are fitted only when the layout gives them a box; otherwise _cache.words stays empty and
  // nothing is drawn.
  if (_cache.layout.wordsBox) {
    FitMessageText fit;
    fit.text = _fields.scene.text.trimmed();
    fit.style = stageBodyStyle(_theme).withWeight(600).withHeight(1.15);
    const auto fitted = fit.fit(*_measurer, *_cache.layout.wordsBox);
    // When the fit reports it cannot show the text, words stay empty and wordsArea keeps its
    // earlier value unused.
    if (fitted.shows()) {
      NorvaneTextStyle sized = fit.style;
      sized.size = fitted.fontSize;
      _cache.words = FontTextMeasurer::layOutWrapped(fit.text, sized, fitted.textRect);
      // Glyphs may reach a little past their line box.
      const double spill = fitted.fontSize * 0.3;
      _cache.wordsArea = fitted.textRect.adjusted(-spill, -spill, spill, spill).toAlignedRect();
    }
  }
  return _cache;
}

bool ReaderStage::_replayShown() const {
  // Needs chrome, a video scene and ended media; a picture page never offers replay.
  return _fields.chrome && _media->ended() && _fields.scene.video.has_value();
}

// ---- Painting ----

QImage ReaderStage::_pictureAt(const QSize &deviceSize) {
  const auto &scene = _fields.scene;
  // A null image tells _mediaDrawn no picture was drawn.
  if (!scene.image || !_fields.media.contains(*scene.image) || deviceSize.isEmpty())
    return {};
  const QByteArray bytes = _fields.media.value(*scene.image);
  // Reuse is decided by the byte buffer's address and length plus the target size, not by
  // comparing contents.
  if (_pictureData == bytes.constData() && _pictureBytes == bytes.size() && !_picture.isNull() &&
      _picture.size() == deviceSize)
    return _picture;
  _pictureData = bytes.constData();
  _pictureBytes = bytes.size();
  // Cleared first, so a failed decode leaves no stale picture, and the next call with the same
  // bytes tries again because the null image never matches.
  _picture = QImage();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the file, so a turned photo draws upright.
  reader.setAutoTransform(true);
  const QSize natural = reader.size();
  // Decoded straight at the drawn size, and only within the pixel budget.
  if (!natural.isValid() || qint64(natural.width()) * natural.height() > kImagePixelBudget ||
      qint64(deviceSize.width()) * deviceSize.height() > kImagePixelBudget)
    return {};
  // The scaled size applies before rotation, so a quarter-turned file is asked for transposed: for
  // a 300x400 target the reader scales to 400x300 and then turns it to 300x400.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  reader.setScaledSize(turned ? deviceSize.transposed() : deviceSize);
  _picture = reader.read();
  return _picture;
}

void ReaderStage::_drawSprite(QPainter &p, const QRectF &rect, const QString &key,
                              const std::function<void(QPainter &, const QRectF &)> &draw) {
  // Drawn once at the device resolution, then copied: text at large sizes and soft
  // shadows are far dearer to draw than to blit.
  const double scale = p.transform().m11() * devicePixelRatioF();
  // Size and scale are in the key, so the same item resized or rescaled gets its own image.
  const QString fullKey = key + QStringLiteral("@%1x%2x%3").arg(rect.width()).arg(rect.height()).arg(scale);
  auto it = _sprites.find(fullKey);
  if (it == _sprites.end()) {
    if (_sprites.size() > kMaxSprites)
      _sprites.clear();
    // At least 1x1, so a zero-sized rect still yields a valid image.
    QImage image((rect.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter ip(&image);
    // Scaled by hand: a painter leaves an image's pixel ratio below 1 unapplied, which
    // drew a preview's sprites at full size into their smaller images and cut them.
    ip.scale(double(image.width()) / std::max(rect.width(), 1e-9),
             double(image.height()) / std::max(rect.height(), 1e-9));
    draw(ip, QRectF(QPointF(0, 0), rect.size()));
    ip.end();
    // With this ratio the image draws back at rect's logical size under the current transform.
    image.setDevicePixelRatio(scale);
    it = _sprites.insert(fullKey, image);
  }
  p.drawImage(rect.topLeft(), *it);
}

void ReaderStage::_paintPicture(QPainter &p, const ReaderStageLayout &l) {
  const auto &cs = _theme.colorScheme;
  p.save();
  p.setClipRect(l.pictureLayer);
  // Whether a video frame or picture was painted; the veil is laid only over drawn media.
  const bool drawn = _mediaDrawn(p, l);
  QColor veil = cs.surface;
  veil.setAlphaF(kVeilOpacity);
  const LayoutCache &cache = _cached();
  if (l.veil && drawn && cache.words) {
    // Veil and words in one layer over the rows that hold words: one blend there instead
    // of two; the rows above and below get the plain veil.
    const QRectF layer = l.pictureLayer;
    // The band is the words area's rows across the full layer width, clipped to the layer.
    const QRectF band = QRectF(layer.left(), cache.wordsArea.top(), layer.width(), cache.wordsArea.height())
                            .intersected(layer);
    // Plain veil above the band; the next fill covers the rows below it.
    p.fillRect(QRectF(layer.left(), layer.top(), layer.width(), band.top() - layer.top()), veil);
    p.fillRect(QRectF(layer.left(), band.bottom(), layer.width(), layer.bottom() - band.bottom()), veil);
    // The version in the key ties the sprite to this layout rebuild; the band's size is added by
    // _drawSprite.
    _drawSprite(p, band, QStringLiteral("veiled%1").arg(cache.version), [&](QPainter &sp, const QRectF &box) {
      sp.fillRect(box, veil);
      // The sprite's origin is the band's corner, so words laid out in stage coordinates are
      // shifted to line up.
      sp.translate(-band.topLeft());
      sp.setPen(cs.onSurface);
      cache.words->draw(&sp, QPointF(0, 0));
    });
  } else if (l.veil && drawn) {
    p.fillRect(l.pictureLayer, veil);
  }
  // Without a veil the words go straight over whatever lies beneath, in their own sprite.
  if (cache.words && !(l.veil && drawn)) {
    const QRectF area = cache.wordsArea;
    _drawSprite(p, area, QStringLiteral("words%1").arg(cache.version), [&](QPainter &sp, const QRectF &) {
      sp.translate(-area.topLeft());
      sp.setPen(cs.onSurface);
      cache.words->draw(&sp, QPointF(0, 0));
    });
  }
  if (l.line) {
    p.save();
    // The picture line is laid out relative to the picture layer's corner.
    p.translate(l.pictureLayer.topLeft());
    PictureLineDrawing::paint(p, *l.line, _theme);
    p.restore();
  }
  p.restore();
}

bool ReaderStage::_mediaDrawn(QPainter &p, const ReaderStageLayout &l) {
  // A ready video wins when it has a size and paintFrame succeeds; otherwise the picture is tried.
  if (_media->videoReady() && _media->videoSize() && _media->video()->paintFrame(p, l.mediaRect))
    return true;
  const double scale = p.transform().m11() * devicePixelRatioF();
  // E.g. a 400x300 media rect at transform 0.5 and ratio 2 asks for a 400x300 decode.
  const QSize device = (l.mediaRect.size() * scale).toSize();
  const QImage picture = _pictureAt(device);
  if (picture.isNull())
    return false;
  p.drawImage(l.mediaRect, picture); // decoded at this size already
  return true;
}

void ReaderStage::_paintColumns(QPainter &p, const ReaderStageLayout &l) {
  const auto &cs = _theme.colorScheme;
  const NorvaneTextStyle style = stageBodyStyle(_theme);
  // A change in column count resets every offset to 0.
  if (_scroll.size() != l.columns.size())
    _scroll = QList<double>(l.columns.size(), 0.0);
  for (int c = 0; c < l.columns.size(); ++c) {
    const StageChoiceColumn &col = l.columns[c];
    // Clamped each paint because a new layout may shorten a column's scroll range.
    _scroll[c] = std::clamp(_scroll[c], 0.0, col.maxScroll());
    p.save();
    p.setClipRect(col.viewport);
    QColor background = cs.primary;
    // Sideways groups draw their buttons on a translucent primary.
    if (col.group.sideways)
      background.setAlphaF(ChoiceButtons::kSidewaysOpacity);
    for (int i = 0; i < col.layout.buttons.size(); ++i) {
      const QRectF rect = col.buttonRect(i, _scroll[c]);
      if (!rect.intersects(col.viewport))
        continue;
      const bool highlighted = i == col.group.highlighted;
      // The key holds everything that changes a button's look, plus _version so theme or size
      // changes redraw it.
      const QString key = QStringLiteral("button|%1|%2|%3|%4|%5|%6|%7")
                              .arg(col.layout.labels[i])
                              .arg(col.layout.metrics.fontSizes[i])
                              .arg(background.rgba())
                              .arg(cs.onPrimary.rgba())
                              .arg(highlighted)
                              .arg(col.group.highlightColor.rgba())
                              .arg(_version);
      _drawSprite(p, rect, key, [&](QPainter &sp, const QRectF &box) {
        ChoiceButtonsPaint::button(sp, box, col.layout.labels[i], col.layout.metrics.fontSizes[i], background,
                                   cs.onPrimary, style, highlighted, col.group.highlightColor);
      });
    }
    p.restore();
  }
}

// Paint order: surface, picture with words, replay or play mark, chrome, then choice columns on
// top.
void ReaderStage::paintEvent(QPaintEvent *) {
  ReaderStageAccessible::shown(this);
  QPainter p(this);
  const auto &cs = _theme.colorScheme;
  if (!_media->shownScene()) {
    p.fillRect(rect(), cs.surface);
    return; // a plain surface until the first opening has finished
  }
  const QTransform transform = stageTransform();
  const ReaderStageLayout &l = _cached().layout;
  // The surface shows only where the media leave it uncovered.
  const QRectF covered = transform.mapRect(l.mediaRect.intersected(l.pictureLayer));
  // Only a ready video covering the whole widget skips the surface fill.
  if (!_media->videoReady() || !covered.contains(QRectF(rect())))
    p.fillRect(rect(), cs.surface);
  p.setTransform(transform);
  // Clipped to the stage rect so letterbox margins keep the plain surface.
  p.setClipRect(l.stage);
  _paintPicture(p, l);
  const auto icon = [&](const QString &name, double size, double margin,
                        const std::function<void(QPainter &, const QRectF &)> &draw) {
    const QRectF box(l.centreIcon.x() - size / 2 - margin, l.centreIcon.y() - size / 2 - margin,
                     size + 2 * margin, size + 2 * margin);
    _drawSprite(p, box, name, draw);
  };
  // Replay and the paused mark are exclusive; replay wins when both could show.
  if (_replayShown()) {
    const double s = StageMetrics::kReplayIcon;
    // On a disc of the surface colour, as the close cross: the last frame may be light.
    QColor disc = cs.surface;
    // Disc radius s/2 + 8 matches the half side of _replayRect.
    disc.setAlphaF(0.6f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(l.centreIcon, s / 2 + 8, s / 2 + 8);
    p.restore();
    icon(QStringLiteral("replay%1").arg(cs.onSurface.rgba()), s, 0,
         [&](QPainter &sp, const QRectF &box) { ReaderStageIcons::replay(sp, box, cs.onSurface); });
  } else if (_media->showsPausedMark()) {
    const double s = StageMetrics::kPlayIcon;
    // The box is grown by the blur margin on each side; the circle is drawn in the inner box so
    // its shadow fits.
    icon(QStringLiteral("play"), s, kPlayShadowBlur, [&](QPainter &sp, const QRectF &box) {
      ReaderStageIcons::playCircle(
          sp, box.adjusted(kPlayShadowBlur, kPlayShadowBlur, -kPlayShadowBlur, -kPlayShadowBlur),
          ReaderStageIcons::kLight, kPlayShadowBlur);
    });
  }
  if (l.chromeShown) {
    if (l.closeRect) {
      // The cross stands on a disc of the surface colour, so it reads over a light picture
      // as well as over the stage's own surface.
      QColor disc = cs.surface;
      disc.setAlphaF(0.6f);
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(disc);
      // An 18-unit disc behind a 24x24 cross centred on the close rect.
      p.drawEllipse(l.closeRect->center(), 18.0, 18.0);
      p.restore();
      const QRectF box(l.closeRect->center().x() - 12, l.closeRect->center().y() - 12, 24, 24);
      _drawSprite(p, box, QStringLiteral("close%1").arg(cs.onSurface.rgba()),
                  [&](QPainter &sp, const QRectF &b) { ReaderStageIcons::close(sp, b, cs.onSurface); });
    }
    const double m = kArrowShadowBlur;
    for (const auto &[arrow, left] : {std::pair{l.backArrow, true}, std::pair{l.nextArrow, false}}) {
      if (!arrow)
        continue;
      _drawSprite(p, arrow->adjusted(-m, -m, m, m), left ? QStringLiteral("back") : QStringLiteral("next"),
                  [&, left = left](QPainter &sp, const QRectF &b) {
                    ReaderStageIcons::circledArrow(sp, b.adjusted(m, m, -m, -m), left,
                                                   ReaderStageIcons::kLight, m);
                  });
    }
  }
  _paintColumns(p, l);
}

// ---- Input ----

std::optional<int> ReaderStage::_choiceAt(const ReaderStageLayout &l, const QPointF &pt) const {
  // The viewport test comes first, so a button scrolled outside its column cannot be hit; the
  // result is the index among all offered choices.
  for (int c = 0; c < l.columns.size(); ++c) {
    const StageChoiceColumn &col = l.columns[c];
    if (!col.viewport.contains(pt))
      continue;
    const double scroll = c < _scroll.size() ? _scroll[c] : 0;
    for (int i = 0; i < col.layout.buttons.size(); ++i)
      if (col.buttonRect(i, scroll).contains(pt))
        return col.firstIndex + i;
  }
  return std::nullopt;
}

void ReaderStage::mousePressEvent(QMouseEvent *event) {
  // Cleared first so an ignored or missed press leaves no stale target for release.
  _press = Press::None;
  _dragging = false;
  if (event->button() != Qt::LeftButton || !_media->shownScene()) {
    event->ignore();
    return;
  }
  // Priority on press: close, then a choice, then replay, then the gesture area; anything else
  // presses nothing.
  const QPointF pt = stageTransform().inverted().map(event->position());
  const ReaderStageLayout l = currentLayout();
  _pressAt = pt;
  if (l.closeRect && l.closeRect->contains(pt)) {
    _press = Press::Close;
  } else if ((_pressedChoice = _choiceAt(l, pt))) {
    _press = Press::Choice;
  } else if (const auto replay = _replayRect(l); replay && replay->contains(pt)) {
    _press = Press::Replay;
  } else if (l.gestureRect.contains(pt)) {
    _press = Press::Gesture;
    // Velocity sampling starts only for gestures, so it must precede any move.
    _velocity.start(pt.x(), _clock.elapsed());
  }
  event->accept();
}

void ReaderStage::mouseMoveEvent(QMouseEvent *event) {
  if (_press != Press::Gesture)
    return;
  const QPointF pt = stageTransform().inverted().map(event->position());
  _velocity.move(pt.x(), _clock.elapsed());
  const double scale = stageTransform().m11();
  // The threshold is in widget pixels: at scale 0.5 a 10-pixel drag distance needs 20 stage units.
  if (!_dragging && std::abs(pt.x() - _pressAt.x()) * scale >= QApplication::startDragDistance())
    _dragging = true;
}

void ReaderStage::mouseReleaseEvent(QMouseEvent *event) {
  // State is read and reset before any callback, since a callback may replace fields or delete the
  // stage.
  const Press press = _press;
  const bool dragging = _dragging;
  _press = Press::None;
  _dragging = false;
  if (event->button() != Qt::LeftButton || press == Press::None)
    return;
  const QPointF pt = stageTransform().inverted().map(event->position());
  const ReaderStageLayout l = currentLayout();
  switch (press) {
  case Press::Close:
    // Close fires only if the release is still inside the cross.
    if (l.closeRect && l.closeRect->contains(pt) && _fields.onLeave)
      invoke(_fields.onLeave);
    break;
  case Press::Choice: {
    const auto at = _choiceAt(l, pt);
    const QList<TaleChoice> offered = _fields.scene.offeredChoices();
    // A choice fires only when press and release land on the same choice and it is still offered.
    if (at && at == _pressedChoice && *at < offered.size() && _fields.onChoose)
      invoke(_fields.onChoose, offered[*at]);
    break;
  }
  case Press::Replay:
    // Replay fires whatever the release point.
    _media->startReplay();
    break;
  case Press::Gesture:
    // A drag becomes a swipe judged by velocity; a press that never passed the drag distance
    // counts as a tap.
    if (dragging) {
      const StageTap swipe =
          classifySwipe(_velocity.velocity(_clock.elapsed()), bool(_fields.onBack), bool(_fields.onNext));
      if (swipe == StageTap::Back)
        invoke(_fields.onBack);
      else if (swipe == StageTap::Next)
        invoke(_fields.onNext);
    } else {
      _tap(pt);
    }
    break;
  case Press::None:
    break;
  }
}

void ReaderStage::_tap(const QPointF &stagePoint) {
  const auto &shown = _media->shownScene();
  // Taps are ignored while the old page still shows and the new one opens.
  if (shown && shown->id != _fields.scene.id)
    return; // the new page is still opening
  const ReaderStageLayout l = currentLayout();
  // In the overlay and column layouts the picture layer spans the stage's width.
  const double width = l.stage.width();
  // The x is taken from the stage's left edge against its full width.
  switch (classifyTap(stagePoint.x() - l.stage.left(), width, bool(_fields.onBack), bool(_fields.onNext))) {
  case StageTap::Back:
    invoke(_fields.onBack);
    break;
  case StageTap::Next:
    invoke(_fields.onNext);
    break;
  case StageTap::Middle:
    // Previews toggle play in the middle; reading screens toggle chrome.
    if (_fields.preview)
      _media->startTogglePlay();
    else if (_fields.onToggleChrome)
      invoke(_fields.onToggleChrome);
    break;
  case StageTap::None:
    break;
  }
}

void ReaderStage::wheelEvent(QWheelEvent *event) {
  const QPointF pt = stageTransform().inverted().map(event->position());
  const ReaderStageLayout l = currentLayout();
  // Also bounded by _scroll, which is empty until the first paint.
  for (int c = 0; c < l.columns.size() && c < _scroll.size(); ++c) {
    if (!l.columns[c].viewport.contains(pt) || l.columns[c].maxScroll() <= 0)
      continue;
    const double dy =
        event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 56 : event->pixelDelta().y();
    _scroll[c] = std::clamp(_scroll[c] - dy, 0.0, l.columns[c].maxScroll());
    update();
    event->accept();
    return;
  }
  // Ignored wheels outside scrollable columns go on to the parent.
  event->ignore();
}

bool ReaderStage::focusNextPrevChild(bool next) {
  // Tab walks the choices inside the stage while it handles keys.
  if (_fields.onLeave)
    return false;
  return QWidget::focusNextPrevChild(next);
}

void ReaderStage::keyPressEvent(QKeyEvent *event) {
  // Auto-repeat is dropped so a held key does not leave or pick repeatedly.
  if (!_fields.onLeave || event->isAutoRepeat()) {
    event->ignore();
    return;
  }
  switch (event->key()) {
  case Qt::Key_Escape:
    // Leaving works even while the page is still opening: a stuck medium never traps.
    invoke(_fields.onLeave);
    break;
  case Qt::Key_Space:
    if (!_media->shownScene())
      return event->ignore();
    _media->startSpace();
    break;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    if (!_media->shownScene())
      break;
    // Shift+Tab may arrive as Backtab or as Tab with Shift; both step back.
    _moveChoice(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) ? -1 : 1);
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (_media->shownScene())
      _enterChoice();
    break;
  default:
    event->ignore(); // Left and Right go on to the page keys
    return;
  }
  event->accept();
}

void ReaderStage::_moveChoice(int delta) {
  const int n = int(_fields.scene.offeredChoices().size());
  // When moveChoice gives nothing, the highlight and scroll stay as they are.
  const auto next = moveChoice(n, _highlight, delta);
  if (!next)
    return;
  _highlight = next;
  // The new highlight is also a layout cache key, so this layout already shows it highlighted.
  _ensureHighlightVisible(currentLayout());
  update();
}

// Scrolls just enough to bring the button fully into view: top 300, bottom 356, view 200, offset 0
// gives an offset of 156.
void ReaderStage::_ensureHighlightVisible(const ReaderStageLayout &l) {
  if (!_highlight)
    return;
  if (_scroll.size() != l.columns.size())
    _scroll = QList<double>(l.columns.size(), 0.0);
  for (int c = 0; c < l.columns.size(); ++c) {
    const StageChoiceColumn &col = l.columns[c];
    const int i = *_highlight - col.firstIndex;
    if (i < 0 || i >= col.layout.buttons.size())
      continue;
    const QRectF b = col.layout.buttons[i];
    const double view = col.viewport.height();
    if (b.top() < _scroll[c])
      _scroll[c] = b.top();
    else if (b.bottom() > _scroll[c] + view)
      _scroll[c] = b.bottom() - view;
    _scroll[c] = std::clamp(_scroll[c], 0.0, col.maxScroll());
  }
}

void ReaderStage::_enterChoice() {
  const QList<TaleChoice> offered = _fields.scene.offeredChoices();
  // Checked against the current offered choices, since the highlight may outlive a change of page.
  if (_highlight && *_highlight >= 0 && *_highlight < offered.size() && _fields.onChoose)
    invoke(_fields.onChoose, offered[*_highlight]);
}
