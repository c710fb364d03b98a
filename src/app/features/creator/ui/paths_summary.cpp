/*
 * Shows the summary of one flowchart box as a centred dialog over the paths screen. The page's
 * video file and picture bytes are read through the store first, and a liveness check follows
 * before any widget is made. The preview is a reader stage laid out at the window's full size and
 * shrunk into a rounded box. It sits above the page's name, words and destinations. The function
 * waits for the overlay's answer and gives back the page id only for "Edit this page".
 */
#include "features/creator/ui/paths_summary.h"

#include "features/creator/paths_state.h"
#include "features/creator/tale_edit.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Preview width in pixels; its height follows the window's proportions.
constexpr int kPreviewWidth = 280;
constexpr int kPreviewRadius = 12;
constexpr int kSummaryWidth = 420;
// Codes handed to the overlay's finish(); other results, such as a dismissal, count as closing.
enum SummaryAnswer { editPage = 1, closeSummary = 2 };

// The stage laid out as the whole window and drawn scaled into a box of the window's
// proportions, with rounded corners.
ReaderStage *previewStage(const TaleScene &page, QHash<QString, QByteArray> media,
                          std::optional<QString> videoFile, const NorvaneTheme &theme, QSize window,
                          StageMediaServices *services, std::shared_ptr<FileHolds> holds) {
  auto *stage = new ReaderStage(nullptr, services, std::move(holds));
  stage->setTheme(theme);
  stage->setLayoutSize(window);
  // Integer scaling of the window's aspect ratio, e.g. a 1000×2000 window gives 280*2000/1000 =
  // 560. qMax keeps a zero width from dividing and the height from reaching 0.
  const int height = qMax(1, kPreviewWidth * window.height() / qMax(1, window.width()));
  stage->setFixedSize(kPreviewWidth, height);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(0, 0, kPreviewWidth, height), kPreviewRadius, kPreviewRadius);
  // The mask clips the stage's painting and input to the rounded rectangle, flattened to a
  // polygon.
  stage->setMask(QRegion(corners.toFillPolygon().toPolygon()));
  ReaderStageFields fields;
  fields.scene = page;
  fields.media = std::move(media);
  fields.videoFile = std::move(videoFile);
  fields.chrome = true;
  // The stage gets handlers that do nothing, so taps on its chrome or buttons change nothing here.
  fields.onToggleChrome = [] {};
  fields.onChoose = [](const TaleChoice &) {};
  fields.autoplay = false;
  fields.preview = true;
  stage->setFields(std::move(fields));
  return stage;
}

} // namespace

QCoro::Task<std::optional<QString>> showFlowchartSummary(QWidget *screen, int number, TaleScene page,
                                                         std::shared_ptr<TaleEditStore> store, Tale tale,
                                                         StageMediaServices *services) {
  // The screen may be destroyed while the reads below are awaited; the guard turns null then.
  QPointer<QWidget> guard(screen);
  std::optional<QString> videoFile;
  if (page.video) {
    auto reading = store->videoFile(tale.id, page);
    videoFile = co_await std::move(reading);
  }
  QHash<QString, QByteArray> media;
  if (page.image) {
    // Only the picture: sound is not played in a preview and the video is read as a file.
    TaleScene pictureOnly = page;
    // Stripping audio and video leaves only the picture for readSceneMedia to load.
    pictureOnly.audio.reset();
    pictureOnly.video.reset();
    auto reading = store->readSceneMedia(tale.id, pictureOnly, true);
    const QMap<QString, QByteArray> read = co_await std::move(reading);
    // The result is keyed by media name; if the picture is missing, media stays empty and the
    // preview has no image.
    const auto bytes = read.constFind(*page.image);
    if (bytes != read.constEnd())
      media.insert(*page.image, *bytes);
  }
  // Checked only after both awaits. A hidden or destroyed screen ends the task with no dialog and
  // nothing to clean up.
  if (!guard || !guard->isVisible())
    co_return std::nullopt;

  const QWidget *window = guard->window();
  const QSize windowSize = window->size();
  const NorvaneTheme screenTheme = NorvaneStyle::themeOf(guard);
  // An empty theme id is passed as none, so forId picks its default.
  const NorvaneTheme taleTheme =
      NorvaneTheme::forId(tale.themeId.isEmpty() ? std::nullopt : std::optional<QString>(tale.themeId));

  // The overlay is parented to the screen, so it goes away with the screen.
  auto *overlay = new DialogOverlay(guard.data(), DialogOverlay::Place::center, true);
  overlay->setAccessibleName(QStringLiteral("Page summary"));
  overlay->setMaxWidth(kSummaryWidth);
  QVBoxLayout *panel = overlay->panelLayout();
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);

  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *column = new QWidget;
  column->setObjectName(QStringLiteral("summaryColumn"));
  auto *v = new QVBoxLayout(column);
  v->setContentsMargins(16, 16, 16, 8);
  v->setSpacing(0);
  v->addWidget(previewStage(page, std::move(media), std::move(videoFile), taleTheme, windowSize, services,
                            store->holds()),
               0, Qt::AlignHCenter);
  v->addSpacing(12);
  const NorvaneTextStyle onSurface =
      screenTheme.textTheme.bodyLarge.withColor(screenTheme.colorScheme.onSurface);
  QLabel *name =
      NorvaneStyle::label(pageCallName(page, number),
                          screenTheme.textTheme.titleMedium.withColor(screenTheme.colorScheme.onSurface));
  name->setObjectName(QStringLiteral("summaryName"));
  v->addWidget(name);
  const QString words = page.text.trimmed();
  if (!words.isEmpty()) {
    v->addSpacing(8);
    QLabel *wordsLabel = NorvaneStyle::label(words, onSurface);
    wordsLabel->setObjectName(QStringLiteral("summaryWords"));
    wordsLabel->setTextFormat(Qt::PlainText);
    v->addWidget(wordsLabel);
  }
  v->addSpacing(8);
  QLabel *where = NorvaneStyle::label(pathsPageWhere(tale, page), onSurface);
  where->setObjectName(QStringLiteral("summaryWhere"));
  where->setTextFormat(Qt::PlainText);
  v->addWidget(where);
  v->addStretch(1);
  scroll->setWidget(column);
  panel->addWidget(scroll, 1);

  auto *row = new QHBoxLayout;
  row->setContentsMargins(16, 8, 16, 16);
  row->setSpacing(8);
  QPushButton *edit = NorvaneStyle::filledButton(QStringLiteral("Edit this page"));
  QPushButton *close = NorvaneStyle::filledButton(QStringLiteral("Close"));
  row->addWidget(edit, 1);
  row->addWidget(close, 1);
  panel->addLayout(row);
  QObject::connect(edit, &QPushButton::clicked, overlay, [overlay] { overlay->finish(editPage); });
  QObject::connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->finish(closeSummary); });
  overlay->setInitialFocus(edit);
  // Most of the window's height, as the overlay allows.
  scroll->setMinimumHeight(qMax(120, int(windowSize.height() * 0.8) - 88));

  auto shown = overlay->exec();
  const int result = co_await std::move(shown);
  // Only the edit code yields an id; "Close" and any other dismissal give none.
  if (result != editPage)
    co_return std::nullopt;
  const QString id = page.id;
  co_return id;
}
