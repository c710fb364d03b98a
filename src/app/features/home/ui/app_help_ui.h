#pragma once
// Help on screen: the small help button beside a control, the sheet it opens, and the
// help screen that lists every entry.

#include "features/home/app_help_catalog.h"
#include "shared/theme/norvane_theme.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

// A label showing a help body: bold runs at weight 700, in base style with a line height.
QLabel *helpBodyText(const QString &text, const NorvaneTextStyle &base, double lineHeight,
                     QWidget *parent = nullptr);

// Shows the entry's sheet and completes when it closes; an id not in the catalog shows
// nothing.
QCoro::Task<> showControlHelpSheet(QWidget *screen, QString id);
// Pushes the help screen on the screen's page stack and returns at once.
void openAppHelpScreen(QWidget *screen, std::optional<QString> scrollToId = std::nullopt,
                       QString versionLabel = QString());

class HelpInfoButton : public QToolButton {
  Q_OBJECT
public:
  explicit HelpInfoButton(QString helpId, QWidget *parent = nullptr);
  QString helpId() const { return _helpId; }
  QSize sizeHint() const override { return QSize(32, 32); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString _helpId;
};

class AppHelpScreen : public QWidget {
  Q_OBJECT
public:
  using VersionLookup = std::function<QCoro::Task<QString>()>;

  // versionLookup: how the program's version ("1.2.3+45") is asked for when no label is
  // given; empty: the application's version.
  explicit AppHelpScreen(QString versionLabel = QString(), std::optional<QString> scrollToId = std::nullopt,
                         VersionLookup versionLookup = {}, QWidget *parent = nullptr);

  QString versionText() const;
  QScrollArea *scrollArea() const { return _scroll; }
  // The heading of an entry (its scroll key), or null.
  QWidget *headingFor(const QString &id) const { return _keys.value(id); }

Q_SIGNALS:
  // The scroll to the entry has finished (or there was none to do).
  void scrolled();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QCoro::Task<> _loadVersion();
  void _scrollToEntry();

  QString _versionLabel;
  std::optional<QString> _scrollToId;
  VersionLookup _versionLookup;
  QHash<QString, QPointer<QWidget>> _keys;
  QScrollArea *_scroll = nullptr;
  QLabel *_version = nullptr;
  bool _shown = false;
};
