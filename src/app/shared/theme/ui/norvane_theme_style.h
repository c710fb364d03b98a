#pragma once
// Turns a NorvaneTheme into what widgets use: fonts, a palette and one style sheet set on
// a screen's root. Widgets below the root pick their roles up through dynamic properties
// ("norvaneButton", "norvaneCard") so every screen looks the same without its own sheet.

#include "shared/theme/norvane_theme.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QIcon;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace NorvaneStyle {

// Registers the bundled Atkinson Hyperlegible faces once and records their family name
// with NorvaneTheme::setFontFamily. True when the regular face is available. The app calls
// it at start, before building any screen.
bool loadFonts();

QFont font(const NorvaneTextStyle &style);
QPalette palette(const NorvaneTheme &theme);
QString styleSheet(const NorvaneTheme &theme);

// Sets palette, font and style sheet on a screen's root and remembers which look it wears
// (themeOf finds it from any widget below). A null id means the app's own dark look.
void apply(QWidget *root, const std::optional<QString> &themeId);
// The look of the nearest themed ancestor (the app's own look when there is none).
NorvaneTheme themeOf(const QWidget *widget);

// Buttons in the look's filled and outlined styles (full width, at least 56 high).
QPushButton *filledButton(const QString &text, QWidget *parent = nullptr);
QPushButton *outlinedButton(const QString &text, QWidget *parent = nullptr);
// A large button in a tone of the surface (the home screen's roles), with space between
// its icon and its label.
QPushButton *tonalButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);
// The tone of tonal buttons: the surface a little towards the on-surface colour.
QColor tonalColor(const NorvaneTheme &theme);
// The surface of what floats above a screen (dialogs, menus): the surface colour lifted
// towards the primary colour.
QColor raisedSurface(const NorvaneTheme &theme);
// A round icon button: the icon, its tooltip as accessible name, a hover tint.
QToolButton *iconButton(const QIcon &icon, const QString &tooltip, int side = 40, QWidget *parent = nullptr);

// The keyboard conventions of the whole app, installed once (apply() does it): Enter,
// Return and keypad Enter press a focused push or tool button; the control that has the
// keyboard focus wears a ring in its look's colours, shown only while the keyboard is in
// use (a mouse click leaves none).
void installKeyboardFocus();
// The ring's widget while one is shown (tests look at it), else null.
QWidget *focusRing();
// Corner radius of the focus ring drawn around widget (property "norvaneFocusRadius"
// overrides the guess from its shape; "norvaneFocusMargins", a QMargins, draws it round a
// smaller rectangle inside the widget).
void setFocusRadius(QWidget *widget, int radius);
// The widget marks keyboard focus in its own drawing (a whole-window page stage that
// highlights a choice): no ring goes round it.
void setOwnFocusMark(QWidget *widget);

// Makes widget wear the look of screen (a layer drawn over the window that belongs to the
// screen, not to the window): themeOf finds the screen's look from inside it.
void wearLookOf(QWidget *widget, const QWidget *screen);

// A colour of the look a text takes, resolved against the look in force whenever it is
// shown and whenever apply() changes the look of a screen it is on, never fixed when the
// text is made.
enum class TextTone { onSurface, muted, faded, primary };
QColor toneColor(const NorvaneTheme &theme, TextTone tone);
void setTextTone(QWidget *widget, TextTone tone);

// Property set (true) on a text that wears a colour of its own (a switch's secondary
// subtitle): code that gives a screen's texts its on-surface colour leaves it alone.
inline constexpr char kOwnTextColor[] = "norvaneOwnTextColor";

// A word-wrapping label drawn in style; lineHeight > 0 overrides the style's line height
// (rich text is then used so the spacing applies).
QLabel *label(const QString &text, const NorvaneTextStyle &style, QWidget *parent = nullptr);
// A label in style whose colour is the tone of the look it is shown in.
QLabel *label(const QString &text, const NorvaneTextStyle &style, TextTone tone, QWidget *parent = nullptr);
// Rich-text paragraph with a line height, for labels that show formatted runs.
QString paragraphHtml(const QString &innerHtml, double lineHeight);
// Colour as a style-sheet value, with alpha.
QString css(const QColor &color);

} // namespace NorvaneStyle
