#pragma once
// The page editor's live preview without widgets: the box the scaled stage fits in, the
// key that decides when the stage starts afresh, and where the preview's own steps lead.
// Every step goes through the editor's leave, so the page is stored before another opens.

#include "features/creator/page_form.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <optional>

// The box for a stage laid out as a `screen`-sized window: the full available width unless
// that would be taller than the screen less its top padding, the title bar (56) and a
// margin (24), or than `ceiling` when that is set (above 0); then as high as allowed at the
// screen's proportion. Empty for an empty screen or no width, so a hidden editor lays
// nothing out.
QSize previewSize(QSize screen, int topPadding, int available, int ceiling = 0);

// The share of the window's height the preview may take, so the form's first fields stay
// in sight under it on a landscape or a small window.
constexpr double kPreviewHeightShare = 0.45;

// Changes only when the stage has to open its media afresh: the page id, the picture and
// video paths, the video's byte count in `media`, the back-to link, the next page and the
// number of offered choices of the built page. Words and flags reach a running stage.
QString previewKey(const TaleScene &built, const QHash<QString, QByteArray> &media);

// Where the preview's next arrow leads: the built page's next page, when the page may be
// left and offers no choice. None hides the arrow.
std::optional<QString> previewForwardId(const PageForm &form);
// Where its back arrow leads: the page before this one in page order, when the page may
// be left.
std::optional<QString> previewBackId(const PageForm &form);
// Whether a preview step (arrow or choice) to this page may start: the page may be left,
// no save runs and the tale holds the page.
bool previewMayOpen(const PageForm &form, const QString &pageId);
