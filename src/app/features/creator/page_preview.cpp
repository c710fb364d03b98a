/*
 * Helpers for the page preview: the preview's size, a key that changes when the preview must be
 * rebuilt, and which pages it may move or open to. Each move is refused while the form cannot be
 * left.
 */
#include "features/creator/page_preview.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

// The size keeps the screen's aspect. With a 1080×1920 screen, padding 24, 1000 available and no
// ceiling: the height is 1778, which is under 1816, so the result is 1000×1778. With ceiling 1200
// it is 675×1200. A non-positive height limit gives the full-width size.
QSize previewSize(QSize screen, int topPadding, int available, int ceiling) {
  if (screen.width() <= 0 || screen.height() <= 0 || available <= 0)
    return {};
  const double ratio = double(screen.width()) / double(screen.height());
  const double fullWidthHeight = available / ratio;
  double highest = double(screen.height() - topPadding - 56 - 24);
  if (ceiling > 0)
    highest = std::min(highest, double(ceiling));
  if (fullWidthHeight > highest && highest > 0)
    return QSize(int(std::lround(ratio * highest)), int(std::lround(highest)));
  return QSize(available, int(std::lround(fullWidthHeight)));
}

// The video's byte count is included so that a new video at the same path still changes the key.
QString previewKey(const TaleScene &built, const QHash<QString, QByteArray> &media) {
  QString videoBytes;
  if (built.video && media.contains(*built.video))
    videoBytes = QString::number(media.value(*built.video).size());
  return QStringList{built.id,
                     built.image.value_or(QString()),
                     built.video.value_or(QString()),
                     videoBytes,
                     built.hasBackTo() ? QStringLiteral("true") : QStringLiteral("false"),
                     built.next.value_or(QString()),
                     QString::number(built.offeredChoices().size())}
      .join(QLatin1Char(':'));
}

std::optional<QString> previewForwardId(const PageForm &form) {
  if (!form.canLeave())
    return std::nullopt;
  const TaleScene built = form.current();
  if (!built.offeredChoices().isEmpty() || !built.next || built.next->isEmpty())
    return std::nullopt;
  return built.next;
}

// The page just before the form's position; none at the first page.
std::optional<QString> previewBackId(const PageForm &form) {
  if (!form.canLeave())
    return std::nullopt;
  const qsizetype at = form.position();
  if (at <= 0)
    return std::nullopt;
  return form.tale().scenes[at - 1].id;
}

bool previewMayOpen(const PageForm &form, const QString &pageId) {
  if (!form.canLeave() || form.saving())
    return false;
  for (const TaleScene &page : form.tale().scenes)
    if (page.id == pageId)
      return true;
  return false;
}
